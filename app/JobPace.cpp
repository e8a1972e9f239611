#include "app/JobPace.h"

#include <cmath>
#include <cstdio>

#include "common/Messages.h"

namespace zv::app {

JobPace EstimatePace(std::int32_t done, std::int32_t total, std::uint64_t bytes, double elapsed) {
    JobPace pace;
    if (elapsed > 0 && bytes > 0)
        pace.bytesPerSecond = static_cast<std::uint64_t>(static_cast<double>(bytes) / elapsed);
    // The lines so far are the only measure of a file's rest; before the first is done
    // there is none, and after the last there is nothing left to estimate.
    if (done > 0 && done < total) pace.secondsLeft = elapsed * (total - done) / done;
    return pace;
}

std::string Duration(double seconds) {
    const auto s = std::lround(seconds);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

std::string PaceText(const JobPace& pace) {
    std::string text;
    if (pace.bytesPerSecond) text = std::to_string(*pace.bytesPerSecond) + msg::BajtuZaSekundu;
    if (pace.secondsLeft) text += (text.empty() ? "" : "  ") + msg::Zbyva + Duration(*pace.secondsLeft);
    return text;
}

void JobMeter::Start(std::uint64_t bytes, Clock::time_point now) {
    FStart = now;
    FBytesAtStart = bytes;
}

JobPace JobMeter::Pace(std::int32_t done, std::int32_t total, std::uint64_t bytes, Clock::time_point now) const {
    return EstimatePace(done, total, bytes > FBytesAtStart ? bytes - FBytesAtStart : 0,
                        std::chrono::duration<double>(now - FStart).count());
}

}  // namespace zv::app
