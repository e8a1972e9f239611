#pragma once
// How fast a running job goes, one rule for both front ends (the batch front end's
// progress line, the window's status bar): the rate of the download bytes the station
// acknowledged over the job so far, and the time left, from the share of the job's lines
// done and the time they took. No Qt here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zv::app {

struct JobPace {
    std::optional<std::uint64_t> bytesPerSecond;  // once the job has had bytes acknowledged
    std::optional<double> secondsLeft;            // from the first line done to the last
};

// `done` of `total` lines after `elapsed` seconds, with `bytes` acknowledged meanwhile.
JobPace EstimatePace(std::int32_t done, std::int32_t total, std::uint64_t bytes, double elapsed);

// "m:ss", from an hour on "h:mm:ss", to the nearest second.
std::string Duration(double seconds);

// The parts the pace has, CP1250: "12800 B/s  zbývá 0:07", "zbývá 0:07", or empty.
std::string PaceText(const JobPace& pace);

// One job's start, against which its pace is taken.
class JobMeter {
public:
    using Clock = std::chrono::steady_clock;

    // `bytes`: the worker's count of acknowledged bytes (TPrikaz::FBytesAcknowledged, which
    // runs over the worker's life) as the job starts.
    void Start(std::uint64_t bytes, Clock::time_point now = Clock::now());
    JobPace Pace(std::int32_t done, std::int32_t total, std::uint64_t bytes,
                 Clock::time_point now = Clock::now()) const;

private:
    Clock::time_point FStart{};
    std::uint64_t FBytesAtStart = 0;
};

}  // namespace zv::app
