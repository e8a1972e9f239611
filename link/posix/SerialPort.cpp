// Serial device on Linux: exclusive open, modem lines, line-error state, and reads and
// writes with total time-outs over poll() on a non-blocking descriptor.
#include "link/posix/SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace zv::posix {

static_assert(sizeof(serial_rs485) <= sizeof(unsigned char[32]));

namespace {

using Clock = std::chrono::steady_clock;

// The end of a total time-out; UINT64_MAX milliseconds never ends.
class Deadline {
public:
    explicit Deadline(std::uint64_t ms) : FForever(ms > static_cast<std::uint64_t>(INT_MAX)) {
        if (!FForever) FEnd = Clock::now() + std::chrono::milliseconds(ms);
    }
    // Milliseconds left for poll(), rounded up so that a wait never ends early; -1 for
    // no limit, 0 when the time is up.
    int Left() const {
        if (FForever) return -1;
        auto left = FEnd - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

private:
    bool FForever;
    Clock::time_point FEnd{};
};

enum class Ready { Again, TimeUp, Aborted, Failed };

// Waits until fd is ready for `events` (POLLIN or POLLOUT), the deadline has passed or
// the wait is aborted. Again: try the read or write once more; a signal or the end of the
// wait also gives Again, and the deadline decides at the next call. Failed: the device
// hung up or erred.
Ready AwaitReady(int fd, short events, const Deadline& deadline, const AbortEvent& abort) {
    if (abort.IsSet()) return Ready::Aborted;
    const int left = deadline.Left();
    if (left == 0) return Ready::TimeUp;
    pollfd p[2] = {{fd, events, 0}, {abort.Fd(), POLLIN, 0}};
    const int polled = ::poll(p, 2, left);
    if (polled < 0) return errno == EINTR ? Ready::Again : Ready::Failed;
    if (p[1].revents & POLLIN) {
        if (abort.IsSet()) return Ready::Aborted;
        abort.Drain();  // a Set that a Clear took back
    }
    if (polled > 0 && !(p[0].revents & events) && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return Ready::Failed;
    return Ready::Again;
}

void SetModemLines(int fd, int bits, bool on) { ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits); }

}  // namespace

AbortEvent::AbortEvent() : FEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void AbortEvent::Set() {
    FSet.store(true, std::memory_order_release);
    if (!FEvent.Valid()) return;
    // A counter already above zero wakes the waits as well: a failed write loses nothing.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FEvent.Get(), &one, sizeof one);
}

void AbortEvent::Clear() {
    FSet.store(false, std::memory_order_release);
    Drain();
}

void AbortEvent::Drain() const {
    if (!FEvent.Valid()) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(FEvent.Get(), &count, sizeof count);
}

std::size_t ParityMarkDecoder::Decode(std::uint8_t* buf, std::size_t n) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = buf[i];
        switch (FState) {
        case 0:
            if (c == 0xFF)
                FState = 1;
            else
                buf[out++] = c;
            break;
        case 1:
            if (c == 0x00) {
                FState = 2;
            } else {  // 0xFF 0xFF is one data byte 0xFF; the driver writes nothing else
                buf[out++] = c;
                FState = 0;
            }
            break;
        default:  // the byte that came with the error: dropped
            FError = true;
            FState = 0;
            break;
        }
    }
    return out;
}

bool SerialPort::Open(const std::string& device) {
    Close();
    FOpenError = 0;
    // Only a character device can be a serial port. Anything else is refused unopened:
    // opening a FIFO would wake a writer waiting at its other end.
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0) {
        FOpenError = errno;
        return false;
    }
    if (!S_ISCHR(node.st_mode)) {
        FOpenError = ENOTTY;
        return false;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FOpenError = errno;
        return false;
    }
    // Another program holding the device: flock covers those that lock it like we do,
    // TIOCEXCL makes the kernel refuse their open() (except to root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        FOpenError = EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);

    FHaveOriginal = ReadLineSettings(fd, FOriginal);
    FMarks = false;
    FDecoder = ParityMarkDecoder{};
    FBaseline = Counts{};
    FHaveCounts = ReadCounts(fd, FBaseline);
    int lines = 0;
    FModemLines = ::ioctl(fd, TIOCMGET, &lines) == 0;
    serial_rs485 rs{};
    FHaveRs485 = ::ioctl(fd, TIOCGRS485, &rs) == 0;
    std::memcpy(FRs485, &rs, sizeof rs);
    FChangedRs485 = false;
    FToggleRts = false;
    FFlowControl = false;
    FFd.store(fd, std::memory_order_release);
    return true;
}

