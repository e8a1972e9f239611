#include "app/cli/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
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

void StopSignals::Block() {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> beforeExit)
    : FOnStop(std::move(onStop)), FBeforeExit(std::move(beforeExit)) {
    const sigset_t set = StopSignalSet();
    FSignals.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
    FQuit.Reset(::eventfd(0, EFD_CLOEXEC));
    if (!FSignals.Valid() || !FQuit.Valid()) throw zv::Error(std::string("signalfd: ") + std::strerror(errno));
    FThread = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(FQuit.Get(), &one, sizeof one);
    FThread.join();
}

void StopSignals::Watch() {
    pollfd fds[2] = {{FSignals.Get(), POLLIN, 0}, {FQuit.Get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(FSignals.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (FRequested.exchange(true)) {
            if (FBeforeExit) FBeforeExit();
            std::_Exit(128 + static_cast<int>(info.ssi_signo));
        }
        FOnStop();
    }
}

}  // namespace zv::cli
