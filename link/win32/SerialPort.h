#pragma once
// The small platform layer beneath Tsiocom on Windows, with the interface of link/posix/:
// the line settings of a COM port (its DCB), exclusive open, reads and writes with total
// time-outs through the port's own COMMTIMEOUTS, the line-error state, and an abort of a
// wait. This and SerialPort.cpp are the only places with the Win32 communication calls;
// <windows.h> stays out of this header, so that it reaches no other file of the program.
// Failures set errno to the nearest POSIX value, as the calls of the POSIX layer do.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::win32 {

// The DCB, member by member, in a type of our own. The flag members are the DCB's bit
// fields; the control modes have the values of DTR_CONTROL_* and RTS_CONTROL_*.
struct LineSettings {
    std::uint32_t baudRate = 0;
    bool binary = false;       // fBinary
    bool parityCheck = false;  // fParity
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    std::uint8_t dtrControl = 0;
    bool dsrSensitivity = false;
    bool txContinueOnXoff = false;
    bool outX = false;
    bool inX = false;
    bool errorReplace = false;  // fErrorChar
    bool discardNull = false;   // fNull
    std::uint8_t rtsControl = 0;
    bool abortOnError = false;
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    std::uint8_t byteSize = 0;
    std::uint8_t parity = 0;  // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    std::uint8_t stopBits = 0;
    char xonChar = 0;
    char xoffChar = 0;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;
};

enum : std::uint8_t { kDtrDisable = 0, kDtrEnable = 1, kDtrHandshake = 2 };
enum : std::uint8_t { kRtsDisable = 0, kRtsEnable = 1, kRtsHandshake = 2, kRtsToggle = 3 };

// Parity argument of Open: 0 none, 1 odd, 2 even (NOPARITY, ODDPARITY, EVENPARITY).
enum : std::int32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };

// The settings Open applies: `current` with the speed, 8 data bits, 1 stop bit, the
// parity (checked when there is one), binary mode, no XON/XOFF, no replacement of bad
// bytes or dropping of zero bytes, reads and writes stopped by a line error until it is
// cleared, and the modem lines as the Linux layer leaves them: with flow control, output
// waits for CTS, RTS is the handshake's and DTR is raised; without, DTR is dropped and
// RTS raised only while sending. No DSR flow control, whatever the port had. Pure; the
// caller refuses speeds below 1 and parities outside 0..2 before it gets here.
LineSettings BuildLineSettings(std::int32_t speed, std::int32_t parity, bool flowControl, const LineSettings& current);

// Speed in bits per second and parity (0 none, 1 odd, 2 even) that settings stand for.
std::int32_t SpeedOf(const LineSettings& s);
std::int32_t ParityOf(const LineSettings& s);

// Total time-outs of reads and writes: a constant plus a time per byte asked for, in
// milliseconds, as in COMMTIMEOUTS. No interval time-out.
struct Timeouts {
    std::uint32_t readMultiplier = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t writeMultiplier = 0;
    std::uint32_t writeConstant = 0;
};

// One open COM port. Not safe to use from two threads at once: Tsiocom's lock guards it.
// IsOpen and the abort alone may be used from any thread.
class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device (\\.\COMn) for reading and writing, shared with nobody, with
    // queues of 2048 bytes each way. False when it cannot be opened; nothing stays open
    // then, and OpenError says why.
    bool Open(const std::string& device);
    // errno of the last failed Open: ENOENT for no such port, EBUSY for one another
    // program has open (Windows says "access denied" then), ENOMEM, ...
    int OpenError() const { return FOpenError; }
    bool IsOpen() const { return FHandle.load(std::memory_order_acquire) != nullptr; }
    // Whether the device went away under the open handle (an adapter pulled, the far
    // side of a pseudo-terminal closed under Wine): the port refuses its error state.
    // Does not wait; a line error it clears on the way is kept for ClearErrors.
    bool HungUp() const;
    // Lets what was written leave the port first (unless CTS holds it back), then closes
    // it. Nothing happens when it is not open.
    void Close();

    bool GetSettings(LineSettings& out) const;
    // Applies settings and reads them back: a speed, byte size or parity that the driver
    // did not take fails (errno EINVAL), as one it refused. Where the driver refuses to
    // toggle RTS itself, RTS is raised by hand around each write.
    bool SetSettings(const LineSettings& in);

    // On Windows the DCB carries the modem lines; this only notes the handshake, for
    // Close.
    void SetFlowControl(bool on) { FFlowControl = on; }
    // The latency is the driver's setting on Windows (README); nothing to ask here.
    void RequestLowLatency() {}

    // Clears the line-error state (framing, parity, overrun, break), which stops reads
    // and writes while it is set; true when there was an error.
    bool ClearErrors();
    // Throws away what has been received and not yet read.
    bool FlushInput();

    // Reads up to n bytes within timeoutMs (UINT64_MAX: no limit). Returns the count
    // read, fewer than n when the time ran out or the wait was aborted, or -1 when the
    // read failed (device gone, line error).
    long Read(std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs);
    // Writes n bytes within timeoutMs. Returns the count written, fewer when the time ran
    // out or the wait was aborted, or -1 when the write failed.
    long Write(const std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs);

    // Ends the wait of a Read or Write under way at once, and every later one, until
    // ClearAbort; what has come in by then is still taken. Any thread may call these;
    // the open port does not matter to them.
    void Abort();
    void ClearAbort();
    bool Aborted() const { return FAborted.load(std::memory_order_acquire); }

private:
    // The total time-outs of the next read and write in the port's COMMTIMEOUTS (no
    // interval, no multiplier: each request gives its whole time), set only when they
    // differ from those in force.
    bool ApplyTimeouts(std::uint32_t readTotal, std::uint32_t writeTotal);

    std::atomic<void*> FHandle{nullptr};  // the port's HANDLE, or none
    int FOpenError = 0;
    bool FFlowControl = false;
    bool FToggleRts = false;  // raise RTS by hand around each write
    // The read and write totals in force; none known after Open.
    bool FHaveTimeouts = false;
    std::uint32_t FTimeouts[2] = {};
    // Line errors that HungUp cleared from the port and ClearErrors has not yet told.
    mutable bool FErrorSeen = false;
    void* FIoEvent = nullptr;     // ends each overlapped request
    void* FAbortEvent = nullptr;  // set while aborted, for the waits
    std::atomic<bool> FAborted{false};
};

}  // namespace zv::win32
