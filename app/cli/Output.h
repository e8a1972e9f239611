#pragma once
// Where the batch front end's reports go: stdout, and on request a log and a record file
// that several processes may append to at once. No output fails silently: the first
// failure of each is told on stderr once, later writes to it are skipped, and the front
// end is told so that it stops the job.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/SystemIo.h"

namespace zv::cli {

// A report line (CP1250) as a Linux tool prints it, in UTF-8: carriage returns left out,
// a line feed at its end dropped and one inside printed as a blank, so that one report
// is one line.
std::string PrintedLine(std::string_view cp1250);

// One output. Each Write is one system call with no buffer of our own in between, so
// that lines that processes append at once to the same file never mix within a line.
class OutputChannel {
public:
    // stdout or stderr.
    explicit OutputChannel(OutputFile::Standard which);
    // `path` opened for appending, created when missing; raises zv::Error (CP1250) when
    // it cannot be.
    static OutputChannel Append(const std::string& path);

    // False when this write or an earlier one failed.
    bool Write(std::string_view bytes);
    // The data on the disc; what cannot be synced (a terminal, a pipe) passes. False when this or an earlier operation
    // failed.
    bool Sync();

    bool Failed() const { return FError != 0; }
    // True once, at the first call after a failure: the failure is then told.
    bool TakeFailure();
    // Why it failed, as told on stderr (CP1250).
    std::string FailureText() const;

private:
    OutputChannel(OutputFile file, std::string path);

    OutputFile FFile;
    std::string FPath;  // the file's name as given; empty for stdout
    int FError = 0;
    bool FFailureTaken = false;
};

class TraceFile;

// stdout, the log, the record and the wire trace together.
class Outputs {
public:
    // Told once, at the first failure of any output.
    std::function<void()> FOnFailure;

    Outputs();
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    // Opens what the options ask for; raises zv::Error when a file cannot be opened.
    void OpenLog(const std::string& path);
    void OpenRecord(const std::string& path);
    void OpenTrace(const std::string& path);
    bool HasRecord() const { return FRecord.has_value(); }
    // The wire trace for the port; null without --trace.
    TraceFile* Trace() { return FTrace.get(); }

    // One report line (CP1250): on stdout as printed, in the log with its time in front.
    void Report(std::string_view cp1250);
    // One object of the record (a line of JSON, line feed included), synced to the disc.
    void Record(const std::string& json);
    // The log's lines on the disc, and the trace's last line written: at each job's end
    // and at the end of the run.
    void SyncLog();

    bool Failed() const { return !FFailure.empty(); }
    // What the first failure was, as told on stderr (CP1250); empty while none failed.
    const std::string& Failure() const { return FFailure; }

private:
    void Check(OutputChannel& channel);
    // The trace is written on the worker's thread; its failure is told from here.
    void CheckTrace();

    OutputChannel FStdout;
    std::optional<OutputChannel> FLog;
    std::optional<OutputChannel> FRecord;
    std::unique_ptr<TraceFile> FTrace;
    std::string FFailure;
};

}  // namespace zv::cli
