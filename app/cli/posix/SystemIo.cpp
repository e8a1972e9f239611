/*
 * Wraps POSIX descriptors for output, process setup, arguments and a stop event. OutputFile
 * borrows stdout or stderr, or owns a file opened for appending and keeps open's errno in FError.
 * A move leaves the source at -1, so only one of the two closes the descriptor. StopEvent's
 * eventfd goes to WaitForDevice, so Set can end a wait.
 */
#include "app/cli/SystemIo.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <utility>

#include "link/posix/FolderWatch.h"

namespace zv::cli {

OutputFile::OutputFile(Standard which) : FFd(which == Standard::Out ? STDOUT_FILENO : STDERR_FILENO) {}

OutputFile::OutputFile(const std::string& path)
    : FFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)),
      FOwned(true),
      FError(FFd < 0 ? errno : 0) {}

OutputFile::~OutputFile() {
    if (FOwned && FFd >= 0) ::close(FFd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FOwned(other.FOwned), FError(other.FError) {}

int OutputFile::Write(std::string_view bytes) {
    // A partial write drops its written prefix and retries, EINTR retries, and any other error
    // returns errno.
    while (!bytes.empty()) {
        // A short write comes only from a full disc or a signal; the rest follows at once.
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        if (n >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// EINVAL and EROFS count as success, so a descriptor that cannot be synced, such as a pipe,
// reports 0.
int OutputFile::Sync() { return ::fdatasync(FFd) != 0 && errno != EINVAL && errno != EROFS ? errno : 0; }

bool OutputFile::IsTerminal() const { return ::isatty(FFd) == 1; }

std::size_t OutputFile::Columns() const {
    winsize size{};
    // A failed ioctl, such as one on a file that is no terminal, or a width of 0 or 1 gives 80.
    return ::ioctl(FFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
}

void PrepareProcess() {
    std::setlocale(LC_ALL, "");
    // A write to a closed pipe then fails with EPIPE, which Write returns, instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

StopEvent::StopEvent() : FFd(::eventfd(0, EFD_CLOEXEC)) {}

StopEvent::~StopEvent() {
    if (FFd >= 0) ::close(FFd);
}

void StopEvent::Set() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(FFd, &one, sizeof one);
}

bool StopEvent::CanWaitForDevice() { return true; }

bool StopEvent::WaitForDevice(const std::string& device, std::chrono::milliseconds timeout) const {
    return zv::posix::WaitForDevice(device, timeout, FFd);
}

}  // namespace zv::cli
