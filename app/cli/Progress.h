#pragma once
// The batch front end's one-line progress display on a terminal's stderr. For a file job:
// the share of its lines done, the rate of the bytes the station acknowledged and, once
// it can be estimated, the time left; for a single line, the line itself. Off when stderr
// is no terminal, so that logs and pipes get only the report lines.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/JobPace.h"

namespace zv::cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kRedraw = std::chrono::milliseconds(100);

    // Hook for the download: the data bytes the station has acknowledged so far. The
    // rate shown is taken over the running job; without the hook none is shown.
    std::function<std::uint64_t()> FAcknowledgedBytes;

    Progress();
    // Leaves the terminal on a fresh line, however the program ends.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool On() const { return FOn; }

    // `line`: the job's script line (CP1250).
    void JobStarted(const std::string& line);
    // Redraws when the last drawing is old enough; a change in between waits for the
    // next call.
    void Update(std::int32_t done, std::int32_t total);
    void Erase();
    // The erase for a program that ends at once, from any thread: unconditional, since
    // the drawing thread may be in the middle of a drawing.
    void EraseAtExit() const;

    // The text drawn for a job at `pace`; pure, for the tests.
    static std::string Text(const std::string& line, std::int32_t done, std::int32_t total, const app::JobPace& pace);

private:
    bool FOn;
    bool FShown = false;
    Clock::time_point FLastDraw{};
    app::JobMeter FMeter;
    std::string FLine;
};

}  // namespace zv::cli
