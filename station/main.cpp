// zavlo384-station: a simulated controller station on a pseudo-terminal, for demos and
// trials. The host program opens the path it prints (or the --link symlink to it).
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "common/Error.h"
#include "common/FileDescriptor.h"
#include "common/TextToInt.h"
#include "station/Station.h"

namespace {

const char* kUsage =
    "Usage: zavlo384-station [options]\n"
    "Serves one simulated controller station on a pseudo-terminal until SIGINT or SIGTERM.\n"
    "\n"
    "  --link PATH     make PATH a symlink to the terminal (a stale symlink is replaced)\n"
    "  --address N     station address, 0 to 255 (default 127)\n"
    "  --load FILE     memory image to start with (binary, from address 0)\n"
    "  --save FILE     write the memory image here on exit\n"
    "  --pace          pace the line at its speed, 10 bits a byte\n"
    "  --speed N       pacing speed until a speed command changes it (default 38400)\n"
    "  --parity        pace at 11 bits a byte (a line with parity)\n"
    "  --drop-replies  receive everything, answer nothing\n"
    "  --delay MS      answer every request this late\n"
    "  --late-ack N    lose download block N and acknowledge it with the reply to the\n"
    "                  block before it, as a station that answered that one late\n"
    "  --echo          send every byte received straight back, before the reply,\n"
    "                  like an RS-485 adapter that hears its own transmission\n"
    "  --daemon        serve in the background: return once the link exists and print\n"
    "                  the station's process id instead of the path (needs --link)\n"
    "  --pid-file FILE\n"
    "                  write the station's process id to FILE once ready; locked\n"
    "                  while it serves, removed when it stops\n"
    "  -h, --help      this text\n"
    "\n"
    "Prints the path to open on standard output.\n";

[[noreturn]] void Fail(const std::string& why) {
    std::cerr << "zavlo384-station: " << why << "\n";
    std::exit(2);
}

std::int32_t Number(const std::string& option, const char* text, std::int32_t lo, std::int32_t hi) {
    const auto v = zv::TextToInt(text ? text : "");
    if (!v || *v < lo || *v > hi) Fail("bad value for " + option + ": " + (text ? text : ""));
    return *v;
}

// Replaces PATH with a symlink to target; refuses to remove anything but a symlink.
void MakeLink(const std::string& path, const std::string& target) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) Fail(path + " exists and is not a symlink");
        if (unlink(path.c_str()) != 0) Fail("cannot remove " + path + ": " + std::strerror(errno));
    }
    if (symlink(target.c_str(), path.c_str()) != 0) Fail("cannot create " + path + ": " + std::strerror(errno));
}

