#include "app/cli/Progress.h"

#include <string>
#include <string_view>

#include "app/cli/Output.h"
#include "app/cli/SystemIo.h"

namespace zv::cli {

namespace {

// Columns the drawing may take: one less than the terminal's width, so that the cursor
// never wraps onto a line that the erase would not reach.
std::size_t Columns() { return OutputFile(OutputFile::Standard::Err).Columns() - 1; }

void Draw(std::string_view text) { OutputFile(OutputFile::Standard::Err).Write(text); }

}  // namespace

Progress::Progress() : FOn(OutputFile(OutputFile::Standard::Err).IsTerminal()) {}

Progress::~Progress() { Erase(); }

void Progress::JobStarted(const std::string& line) {
    FMeter.Start(FAcknowledgedBytes ? FAcknowledgedBytes() : 0);
    FLine = line;
}

std::string Progress::Text(const std::string& line, std::int32_t done, std::int32_t total, const app::JobPace& pace) {
    // Until a file's lines are counted the job is one line.
    if (total <= 0) return PrintedLine(line);
    std::string text = std::to_string(static_cast<long long>(done) * 100 / total) + " %";
    if (const std::string rest = app::PaceText(pace); !rest.empty()) text += "  " + PrintedLine(rest);
    return text;
}

void Progress::Update(std::int32_t done, std::int32_t total) {
    if (!FOn) return;
    const auto now = Clock::now();
    if (FShown && now - FLastDraw < kRedraw) return;
    const app::JobPace pace = FMeter.Pace(done, total, FAcknowledgedBytes ? FAcknowledgedBytes() : 0, now);
    // Cut by characters: the text is UTF-8, and a terminal column holds one character.
    const std::string text = Text(FLine, done, total, pace);
    std::string shown;
    std::size_t columns = 0;
    const std::size_t limit = Columns();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++columns > limit) break;
        shown += text[i];
    }
    const std::string drawing = "\r\033[K" + shown;
    Draw(drawing);
    FShown = true;
    FLastDraw = now;
}

void Progress::Erase() {
    if (!FShown) return;
    Draw("\r\033[K");
    FShown = false;
}

void Progress::EraseAtExit() const {
    if (!FOn) return;
    Draw("\r\033[K");
}

}  // namespace zv::cli
