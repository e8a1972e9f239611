#include "app/cli/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

OutputChannel::OutputChannel(int fd, std::string description) : FFd(fd), FPath(std::move(description)) {}

OutputChannel::OutputChannel(FileDescriptor owned, std::string path)
    : FOwned(std::move(owned)), FFd(FOwned.Get()), FPath(std::move(path)) {}

OutputChannel OutputChannel::Append(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.Valid()) throw zv::Error(msg::NelzeOtevritProZapis(Utf8ToCp1250(path), Reason(errno)));
    return OutputChannel(std::move(fd), path);
}

bool OutputChannel::Write(std::string_view bytes) {
    while (FError == 0 && !bytes.empty()) {
        // A short write comes only from a full disc or a signal; the rest follows at once.
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        if (n >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (errno != EINTR)
            FError = errno;
    }
    return FError == 0;
}

bool OutputChannel::Sync() {
    if (FError == 0 && ::fdatasync(FFd) != 0 && errno != EINVAL && errno != EROFS) FError = errno;
    return FError == 0;
}

bool OutputChannel::TakeFailure() {
    if (FError == 0 || FFailureTaken) return false;
    FFailureTaken = true;
    return true;
}

std::string OutputChannel::FailureText() const {
    return FOwned.Valid() ? msg::NelzeZapisovatDoSouboru(Utf8ToCp1250(FPath), Reason(FError))
                          : msg::NelzeZapisovatNaVystup(Reason(FError));
}

Outputs::Outputs() : FStdout(STDOUT_FILENO, {}) {}
Outputs::~Outputs() = default;

void Outputs::OpenLog(const std::string& path) { FLog.emplace(OutputChannel::Append(path)); }

void Outputs::OpenRecord(const std::string& path) { FRecord.emplace(OutputChannel::Append(path)); }

void Outputs::OpenTrace(const std::string& path) { FTrace = std::make_unique<TraceFile>(path); }

void Outputs::Check(OutputChannel& channel) {
    if (!channel.TakeFailure()) return;
    const std::string failure = app::ErrorText(channel.FailureText());
    std::fputs((Cp1250ToUtf8(failure) + "\n").c_str(), stderr);
    std::fflush(stderr);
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
        FLog->Write(Iso8601(LocalNowMs()) + " " + line);
        Check(*FLog);
    }
}

void Outputs::Record(const std::string& json) {
    if (!FRecord) return;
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
