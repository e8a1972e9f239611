// zavlo384-cli: the batch front end for production lines. It takes the window's
// command line (link options and script lines), opens the port once, runs the queued
// lines one after another like the window's status pump and writes every report line
// to stdout. No window, no timer: it sleeps on the report queue.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/ErrorText.h"
#include "app/LinkSettings.h"
#include "app/PendingLines.h"
#include "app/PortProblem.h"
#include "app/cli/Progress.h"
#include "app/cli/StopSignals.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "engine/Prikazy.h"
#include "link/Tsigs.h"

namespace {

using zv::cli::Progress;
using zv::cli::StopSignals;

constexpr int kExitDone = 0;         // every job ended "=== Dokončeno: "
constexpr int kExitInterrupted = 1;  // a job ended "=== Přerušeno: ", or a stop
constexpr int kExitNoPort = 2;       // the port could not be opened at start

const char kUsage[] =
    "Použití: zavlo384-cli [volby] [řádky skriptu...]\n"
    "\n"
    "Volby (velikost písmen nehraje roli; pozdější přepíše dřívější):\n"
    "  b2400 b4800 b7200 b9600 b14400 b19200 b28800 b38400 b56700 (= 57600)\n"
    "  b76800 b96000 b128000 b192000 b384000\n"
    "                rychlost linky, výchozí b38400\n"
    "  COM1 .. COM9  port, výchozí COM1; i4 a p3f8 = COM1, i3 a p2f8 = COM2\n"
    "  m0 m1 m2      parita none, odd, even; výchozí m0\n"
    "  D<text>       adresa stanice, výchozí 127 ($7F nebo 0x7F šestnáctkově)\n"
    "  S<text>       vlastní (zdrojová) adresa, výchozí 100\n"
    "\n"
    "Každý jiný argument, a každý, který obsahuje tečku, je řádek skriptu, např.\n"
    "I000000 nebo #init.cmd nebo program.s24 jako #program.s24. Řádky běží jeden po\n"
    "druhém; po chybě se zbytek zahodí. Hlášení jdou na standardní výstup.\n"
    "\n"
    "Port COMn otevírá zařízení z proměnné ZAVLO384_COMn, jinak /dev/ttyS<n-1>.\n"
    "\n"
    "Návratový kód: 0 vše dokončeno, 1 úloha přerušena (chyba nebo SIGINT/SIGTERM),\n"
    "2 port nelze otevřít.\n";

// One line of CP1250 text on `out`, in UTF-8.
void PrintLine(std::FILE* out, const std::string& cp1250) {
    const std::string text = zv::Cp1250ToUtf8(cp1250) + '\n';
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// The window's error display, on stderr.
void ShowError(const std::string& message) { PrintLine(stderr, zv::app::ErrorText(message)); }

void PrintReport(const std::string& cp1250, Progress& progress) {
    progress.Erase();
    PrintLine(stdout, cp1250);
}

// The status pump without a window: one queued line per job, the next one only after
// the job has ended.
int RunQueue(TPrikaz& worker, TPendingLines& pending, const StopSignals& signals, Progress& progress) {
    while (!pending.empty()) {
        if (signals.Requested()) return kExitInterrupted;
        if (!zv::app::StartNextLine(worker, pending)) break;  // the rest went with a failed job
        // StartLine clears FStop: a stop that came just before must be given again.
        if (signals.Requested()) worker.FStop = true;
        progress.JobStarted();
        for (;;) {
            // FBusy is cleared after the job's last line is queued, so a drain after
            // seeing it false takes everything the job reported.
            const bool busy = worker.FBusy.load();
            worker.FReports.Drain([&](std::string&& line) { PrintReport(line, progress); });
            if (!busy) break;
            progress.Update(worker.FLinesDone.load(), worker.FLinesTotal.load());
            // Reports and the job's end wake us; only a progress line on a terminal
            // also needs a wake-up now and then to follow the line count.
            worker.FReports.WaitForActivity(progress.On() ? 100 : -1);
        }
        progress.Erase();
    }
    return worker.FError.empty() ? kExitDone : kExitInterrupted;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        args.push_back(zv::Utf8ToCp1250(arg));
    }

    try {
        StopSignals::Block();
        LinkSettings settings(Sio);
        TPrikaz worker(Sio, settings);
        StopSignals signals([&worker] {
            worker.FStop = true;
            worker.FReports.Notify();
        });
        Progress progress;
        progress.FAcknowledgedBytes = [&worker] { return worker.FBytesAcknowledged.load(std::memory_order_relaxed); };

        TPendingLines pending;
        try {
            settings.ProcessArguments(args, pending);
        } catch (const zv::Error& e) {
            ShowError(e.what());
            if (const int port = settings.Get().port; port >= 0) {
                const std::string device = DeviceForPort(std::string(LinkSettings::kPorts[std::size_t(port)]));
                const std::string problem = zv::app::PortProblem(device, Sio.LastOpenError());
                if (!problem.empty()) PrintLine(stderr, problem);
            }
            return kExitNoPort;
        }
        return RunQueue(worker, pending, signals, progress);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return kExitNoPort;
    }
}
