// zavlo384-cli: the batch front end for production lines. It takes the window's
// command line (link options and script lines) and options of its own that begin with
// "-", opens the port once, runs the queued lines one after another like the window's
// status pump and writes every report line to stdout, and on request to a log and a
// record. No window, no timer: it sleeps on the report queue.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/ErrorText.h"
#include "app/LinkSettings.h"
#include "app/PendingLines.h"
#include "app/PortProblem.h"
#include "app/Usage.h"
#include "app/Version.h"
#include "app/cli/Output.h"
#include "app/cli/PortList.h"
#include "app/cli/Progress.h"
#include "app/cli/Record.h"
#include "app/cli/StopSignals.h"
#include "app/cli/SystemIo.h"
#include "app/cli/TraceFile.h"
#include "common/Clock.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "common/Sha256.h"
#include "common/TextToInt.h"
#include "engine/Prikazy.h"
#include "link/Ports.h"
#include "link/Tsigs.h"

namespace {

using zv::app::OptionId;
using zv::cli::JobRecord;
using zv::cli::OutputFile;
using zv::cli::Outputs;
using zv::cli::Progress;
using zv::cli::RunSummary;
using zv::cli::StopSignals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kExitDone = 0;         // every job ended "=== Dokončeno: "
constexpr int kExitInterrupted = 1;  // a job ended "=== Přerušeno: ", a stop, or lost output
constexpr int kExitNoPort = 2;       // a usage error, a file or the port could not be opened

constexpr zv::app::OptionEntry kOptions[] = {
    zv::app::kHelpOption,      zv::app::kVersionOption,  zv::app::kTimeoutOption, zv::app::kRtsCtsOption,
    zv::app::kJsonOption,      zv::app::kLogOption,      zv::app::kTraceOption,   zv::app::kPortOption,
    zv::app::kListPortsOption, zv::app::kWaitPortOption, zv::app::kVerifyOption,
};

std::string Usage() {
    using namespace zv::app::usage;
    std::string text =
        "Použití: zavlo384-cli [přepínače] [volby] [řádky skriptu...]\n"
        "\n";
    text += kCommonSwitches;
    text +=
#if defined(_WIN32)
        "  --port PORT     port: COMn (i COM10 a vyšší) nebo \\\\.\\COMn\n"
#else
        "  --port PORT     port: COM1 až COM9 nebo cesta k zařízení, např. /dev/ttyUSB0\n"
        "                  nebo /dev/serial/by-id/...\n"
#endif
        "  --list-ports    vypsat porty (název, zařízení, vid:pid, popis) a skončit\n"
        "  --wait-port S   až S sekund čekat, než se zařízení portu objeví (i mezi úlohami)\n"
        "  --verify        po stažení S-záznamů přečíst zapsané bajty zpět a porovnat je\n"
        "                  (na konci každé úlohy, která něco stáhla)\n"
        "  --json SOUBOR   záznam běhu (JSON Lines, objekt na úlohu a souhrn) připojit k SOUBORU\n"
        "  --log SOUBOR    hlášení s časem (ISO 8601) připojit k SOUBORU\n"
        "  --trace SOUBOR  bajty na lince (šestnáctkově, s časem) připojit k SOUBORU\n";
    text += kEndOfSwitches;
    text += "\n";
    text += kLinkOptions;
    text +=
        "\n"
        "Každý jiný argument, a každý, který obsahuje tečku, je řádek skriptu, např.\n"
        "I000000 nebo #init.cmd nebo program.s24 jako #program.s24. Řádky běží jeden po\n"
        "druhém; po chybě se zbytek zahodí. Hlášení jdou na standardní výstup.\n"
        "\n"
#if defined(_WIN32)
        "Port COMn otevírá zařízení \\\\.\\COMn.\n"
#else
        "Port COMn otevírá zařízení z proměnné ZAVLO384_COMn, jinak /dev/ttyS<n-1>.\n"
#endif
        "Pozdější z --port a voleb portu platí.\n"
        "\n"
#if defined(_WIN32)
        "Návratový kód: 0 vše dokončeno, 1 úloha přerušena (chyba, Ctrl+C nebo Ctrl+Break),\n"
        "výstup nelze zapsat nebo port po odpojení nelze znovu otevřít, 2 chybný\n"
#else
        "Návratový kód: 0 vše dokončeno, 1 úloha přerušena (chyba, SIGINT, SIGTERM nebo\n"
        "SIGHUP), výstup nelze zapsat nebo port po odpojení nelze znovu otevřít, 2 chybný\n"
#endif
        "příkazový řádek, soubor nebo port nelze otevřít.\n";
    return text;
}

// The window's error display, on stderr.
void ShowError(const std::string& cp1250) {
    OutputFile(OutputFile::Standard::Err).Write(zv::Cp1250ToUtf8(zv::app::ErrorText(cp1250)) + "\n");
}

// A script line's job as far as it is known before it starts: the settings it runs with.
JobRecord PlannedJob(int number, const std::string& line, const LinkSettings& settings) {
    JobRecord job;
    job.job = number;
    job.line = line;
    const LinkSettings::Values v = settings.Get();
    job.port = v.portName;
    job.device = DeviceForPort(job.port);
    job.speed = v.speed >= 0 ? zv::TextToIntDef(LinkSettings::kSpeeds[std::size_t(v.speed)], 38400) : 38400;
    job.station = settings.StationAddress();
    return job;
}

class BatchRun {
public:
    explicit BatchRun(const zv::app::CommandLine& line) : FLine(line) {}
    int Run();

private:
    // The status pump without a window: one queued line per job, the next one only after
    // the job has ended. Returns the exit status.
    int RunQueue(const std::vector<std::string>& lines);
    JobRecord RunJob(int number);
    // Before a job: a port whose device went away is closed, its device awaited (with
    // --wait-port) and the port opened again. False when it could not be: the open's error
    // and the diagnosis are on stderr.
    bool PortStillThere();
    void ShowOpenFailure(const std::string& message);
    void Skip(int number, const std::string& line);
    int Finish(int status);

