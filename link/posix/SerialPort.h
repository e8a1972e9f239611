#pragma once
// The small platform layer beneath Tsiocom: the line settings of a serial device,
// exclusive open, reads and writes with total time-outs over poll(), and the line-error
// state. This and SerialPort.cpp / Termios2.cpp are the only places that talk ioctl().
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/FileDescriptor.h"

namespace zv::posix {

// The kernel's termios2 record, field by field, in a type of our own: the kernel header
// that defines termios2 cannot share a source file with the C library's <termios.h>.
// The flag bits have the values of <termios.h> (PARENB, CRTSCTS, INPCK, ...).
struct LineSettings {
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    std::uint8_t line = 0;
    std::uint8_t cc[32] = {};  // the kernel's c_cc, of its own length (19 on most machines)
    std::uint32_t ispeed = 0;
    std::uint32_t ospeed = 0;
};

// Parity argument of Open: 0 none, 1 odd, 2 even.
enum : std::int32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };

// The settings Open applies: `current` with the speed (any value, through BOTHER), 8 data
// bits, 1 stop bit, the parity with input parity checking and marking, raw input and
// output, no XON/XOFF, CREAD|CLOCAL, and CRTSCTS when flow control is on. Pure. The
// caller refuses speeds below 1 and parities outside 0..2 before it gets here.
LineSettings BuildLineSettings(std::int32_t speed, std::int32_t parity, bool flowControl, const LineSettings& current);

// Speed in bits per second and parity (0 none, 1 odd, 2 even) that settings stand for.
std::int32_t SpeedOf(const LineSettings& s);
std::int32_t ParityOf(const LineSettings& s);

// TCGETS2 / TCSETS2 on a descriptor. False on failure.
bool ReadLineSettings(int fd, LineSettings& out);
bool WriteLineSettings(int fd, const LineSettings& in);

// Total time-outs of reads and writes: a constant plus a time per byte asked for, in
// milliseconds, unsigned like the ones of the port driver. No interval time-out.
struct Timeouts {
    std::uint32_t readMultiplier = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t writeMultiplier = 0;
    std::uint32_t writeConstant = 0;
};

// Undoes the marks that PARMRK puts into the input: 0xFF 0xFF is a data byte 0xFF,
// 0xFF 0x00 x is a byte received with a parity or framing error (or a break).
class ParityMarkDecoder {
public:
    // Decodes n raw bytes in place; returns the number of data bytes now at the front of
    // buf. Sets the error flag when a marked byte was seen. A mark cut at the end of buf is
    // finished by the next call.
    std::size_t Decode(std::uint8_t* buf, std::size_t n);
    bool Error() const { return FError; }
    void ClearError() { FError = false; }
    void Restart() { FState = 0; }

private:
    int FState = 0;  // 0: plain, 1: after 0xFF, 2: after 0xFF 0x00
    bool FError = false;
};

// What wakes the port's waits from another thread: a flag, and an eventfd that poll()
// watches beside the device. Set stays in force until Clear, so that every later wait
// ends at once too. Clear only while no wait runs: a Set that crosses it may be lost.
class AbortEvent {
public:
    // Without an eventfd (the system refused one) a Set is still seen by the next wait.
    AbortEvent();
    void Set();
    void Clear();
    bool IsSet() const { return FSet.load(std::memory_order_acquire); }
    // For poll(); -1 when there is none, which poll() passes over.
    int Fd() const { return FEvent.Get(); }
    // Empties the eventfd of a Set that a Clear took back.
    void Drain() const;

private:
    std::atomic<bool> FSet{false};
    FileDescriptor FEvent;
};

// One open serial device. Not safe to use from two threads at once: Tsiocom's lock
// guards it. IsOpen and the abort alone may be used from any thread.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device for reading and writing, non-blocking, and takes it for this
    // program alone (TIOCEXCL and flock). False when it cannot be opened, is no character
    // device (a folder, a file, a FIFO: refused before it is opened) or is held by another
    // program; nothing stays open then, and OpenError says why.
    bool Open(const std::string& device);
    // The errno of the last failed Open: that of open() (ENOENT, EACCES, EBUSY for a
    // device in exclusive mode, ...), ENOTTY for what is no character device, or
    // EWOULDBLOCK when another program holds its lock.
    int OpenError() const { return FOpenError; }
    bool IsOpen() const { return FFd.load(std::memory_order_acquire) >= 0; }
    // Whether the device went away under the open descriptor (an adapter pulled, the far
    // side of a pseudo-terminal closed): the kernel hung it up, and it cannot come back
    // through this descriptor. Does not wait.
    bool HungUp() const;
    // Gives the device back: the settings it had when it was opened, exclusive mode
    // off, descriptor closed. Nothing happens when it is not open.
    void Close();

    bool GetSettings(LineSettings& out) const;
    // Applies settings; the parity marks are undone on reading when they ask for them.
    bool SetSettings(const LineSettings& in);

    // Modem lines for the handshake: on, DTR raised and RTS left to CRTSCTS; off, DTR
    // and RTS dropped, RTS raised only while sending (the driver's RS-485 mode where it
    // has one, else by hand around each write). A device without modem lines is left
    // alone.
    void SetFlowControl(bool on);
    // Asks the driver for low latency; a driver without it is left as it is.
    void RequestLowLatency();

    // Clears the line-error state (framing, parity, overrun, break); true when an error
    // had been seen since the last clear. Reads and writes fail while it is set.
    bool ClearErrors();
    // Throws away what has been received and not yet read.
    bool FlushInput();

    // Reads up to n bytes within timeoutMs (UINT64_MAX: no limit). Returns the count
    // read, fewer than n when the time ran out or the wait was aborted, or -1 when the
    // read failed (device gone, line error).
    long Read(std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs);
    // Writes n bytes, going on until all are out, timeoutMs has passed or the wait is
    // aborted. Returns the count written, or -1 when the write failed.
    long Write(const std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs);

    // Ends the wait of a Read or Write under way at once, and every later one, until
    // ClearAbort; what is there to read or room to write is still taken. Any thread may
    // call these; the open device does not matter to them.
    void Abort() { FAbort.Set(); }
    void ClearAbort() { FAbort.Clear(); }
    bool Aborted() const { return FAbort.IsSet(); }

private:
    struct Counts {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
        bool operator==(const Counts&) const = default;
    };
    // The driver's line-error counts (TIOCGICOUNT); false when it keeps none.
    static bool ReadCounts(int fd, Counts& out);
    bool LineError() const;

    std::atomic<int> FFd{-1};
    int FOpenError = 0;
    bool FHaveOriginal = false;
    LineSettings FOriginal{};
    bool FMarks = false;  // PARMRK on: decode the input
    ParityMarkDecoder FDecoder;
    bool FHaveCounts = false;  // the driver counts line errors (TIOCGICOUNT)
    Counts FBaseline{};
    bool FModemLines = false;   // the device has DTR/RTS
    bool FToggleRts = false;    // raise RTS by hand around each write
    bool FFlowControl = false;  // CTS/RTS handshake on
    bool FHaveRs485 = false;    // the driver's RS-485 settings as found at open
    bool FChangedRs485 = false;
    unsigned char FRs485[32] = {};  // struct serial_rs485, kept opaque here
    AbortEvent FAbort;
};

}  // namespace zv::posix