void SerialPort::Close() {
    const int fd = FFd.exchange(-1, std::memory_order_acq_rel);
    if (fd < 0) return;
    // What was written last (a command that switches the far end to another speed, say)
    // must leave at the speed it was written for, before the old settings come back.
    // Output held up by CTS does not end by itself: it is not waited for.
    int lines = 0;
    if (!FFlowControl || (FModemLines && ::ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS))) ::tcdrain(fd);
    if (FChangedRs485) ::ioctl(fd, TIOCSRS485, FRs485);
    if (FHaveOriginal) WriteLineSettings(fd, FOriginal);
    // Exclusive mode belongs to the tty, not to our descriptor: a pseudo-terminal whose
    // other side stays open would keep it and refuse our own next open.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    FHaveOriginal = FChangedRs485 = FToggleRts = false;
}

bool SerialPort::HungUp() const {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialPort::GetSettings(LineSettings& out) const {
    const int fd = FFd.load(std::memory_order_relaxed);
    return fd >= 0 && ReadLineSettings(fd, out);
}

bool SerialPort::SetSettings(const LineSettings& in) {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0 || !WriteLineSettings(fd, in)) return false;
    FMarks = (in.iflag & PARMRK) != 0;
    FDecoder.Restart();
    return true;
}

void SerialPort::SetFlowControl(bool on) {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    serial_rs485 found{};
    std::memcpy(&found, FRs485, sizeof found);
    FToggleRts = false;
    FFlowControl = on;
    if (on) {
        // RTS belongs to CRTSCTS now, not to an RS-485 mode left on by someone else.
        if (FHaveRs485 && (found.flags & SER_RS485_ENABLED)) {
            serial_rs485 rs = found;
            rs.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
            if (::ioctl(fd, TIOCSRS485, &rs) == 0) FChangedRs485 = true;
        }
        if (FModemLines) SetModemLines(fd, TIOCM_DTR, true);
        return;
    }
    // Both lines down at once: a target wired to reset on DTR must not see a pulse.
    if (FModemLines) SetModemLines(fd, TIOCM_DTR | TIOCM_RTS, false);
    if (FHaveRs485) {
        serial_rs485 rs = found;
        rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
        rs.delay_rts_before_send = 0;
        rs.delay_rts_after_send = 0;
        if (::ioctl(fd, TIOCSRS485, &rs) == 0) {
            FChangedRs485 = true;
            return;
        }
    }
    FToggleRts = FModemLines;
}

void SerialPort::RequestLowLatency() {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
}

bool SerialPort::ReadCounts(int fd, Counts& out) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    out = Counts{ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    return true;
}

bool SerialPort::LineError() const {
    if (FDecoder.Error()) return true;
    Counts now;
    return FHaveCounts && ReadCounts(FFd.load(std::memory_order_relaxed), now) && now != FBaseline;
}

bool SerialPort::ClearErrors() {
    bool seen = FDecoder.Error();
    FDecoder.ClearError();
    Counts now;
    const int fd = FFd.load(std::memory_order_relaxed);
    if (FHaveCounts && fd >= 0 && ReadCounts(fd, now)) {
        if (now != FBaseline) seen = true;
        FBaseline = now;
    }
    return seen;
}

bool SerialPort::FlushInput() {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0) return false;
    FDecoder.Restart();
    return ::tcflush(fd, TCIFLUSH) == 0;
}

long SerialPort::Read(std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs) {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0 || LineError()) return -1;
    const Deadline deadline(timeoutMs);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r > 0) {
            const auto raw = static_cast<std::size_t>(r);
            got += FMarks ? FDecoder.Decode(buf + got, raw) : raw;
            if (FDecoder.Error()) return -1;
            continue;
        }
        if (r == 0) return -1;  // hung up
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;  // EIO: the device is gone

        const Ready ready = AwaitReady(fd, POLLIN, deadline, FAbort);
        if (ready == Ready::Failed) return -1;
        if (ready == Ready::TimeUp || ready == Ready::Aborted) break;
    }
    if (FHaveCounts && LineError()) return -1;
    return static_cast<long>(got);
}

long SerialPort::Write(const std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs) {
    const int fd = FFd.load(std::memory_order_relaxed);
    if (fd < 0 || LineError()) return -1;
    const Deadline deadline(timeoutMs);
    if (FToggleRts) SetModemLines(fd, TIOCM_RTS, true);
    std::size_t done = 0;
    bool failed = false;
    while (done < n) {
        const ssize_t w = ::write(fd, buf + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0 || errno != EAGAIN) {
            failed = true;
            break;
        }
        const Ready ready = AwaitReady(fd, POLLOUT, deadline, FAbort);
        if (ready == Ready::TimeUp || ready == Ready::Aborted) break;
        if (ready == Ready::Failed) {
            failed = true;
            break;
        }
    }
    if (FToggleRts) {
        ::tcdrain(fd);
        SetModemLines(fd, TIOCM_RTS, false);
    }
    return failed ? -1 : static_cast<long>(done);
}

}  // namespace zv::posix
