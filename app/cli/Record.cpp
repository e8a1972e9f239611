/*
 * Turns a job's record and the run's summary into JSON Lines objects. JobJson converts the CP1250
 * texts to UTF-8 and writes null for what a skipped job never had. RunSummary::Count tallies each
 * result for the summary, and both objects end through Line, which adds the line feed.
 */
#include "app/cli/Record.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/cli/Output.h"
#include "common/Cp1250.h"

namespace zv::cli {

namespace {

// Ordered, so that the fields come in the order a reader of the file expects them.
using Json = nlohmann::ordered_json;

// Skipped falls out of the switch to the return below it, so a value outside the enum also reads
// "skipped".
const char* ResultName(JobRecord::Result result) {
    switch (result) {
    case JobRecord::Result::Ok:
        return "ok";
    case JobRecord::Result::Failed:
        return "failed";
    case JobRecord::Result::Stopped:
        return "stopped";
    case JobRecord::Result::Skipped:
        break;
    }
    return "skipped";
}

// One line; a device path that is no UTF-8 keeps its valid parts instead of failing.
std::string Line(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

// For each value of the enum, one call adds one to jobs and one to exactly one result, so jobs
// equals the four counts' sum.
void RunSummary::Count(JobRecord::Result result) {
    ++jobs;
    switch (result) {
    case JobRecord::Result::Ok:
        ++ok;
        break;
    case JobRecord::Result::Failed:
        ++failed;
        break;
    case JobRecord::Result::Stopped:
        ++stopped;
        break;
    case JobRecord::Result::Skipped:
        ++skipped;
        break;
    }
}

std::string JobJson(const JobRecord& job) {
    const bool ran = job.result != JobRecord::Result::Skipped;
    Json o;
    o["job"] = job.job;
    o["line"] = Cp1250ToUtf8(job.line);
    o["port"] = job.port;
    o["device"] = job.device;
    o["speed"] = job.speed;
    o["station"] = job.station;
    o["started"] = ran ? Json(job.started) : Json(nullptr);
    o["ended"] = ran ? Json(job.ended) : Json(nullptr);
    // Rounded to milliseconds: 2.34567 s gives round(2345.67) = 2346, then 2.346.
    o["seconds"] = ran ? Json(std::round(job.seconds * 1000) / 1000) : Json(nullptr);
    o["result"] = ResultName(job.result);
    // PrintedLine makes the error UTF-8 and one line, even when the job's message spans several.
    o["error"] = PrintedLine(job.error);
    o["lines_total"] = ran ? Json(job.linesTotal) : Json(nullptr);
    o["lines_done"] = ran ? Json(job.linesDone) : Json(nullptr);
    o["bytes_downloaded"] = ran ? Json(job.bytesDownloaded) : Json(nullptr);
    o["image_sha256"] = job.imageSha256;
    // An empty serial number shows as null, not as an empty string.
    o["serial_number"] = job.serialNumber.empty() ? Json(nullptr) : Json(Cp1250ToUtf8(job.serialNumber));
    o["verified"] = job.verified ? Json(*job.verified) : Json(nullptr);
    return Line(o);
}

std::string SummaryJson(const RunSummary& s) {
    Json o;
    o["summary"] = true;
    o["jobs"] = s.jobs;
    o["ok"] = s.ok;
    o["failed"] = s.failed;
    o["stopped"] = s.stopped;
    o["skipped"] = s.skipped;
    o["exit_status"] = s.exitStatus;
    o["started"] = s.started;
    o["ended"] = s.ended;
    return Line(o);
}

}  // namespace zv::cli
