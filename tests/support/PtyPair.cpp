/*
 * Provides the pseudo-terminal pair and its helpers. The constructor opens a non-blocking master,
 * grants and unlocks it, and opens the slave by its name. It sets the slave raw unless asked not
 * to. ReadFd and WriteFd loop over poll and read or write to cope with short transfers, EINTR and
 * EAGAIN. ScopedEnv records a variable's earlier value so that its destructor can restore or unset
 * it.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zv::test {

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : FName(name) {
    // FOld stays empty when the variable was unset, so the destructor removes it instead of
    // setting it to an empty value.
    if (const char* old = std::getenv(name.c_str())) FOld = old;
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        ::setenv(FName.c_str(), FOld->c_str(), 1);
    else
        ::unsetenv(FName.c_str());
}

Bytes ReadFd(int fd, std::size_t n, std::chrono::milliseconds timeout) {
    Bytes out;
    std::uint8_t buf[512];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // The timeout applies to each wait for a new byte, so a steady trickle can keep the whole
        // call going longer than timeout.
        const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll timeout or error ends the read early, and the caller gets the bytes gathered so
        // far.
        if (r <= 0) break;
        // The read is capped at what is still missing, so the result never holds more than n
        // bytes.
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

void WriteFd(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (!(w < 0 && errno == EINTR)) {
            ADD_FAILURE() << "write: " << std::strerror(errno);
            return;
        }
    }
}

namespace {
[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }
}  // namespace

// O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
PtyPair::PtyPair(SlaveMode mode) : FMaster(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!FMaster.Valid()) Fail("posix_openpt");
    if (::grantpt(Master()) != 0) Fail("grantpt");
    if (::unlockpt(Master()) != 0) Fail("unlockpt");
    char name[128];
    if (::ptsname_r(Master(), name, sizeof name) != 0) Fail("ptsname_r");
    FSlavePath = name;
    FSlave.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!FSlave.Valid()) Fail("open slave");
    if (mode == SlaveMode::Raw) {
        termios t{};
        if (::tcgetattr(Slave(), &t) != 0) Fail("tcgetattr");
        ::cfmakeraw(&t);
        // With VMIN 1 and VTIME 0, a read on the slave returns as soon as at least one byte is
        // there.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(Slave(), TCSANOW, &t) != 0) Fail("tcsetattr");
    }
}

PtyPair::~PtyPair() {
    while (!FEnv.empty()) FEnv.pop_back();  // newest first, so the oldest value comes back
}

void PtyPair::Export(const std::string& variable) {
    FEnv.push_back(std::make_unique<ScopedEnv>(variable, SlavePath()));
}

Bytes PtyPair::ReadMaster(std::size_t n, std::chrono::milliseconds timeout) const {
    return ReadFd(Master(), n, timeout);
}

bool PtyPair::MasterQuiet(std::chrono::milliseconds timeout) const {
    pollfd p{Master(), POLLIN, 0};
    // Only a timed-out poll returns 0, so a hang-up or error counts as not quiet.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 0;
}

bool PtyPair::SlaveQueued(std::size_t n, std::chrono::milliseconds timeout) const {
    pollfd p{Slave(), POLLIN, 0};
    int count = 0;
    // FIONREAD gives the count of bytes queued at the slave, and it must match n exactly: 5 queued
    // when 3 are expected gives false.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && ::ioctl(Slave(), FIONREAD, &count) == 0 &&
           static_cast<std::size_t>(count) == n;
}

}  // namespace zv::test
