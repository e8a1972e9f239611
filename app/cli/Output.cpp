/*
 * Sends the batch front end's report lines to standard output and, with a timestamp, to an
 * optional log. JSON records go to an optional record file, and a trace file is watched. Each
 * OutputChannel keeps the first error its file gives and stops writing after it. Outputs reports
 * each channel's failure once on standard error, keeps the first failure text and calls
 * FOnFailure.
 */
#include "app/cli/Output.h"

#include <cerrno>
#include <cstring>

#include "app/ErrorText.h"
#include "app/cli/TraceFile.h"
#include "common/Clock.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"

namespace zv::cli {

namespace {

std::string Reason(int error) { return LocaleToCp1250(std::strerror(error)); }

}  // namespace

// Drops every carriage return and one final newline and turns inner newlines into blanks, so
// "a\r\nb\n" prints as the single line "a b".
std::string PrintedLine(std::string_view cp1250) {
    std::string line;
    line.reserve(cp1250.size());
    for (const char c : cp1250)
        if (c != '\r') line += c;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    for (char& c : line)
        if (c == '\n') c = ' ';
    return Cp1250ToUtf8(line);
}

OutputChannel::OutputChannel(OutputFile::Standard which) : FFile(which) {}

OutputChannel::OutputChannel(OutputFile file, std::string path) : FFile(std::move(file)), FPath(std::move(path)) {}

OutputChannel OutputChannel::Append(const std::string& path) {
    OutputFile file(path);
    if (file.Error() != 0) throw zv::Error(msg::NelzeOtevritProZapis(Utf8ToCp1250(path), Reason(file.Error())));
    return OutputChannel(std::move(file), path);
}

bool OutputChannel::Write(std::string_view bytes) {
    // After the first error nothing more is written, so FError keeps the first reason.
    if (FError == 0) FError = FFile.Write(bytes);
    return FError == 0;
}

bool OutputChannel::Sync() {
    if (FError == 0) FError = FFile.Sync();
    return FError == 0;
}

bool OutputChannel::TakeFailure() {
    // This is true once per failed channel, so Check reports that failure a single time.
    if (FError == 0 || FFailureTaken) return false;
    FFailureTaken = true;
    return true;
}

std::string OutputChannel::FailureText() const {
    return FFile.Owned() ? msg::NelzeZapisovatDoSouboru(Utf8ToCp1250(FPath), Reason(FError))
                         : msg::NelzeZapisovatNaVystup(Reason(FError));
}

Outputs::Outputs() : FStdout(OutputFile::Standard::Out) {}
Outputs::~Outputs() = default;

void Outputs::OpenLog(const std::string& path) { FLog.emplace(OutputChannel::Append(path)); }

void Outputs::OpenRecord(const std::string& path) { FRecord.emplace(OutputChannel::Append(path)); }

void Outputs::OpenTrace(const std::string& path) { FTrace = std::make_unique<TraceFile>(path); }

void Outputs::Check(OutputChannel& channel) {
    if (!channel.TakeFailure()) return;
    const std::string failure = app::ErrorText(channel.FailureText());
    OutputFile(OutputFile::Standard::Err).Write(Cp1250ToUtf8(failure) + "\n");
    // The first failure of any channel is kept; later ones are only printed.
    if (FFailure.empty()) FFailure = failure;
    if (FOnFailure) FOnFailure();
}

void Outputs::CheckTrace() {
    if (FTrace && FTrace->Failed()) Check(FTrace->Channel());
}

void Outputs::Report(std::string_view cp1250) {
    const std::string line = PrintedLine(cp1250) + "\n";
    FStdout.Write(line);
    Check(FStdout);
    CheckTrace();
    if (FLog) {
        // The log gets the same line as standard output, after a local ISO 8601 time.
        FLog->Write(Iso8601(LocalNowMs()) + " " + line);
        Check(*FLog);
    }
}

void Outputs::Record(const std::string& json) {
    if (!FRecord) return;
    // A record is synced only when its write succeeded.
    if (FRecord->Write(json)) FRecord->Sync();
    Check(*FRecord);
}

void Outputs::SyncLog() {
    if (FTrace) {
        FTrace->Flush();
        CheckTrace();
    }
    if (!FLog) return;
    FLog->Sync();
    Check(*FLog);
}

}  // namespace zv::cli
