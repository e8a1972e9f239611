#pragma once
// The batch front end's one-line progress display on a terminal's stderr: lines done of
// the job's total and, when the download reports acknowledged bytes, their rate. Off when
// stderr is no terminal, so that logs and pipes get only the report lines.
#include <chrono>
#include <cstdint>
#include <functional>

namespace zv::cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kRedraw = std::chrono::milliseconds(100);

    // Hook for the download: the data bytes the station has acknowledged so far. The
    // rate shown is taken over the running job; without the hook none is shown.
    std::function<std::uint64_t()> FAcknowledgedBytes;

    Progress();
    bool On() const { return FOn; }

    void JobStarted();
    // Redraws when the last drawing is old enough; a change in between waits for the
    // next call.
    void Update(std::int32_t done, std::int32_t total);
    void Erase();

private:
    bool FOn;
    bool FShown = false;
    Clock::time_point FLastDraw{};
    Clock::time_point FJobStart{};
    std::uint64_t FBytesAtStart = 0;
};

}  // namespace zv::cli
