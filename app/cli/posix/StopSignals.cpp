/*
 * Turns SIGINT, SIGTERM and SIGHUP into work on a watcher thread. Block masks them so they stay
 * pending for a signalfd instead of taking their default action. The constructor opens that
 * signalfd and an eventfd for shutdown, then starts Watch. Watch counts each signal it reads and
 * passes the count to Escalate. From the second signal on, the poll waits only until endBy; the
 * destructor writes the eventfd so Watch returns.
 */
#include "app/cli/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Error.h"

namespace zv::cli {

namespace {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal or the SSH session went away
    return set;
}

}  // namespace

// Masks only the calling thread, but threads started later inherit the mask, so calling this
// before starting any others keeps every thread from taking these signals itself.
void StopSignals::Block() {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> onAbort, std::function<void()> beforeExit)
    : FOnStop(std::move(onStop)), FOnAbort(std::move(onAbort)), FBeforeExit(std::move(beforeExit)) {
    const sigset_t set = StopSignalSet();
    FSignals.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
    FQuit.Reset(::eventfd(0, EFD_CLOEXEC));
    if (!FSignals.Valid() || !FQuit.Valid()) throw zv::Error(std::string("signalfd: ") + std::strerror(errno));
    FThread = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    const std::uint64_t one = 1;
    // The counter write wakes the poll's second slot, so Watch returns and join cannot wait
    // forever.
    [[maybe_unused]] const auto n = ::write(FQuit.Get(), &one, sizeof one);
    FThread.join();
}

void StopSignals::Watch() {
    pollfd fds[2] = {{FSignals.Get(), POLLIN, 0}, {FQuit.Get(), POLLIN, 0}};
    int received = 0;
    Clock::time_point endBy{};  // after the second signal: the program's end
    for (;;) {
        int timeout = -1;
        if (received >= 2) {
            // Rounded up, so 0.4 ms left waits 1 ms rather than timing out before endBy.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(endBy - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        const int polled = ::poll(fds, 2, timeout);
        if (polled < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (polled == 0) ExitNow();  // stuck, in a write to a reader that reads no more, say
        signalfd_siginfo info{};
        if (::read(FSignals.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        Escalate(++received, endBy);
    }
}

}  // namespace zv::cli