std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The station's process id in a file. It appears whole (a temporary file renamed over
// it) and stays locked while the station serves, so that flock(1) on it waits for the
// station's end and a second station cannot take a file that is in use. A file that
// another station has since put in its place is left alone.
class PidFile {
public:
    explicit PidFile(std::string path) : FPath(std::move(path)) {
        {
            const zv::FileDescriptor old(open(FPath.c_str(), O_RDONLY | O_CLOEXEC));
            if (old.Valid() && flock(old.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                throw zv::Error(FPath + " belongs to a running station");
        }
        std::string temp = FPath + ".XXXXXX";
        FFd.Reset(mkostemp(temp.data(), O_CLOEXEC));
        if (!FFd.Valid()) throw zv::Error(Why("cannot create " + temp, errno));
        const std::string text = std::to_string(getpid()) + "\n";
        const bool done = flock(FFd.Get(), LOCK_EX) == 0 &&
                          write(FFd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                          fchmod(FFd.Get(), 0644) == 0 && rename(temp.c_str(), FPath.c_str()) == 0;
        if (!done) {
            const int error = errno;
            unlink(temp.c_str());
            throw zv::Error(Why("cannot write " + FPath, error));
        }
    }
    ~PidFile() {
        struct stat named {};
        struct stat held {};
        if (stat(FPath.c_str(), &named) == 0 && fstat(FFd.Get(), &held) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            unlink(FPath.c_str());
    }
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::string FPath;
    zv::FileDescriptor FFd;  // holds the lock
};

// Forks the station into a session of its own. The starting process waits until the
// station writes one byte to a pipe, once its link exists, then prints the station's
// process id (unless a pid file takes it) and ends; when the station ends instead, it
// has said why on stderr and its status is passed on. Returns in the station with the
// pipe's writing end, and only the standard descriptors besides.
zv::FileDescriptor Detach(bool printPid) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) Fail(Why("pipe", errno));
    // Above the standard descriptors: one the caller closed would be reused here, and
    // /dev/null takes their places later.
    for (int& end : ends) {
        if (end > 2) continue;
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) Fail(Why("fcntl", errno));
        close(end);
        end = moved;
    }
    zv::FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    const pid_t pid = fork();
    if (pid < 0) Fail(Why("fork", errno));
    if (pid == 0) {
        readEnd.Reset();
        // Whatever else the caller left open (the pipe of a `$(...)`, say) would keep
        // the caller waiting for as long as the station serves.
        const unsigned keep = static_cast<unsigned>(writeEnd.Get());
        if (keep > 3) close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0U, 0);
        // A standard descriptor the caller closed would go to the next file opened here,
        // and be lost when /dev/null takes its place.
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) Fail(Why("/dev/null", errno));
        if (setsid() < 0) Fail(Why("setsid", errno));
        // A starter that is gone shows as a failed write of the ready byte, not a signal.
        signal(SIGPIPE, SIG_IGN);
        return writeEnd;
    }
    writeEnd.Reset();
    char ready = 0;
    ssize_t n = 0;
    while ((n = read(readEnd.Get(), &ready, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) {
        if (printPid && !(std::cout << pid << std::endl)) {
            // Nobody would know which process to stop.
            kill(pid, SIGTERM);
            std::cerr << "zavlo384-station: cannot print the process id\n";
            std::exit(1);
        }
        std::exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Tells the starting process that the station serves, after handing the standard
// descriptors over to /dev/null, so that the caller's pipes and terminal are free.
void SignalReady(zv::FileDescriptor& notify) {
    const zv::FileDescriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.Valid()) throw zv::Error(Why("/dev/null", errno));
    for (int fd = 0; fd <= 2; ++fd)
        if (dup2(null.Get(), fd) < 0) throw zv::Error(Why("dup2", errno));
    const char ready = 1;
    if (write(notify.Get(), &ready, 1) != 1) throw zv::Error("the starting process is gone");
    notify.Reset();
}

}  // namespace

int main(int argc, char** argv) {
    zv::Station::Config config;
    std::string link, load, save, pidPath;
    bool drop = false;
    bool echo = false;
    bool daemon = false;
    int delay = 0;
    int lateAck = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--link") {
            link = value();
        } else if (arg == "--address") {
            config.address = static_cast<std::uint8_t>(Number(arg, value(), 0, 255));
        } else if (arg == "--load") {
            load = value();
        } else if (arg == "--save") {
            save = value();
        } else if (arg == "--pace") {
            config.pace = true;
        } else if (arg == "--parity") {
            config.parity = true;
        } else if (arg == "--speed") {
            config.speed = Number(arg, value(), 1, 10'000'000);
        } else if (arg == "--drop-replies") {
            drop = true;
        } else if (arg == "--echo") {
            echo = true;
        } else if (arg == "--delay") {
            delay = Number(arg, value(), 0, 600'000);
        } else if (arg == "--late-ack") {
            lateAck = Number(arg, value(), 2, 1'000'000'000);
        } else if (arg == "--daemon") {
            daemon = true;
        } else if (arg == "--pid-file") {
            pidPath = value();
            if (pidPath.empty()) Fail("--pid-file needs a value");
        } else {
            std::cerr << kUsage;
            Fail("unknown option " + arg);
        }
    }
    // Without the link nobody could tell which terminal a station in the background has.
    if (daemon && link.empty()) Fail("--daemon needs --link");

    // Before the station's thread exists: a process with threads forks badly.
    zv::FileDescriptor notify;
    if (daemon) notify = Detach(pidPath.empty());

    // Block the stop signals before the station's thread exists, so that only the
    // signalfd below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) Fail("cannot block signals");
    const zv::FileDescriptor signals(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!signals.Valid()) Fail(Why("signalfd", errno));

    int rc = 0;
    bool linked = false;
    try {
        zv::Station station(config);
        if (!load.empty()) station.LoadMemory(load);
        zv::Station::Faults faults;
        faults.dropAll = drop;
        faults.delayMs = delay;
        faults.echo = echo;
        faults.lateAckBlock = static_cast<std::size_t>(lateAck);
        station.SetFaults(faults);

        if (!link.empty()) {
            MakeLink(link, station.SlavePath());
            linked = true;
        }
        // Goes last, once the station has stopped and saved.
        std::optional<PidFile> pidFile;
        if (!pidPath.empty()) pidFile.emplace(pidPath);
        if (daemon)
            SignalReady(notify);
        else
            std::cout << (link.empty() ? station.SlavePath() : link) << std::endl;

        signalfd_siginfo info{};
        while (read(signals.Get(), &info, sizeof info) < 0 && errno == EINTR) {
        }
        station.Stop();
        if (linked) unlink(link.c_str());
        linked = false;
        if (!save.empty()) station.SaveMemory(save);
    } catch (const zv::Error& e) {
        if (linked) unlink(link.c_str());
        // A station in the background has no stderr once it serves.
        if (daemon && !notify.Valid())
            syslog(LOG_ERR, "%s", e.what());
        else
            std::cerr << "zavlo384-station: " << e.what() << "\n";
        rc = 1;
    }
    return rc;
}
