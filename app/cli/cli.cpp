// zavlo384-cli: the batch front end for production lines. It takes the window's
// command line (link options and script lines), opens the port once, runs the queued
// lines one after another like the window's status pump and writes every report line
// to stdout. No window, no timer: it sleeps on the report queue.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/ErrorText.h"
#include "app/LinkSettings.h"
#include "app/PendingLines.h"
#include "app/cli/Progress.h"
#include "app/cli/StopSignals.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

// Why the device behind a port that would not open is unusable, as one line of UTF-8,
// or empty when a look at the device finds nothing wrong (the failure was then in the
// line settings, and link's message says so).
std::string PortProblem(const std::string& device) {
    auto say = [](const std::string& cp1250) { return zv::Cp1250ToUtf8(cp1250); };
    auto system = [&](int error) { return device + ": " + std::strerror(error); };

    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return say(zv::msg::ZarizeniNeexistuje(device));
        if (error == EACCES) return say(zv::msg::ZarizeniBezPristupu(device));
        return system(error);
    }
    FileDescriptor fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            return say(zv::msg::ZarizeniBezPristupu(device));
        case EBUSY:
            return say(zv::msg::ZarizeniObsazeno(device));  // TIOCEXCL held
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
            return say(zv::msg::ZarizeniNeexistuje(device));  // node without hardware
        default:
            return system(error);
        }
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return say(zv::msg::ZarizeniObsazeno(device));
    if (!::isatty(fd.get())) return say(zv::msg::ZarizeniNeniPort(device));
    return {};
}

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
            const auto v = settings.Get();
            if (v.port >= 0) {
                const std::string reason = PortProblem(DeviceForPort(std::string(LinkSettings::kPorts[v.port])));
                if (!reason.empty()) {
                    std::fputs((reason + '\n').c_str(), stderr);
                }
            }
            return kExitNoPort;
        }
        return RunQueue(worker, pending, signals, progress);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return kExitNoPort;
    }
}
