#pragma once
// The run's record: one JSON object per queued script line and a summary last, each one
// line (JSON Lines, UTF-8), so that a production line can tell from a file which board
// got which image, when, and with what result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::cli {

struct JobRecord {
    enum class Result { Ok, Failed, Stopped, Skipped };

    int job = 0;         // counted from 1 over every script line of the command line
    std::string line;    // CP1250, as queued
    std::string port;    // "COM1"
    std::string device;  // the path the port name stands for, as configured
    std::int32_t speed = 0;
    std::int32_t station = 0;  // the address the telegrams used
    Result result = Result::Skipped;
    // A skipped job never ran: its times, seconds and counters are null.
    std::string started, ended;  // ISO 8601
    double seconds = 0;
    std::string error;  // CP1250; the record shows it as stdout does
    std::int32_t linesTotal = 0, linesDone = 0;
    std::uint64_t bytesDownloaded = 0;
    std::vector<std::string> imageSha256;
    std::string serialNumber;  // CP1250; empty: none
    // Whether the read-back of what the job downloaded matched; none where the job did not
    // download, was not asked to verify, or failed or was stopped before the read-back ended.
    std::optional<bool> verified;
};

struct RunSummary {
    int jobs = 0, ok = 0, failed = 0, stopped = 0, skipped = 0;
    int exitStatus = 0;
    std::string started, ended;  // ISO 8601

    void Count(JobRecord::Result result);
};

// One line of the record, its line feed included.
std::string JobJson(const JobRecord& job);
std::string SummaryJson(const RunSummary& summary);

}  // namespace zv::cli
