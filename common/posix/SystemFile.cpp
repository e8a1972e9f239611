/*
 * Implements File and WaitCancel on POSIX over plain descriptors. Open checks a file's kind both
 * before and after opening it. Lock retries flock whenever an inotify watch reports a close of the
 * file, and polls WaitCancel's eventfd alongside. Read and Write loop over partial transfers and
 * EINTR, and each failure stores errno in FError through Fail.
 */
#include "common/SystemFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/FileDescriptor.h"

namespace zv::sys {

bool File::Fail() {
    FError = errno;
    return false;
}

bool File::Open(const std::string& path, Access access, Accept accept) {
    // A File reused for another path gives up its old descriptor, and with it its lock.
    Close();
    FError = 0;
    struct stat st {};
    if (accept == Accept::Regular) {
        // stat follows links, and refuses a device here before open could act on it.
        if (::stat(path.c_str(), &st) != 0) return Fail();
        if (!S_ISREG(st.st_mode)) {
            FError = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
            return false;
        }
    }
    int flags = access == Access::Read ? O_RDONLY : O_WRONLY;
    if (access == Access::Append) flags |= O_APPEND;
    // O_NONBLOCK: a FIFO without its other end would hold open() for ever, where no stop
    // reaches it.
    FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // The fstat checks the object actually opened, which can differ from what stat saw if the path
    // was replaced in between.
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0) return Fail();
    // A FIFO or a directory is refused in either mode.
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || (accept == Accept::Regular && !S_ISREG(st.st_mode))) {
        FError = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return false;
    }
    // Only on success does the descriptor pass to FFd.
    FFd = file.Release();
    return true;
}

bool File::IsOpen() const { return FFd >= 0; }

void File::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

// The counter starts at zero (lowered), and it is non-blocking, so Lower on a lowered stop returns
// at once.
WaitCancel::WaitCancel() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaitCancel::~WaitCancel() {
    if (FFd >= 0) ::close(FFd);
}

// Each raise adds to the eventfd's counter, which leaves it readable; a single read in Lower takes
// the whole count back to zero.
void WaitCancel::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(FFd, &one, sizeof one);
}

void WaitCancel::Lower() {
    std::uint64_t count;
    [[maybe_unused]] const auto n = ::read(FFd, &count, sizeof count);
}

bool File::Lock(std::chrono::milliseconds wait, const WaitCancel* cancel) {
    // True with the lock; otherwise Fail records errno and gives false.
    const auto tryLock = [this] { return ::flock(FFd, LOCK_EX | LOCK_NB) == 0 || Fail(); };
    if (tryLock()) return true;
    if (FError != EWOULDBLOCK || wait <= std::chrono::milliseconds::zero()) return false;

    // No call waits for a lock with a time limit. A holder gives the file up by closing
    // it (every holder in this program does), and a close is a file-system event: each
    // one is the moment to try again. A holder that unlocks and stays open is seen at
    // the end of the wait, which tries once more.
    const FileDescriptor closes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // The watch goes through the /proc link to the file itself, so any opener's close of it is
    // reported. The loop tries once more straight after the watch is added, which catches a close
    // that came before it.
    const std::string self = "/proc/self/fd/" + std::to_string(FFd);
    if (!closes.Valid() || ::inotify_add_watch(closes.Get(), self.c_str(), IN_CLOSE) < 0) return Fail();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + wait;
    for (;;) {
        if (tryLock()) return true;
        if (FError != EWOULDBLOCK) return false;
        // Rounded up, so 0.3 ms left polls for 1 ms instead of 0, which would return at once and
        // end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        // poll ignores a negative descriptor, so with no cancel only the close events are watched.
        pollfd p[2] = {{closes.Get(), POLLIN, 0}, {cancel != nullptr ? cancel->FFd : -1, POLLIN, 0}};
        // An interrupted poll just goes round again, retrying the lock and recomputing the time
        // left.
        if (::poll(p, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left)) < 0 && errno != EINTR) return Fail();
        // The eventfd is not read here, so the stop stays raised for later Locks until Lower.
        if (p[1].revents & POLLIN) {
            FError = ECANCELED;
            return false;
        }
        char events[4096];
        // Drains every queued event, so the next poll sleeps until a new close; the non-blocking
        // read ends with -1 when the queue is empty.
        while (::read(closes.Get(), events, sizeof events) > 0) {
        }
    }
}

std::int64_t File::Read(void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(FFd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            Fail();
            return -1;
        }
        // Zero is the end of the file, the only case that returns fewer than n bytes.
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool File::Write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(FFd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return Fail();
        // A write of nothing for a nonzero count would loop for ever, so it is taken as a full
        // disc.
        if (w == 0) {
            FError = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::int64_t File::Size() {
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        Fail();
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool File::Truncate(std::int64_t size) { return ::ftruncate(FFd, static_cast<off_t>(size)) == 0 || Fail(); }

bool File::Sync() { return ::fsync(FFd) == 0 || Fail(); }

}  // namespace zv::sys
