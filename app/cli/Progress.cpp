#include "app/cli/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace zv::cli {

Progress::Progress() : FOn(::isatty(STDERR_FILENO) == 1) {}

void Progress::JobStarted() {
    FJobStart = Clock::now();
    FBytesAtStart = FAcknowledgedBytes ? FAcknowledgedBytes() : 0;
}

void Progress::Update(std::int32_t done, std::int32_t total) {
    if (!FOn) return;
    const auto now = Clock::now();
    if (FShown && now - FLastDraw < kRedraw) return;
    std::string text = "[" + std::to_string(done) + "/" + std::to_string(total) + "]";
    if (FAcknowledgedBytes) {
        const std::uint64_t bytes = FAcknowledgedBytes();
        const double seconds = std::chrono::duration<double>(now - FJobStart).count();
        // Shown once the job's download has had a block acknowledged.
        if (seconds > 0 && bytes > FBytesAtStart) {
            const std::uint64_t sent = bytes - FBytesAtStart;
            text += " " + std::to_string(static_cast<std::uint64_t>(sent / seconds)) + " B/s";
        }
    }
    text = "\r\033[K" + text;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    FShown = true;
    FLastDraw = now;
}

void Progress::Erase() {
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

}  // namespace zv::cli