    const zv::app::CommandLine& FLine;
    Outputs FOutputs;
    RunSummary FSummary;
    // What Run sets up for the jobs, on its own stack; known to the other steps while
    // Run is under way, and to the outputs' failure hook, which the worker's trace may call.
    struct Session {
        LinkSettings& settings;
        TPrikaz& worker;
        StopSignals& signals;
        Progress& progress;
    };
    std::atomic<Session*> FSession{nullptr};
    Session& Live() { return *FSession.load(); }
    TPendingLines FPending;
    std::vector<std::string> FImages;   // the running job's, written by the worker's hook
    std::chrono::seconds FWaitPort{0};  // --wait-port
    zv::cli::StopEvent FStopped;        // set at a stop request: ends a wait for the device
};

int BatchRun::Run() {
    // Outputs first: a file that cannot be written must fail the run before the port
    // opens and anything is sent.
    try {
        if (FLine.Has(OptionId::Json)) FOutputs.OpenRecord(FLine.Value(OptionId::Json));
        if (FLine.Has(OptionId::Log)) FOutputs.OpenLog(FLine.Value(OptionId::Log));
        if (FLine.Has(OptionId::Trace)) FOutputs.OpenTrace(FLine.Value(OptionId::Trace));
    } catch (const zv::Error& e) {
        ShowError(e.what());
        return kExitNoPort;
    }
    FSummary.started = zv::Iso8601(zv::LocalNowMs());
    // The port sees the trace until the worker, declared after this, has ended.
    struct TraceAttached {
        explicit TraceAttached(zv::link::Trace* trace) { Sio.SetTrace(trace); }
        ~TraceAttached() { Sio.SetTrace(nullptr); }
        TraceAttached(const TraceAttached&) = delete;
        TraceAttached& operator=(const TraceAttached&) = delete;
    } traceAttached(FOutputs.Trace());

    StopSignals::Block();
    LinkSettings settings(Sio);
    TPrikaz worker(Sio, settings);
    Progress progress;
    zv::cli::TraceFile* const trace = FOutputs.Trace();
    StopSignals signals(
        [this, &worker] {
            worker.FStop = true;
            worker.FReports.Notify();
            FStopped.Set();
        },
        // At once: the wait for a reply ends, and the port is given back (its exclusive
        // mode off) before anything else can keep the program from ending.
        [&worker] {
            worker.Abort();
            Sio.Close();
        },
        [&progress, trace] {
            progress.EraseAtExit();
            if (trace) trace->Flush();
        });
    progress.FAcknowledgedBytes = [&worker] { return worker.FBytesAcknowledged.load(std::memory_order_relaxed); };
    worker.FVerify = FLine.Has(OptionId::Verify);
    worker.FImageFileLoaded = [this](std::string_view text) { FImages.push_back(zv::Sha256Hex(text)); };
    Session session{settings, worker, signals, progress};
    // cppcheck-suppress danglingLifetime ; given up below before the session ends
    FSession = &session;
    struct SessionEnds {
        std::atomic<Session*>& session;
        ~SessionEnds() { session = nullptr; }
    } sessionEnds{FSession};
    // A lost output stops the job as a stop request does.
    FOutputs.FOnFailure = [this] {
        if (Session* const s = FSession.load()) s->worker.FStop = true;
    };

    if (FLine.Has(OptionId::WaitPort)) {
        FWaitPort = std::chrono::seconds(zv::TextToIntDef(FLine.Value(OptionId::WaitPort), 0));
        // A device that is not there yet (a fixture that powers the board and its adapter
        // together) is given the time; past it the open fails as it would at once.
        settings.FBeforeOpen = [this](const std::string& device) { FStopped.WaitForDevice(device, FWaitPort); };
    }

    const std::vector<std::string> lines = zv::app::ScriptLines(FLine);
    try {
        zv::app::ApplyCommandLine(FLine, settings, FPending, nullptr, ShowError);
    } catch (const zv::Error& e) {
        ShowOpenFailure(e.what());
        for (std::size_t i = 0; i < lines.size(); ++i) Skip(int(i) + 1, lines[i]);
        return Finish(kExitNoPort);
    }
    return Finish(RunQueue(lines));
}

void BatchRun::ShowOpenFailure(const std::string& message) {
    ShowError(message);
    const std::string problem = zv::app::PortProblem(Sio);
    if (!problem.empty()) ShowError(problem);
}

bool BatchRun::PortStillThere() {
    // Without --wait-port the device may well be back already (a board that reset its USB
    // link); with it, it is given the time.
    try {
        if (!Live().settings.ReopenIfGone()) return true;
    } catch (const zv::Error& e) {
        ShowOpenFailure(e.what());
        return false;
    }
    FOutputs.Report(zv::msg::PortZnovuOtevren(zv::Utf8ToCp1250(Live().settings.Get().portName)));
    return true;
}

int BatchRun::RunQueue(const std::vector<std::string>& lines) {
    int status = kExitDone;
    std::size_t next = 0;
    while (next < lines.size() && !FPending.empty()) {
        if (Live().signals.Requested() || FOutputs.Failed()) {
            status = kExitInterrupted;
            break;
        }
        if (next > 0 && !PortStillThere()) {
            status = kExitInterrupted;
            break;
        }
        const JobRecord job = RunJob(int(next) + 1);
        if (job.result == JobRecord::Result::Skipped) break;  // the rest went with a failed job
        ++next;
        FSummary.Count(job.result);
        FOutputs.Record(zv::cli::JobJson(job));
        FOutputs.SyncLog();
        if (job.result != JobRecord::Result::Ok) status = kExitInterrupted;
    }
    for (; next < lines.size(); ++next) Skip(int(next) + 1, lines[next]);
    return status;
}

JobRecord BatchRun::RunJob(int number) {
    TPrikaz& worker = Live().worker;
    JobRecord job = PlannedJob(number, FPending.front(), Live().settings);
    const std::uint64_t bytesBefore = worker.FBytesAcknowledged.load();
    FImages.clear();
    const auto start = SteadyClock::now();
    job.started = zv::Iso8601(zv::LocalNowMs());
    if (!zv::app::StartNextLine(worker, FPending)) return job;
    // StartLine clears FStop: a stop that came just before must be given again.
    if (Live().signals.Requested()) worker.FStop = true;
    Live().progress.JobStarted(job.line);
    for (;;) {
        // FBusy is cleared after the job's last line is queued, so a drain after
        // seeing it false takes everything the job reported.
        const bool busy = worker.FBusy.load();
        worker.FReports.Drain([&](std::string&& line) {
            Live().progress.Erase();
            FOutputs.Report(line);
        });
        if (!busy) break;
        Live().progress.Update(worker.FLinesDone.load(), worker.FLinesTotal.load());
        // Reports and the job's end wake us; only a progress line on a terminal
        // also needs a wake-up now and then to follow the line count.
        worker.FReports.WaitForActivity(Live().progress.On() ? 100 : -1);
    }
    Live().progress.Erase();
    job.ended = zv::Iso8601(zv::LocalNowMs());
    job.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();

    job.error = worker.FError;
    job.linesTotal = worker.FLinesTotal.load();
    job.linesDone = worker.FLinesDone.load();
    job.bytesDownloaded = worker.FBytesAcknowledged.load() - bytesBefore;
    job.imageSha256 = FImages;
    job.serialNumber = worker.FSerialNumber;
    if (worker.FVerified != TPrikaz::Verdict::None) job.verified = worker.FVerified == TPrikaz::Verdict::Passed;
    // A job whose output was lost (no job starts after a loss) counts as stopped even
    // where it went on to its end: nobody saw what it reported. Its error then says why,
    // if the job has none.
    if (FOutputs.Failed()) {
        job.result = JobRecord::Result::Stopped;
        if (job.error.empty()) job.error = FOutputs.Failure();
    } else if (worker.FError.empty())
        job.result = JobRecord::Result::Ok;
    else
        job.result = worker.FStop.load() ? JobRecord::Result::Stopped : JobRecord::Result::Failed;
    return job;
}

void BatchRun::Skip(int number, const std::string& line) {
    JobRecord job = PlannedJob(number, line, Live().settings);
    job.result = JobRecord::Result::Skipped;
    FSummary.Count(job.result);
    FOutputs.Record(zv::cli::JobJson(job));
}

int BatchRun::Finish(int status) {
    FOutputs.SyncLog();
    if (FOutputs.Failed() && status == kExitDone) status = kExitInterrupted;
    FSummary.exitStatus = status;
    FSummary.ended = zv::Iso8601(zv::LocalNowMs());
    FOutputs.Record(zv::cli::SummaryJson(FSummary));
    if (FOutputs.Failed() && status == kExitDone) status = kExitInterrupted;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    zv::cli::PrepareProcess();
    const std::vector<std::string> args = zv::cli::Arguments(argc, argv);

    zv::app::CommandLine line;
    try {
        line = zv::app::ParseCommandLine(args, kOptions);
    } catch (const zv::app::UsageError& e) {
        ShowError(e.what());
        OutputFile(OutputFile::Standard::Err).Write(Usage());
        return kExitNoPort;
    }
    if (const zv::app::OptionEntry* first = line.First({OptionId::Help, OptionId::Version, OptionId::ListPorts})) {
        std::string text;
        if (first->id == OptionId::ListPorts)
            for (const zv::PortInfo& port : ListPorts()) text += zv::cli::PortListLine(port) + "\n";
        else
            text = first->id == OptionId::Help ? Usage() : std::string("zavlo384-cli " ZAVLO384_VERSION "\n");
        const int error = OutputFile(OutputFile::Standard::Out).Write(text);
        if (error == 0) return kExitDone;
        ShowError(zv::msg::NelzeZapisovatNaVystup(zv::LocaleToCp1250(std::strerror(error))));
        return kExitInterrupted;
    }
    // Waiting for a device needs the system's notifications: never a polling loop.
    if (line.Has(OptionId::WaitPort) && !zv::cli::StopEvent::CanWaitForDevice()) {
        ShowError(zv::msg::WaitPortNelze);
        return kExitNoPort;
    }
    try {
        BatchRun run(line);
        return run.Run();
    } catch (const std::exception& e) {
        ShowError(e.what());
        return kExitNoPort;
    }
}
