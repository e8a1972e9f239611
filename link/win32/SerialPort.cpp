// COM port on Windows: exclusive open, the DCB, and overlapped reads and writes whose
// total time-outs the port applies itself, waited for beside an abort event.
#include "link/win32/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/win32/SystemError.h"

namespace zv::win32 {

static_assert(kDtrDisable == DTR_CONTROL_DISABLE && kDtrEnable == DTR_CONTROL_ENABLE &&
              kDtrHandshake == DTR_CONTROL_HANDSHAKE);
static_assert(kRtsDisable == RTS_CONTROL_DISABLE && kRtsEnable == RTS_CONTROL_ENABLE &&
              kRtsHandshake == RTS_CONTROL_HANDSHAKE && kRtsToggle == RTS_CONTROL_TOGGLE);
static_assert(kParityNone == NOPARITY && kParityOdd == ODDPARITY && kParityEven == EVENPARITY);

namespace {

constexpr DWORD kQueue = 2048;

HANDLE Port(void* h) { return static_cast<HANDLE>(h); }

LineSettings FromDcb(const DCB& d) {
    LineSettings s;
    s.baudRate = d.BaudRate;
    s.binary = d.fBinary;
    s.parityCheck = d.fParity;
    s.outxCtsFlow = d.fOutxCtsFlow;
    s.outxDsrFlow = d.fOutxDsrFlow;
    s.dtrControl = static_cast<std::uint8_t>(d.fDtrControl);
    s.dsrSensitivity = d.fDsrSensitivity;
    s.txContinueOnXoff = d.fTXContinueOnXoff;
    s.outX = d.fOutX;
    s.inX = d.fInX;
    s.errorReplace = d.fErrorChar;
    s.discardNull = d.fNull;
    s.rtsControl = static_cast<std::uint8_t>(d.fRtsControl);
    s.abortOnError = d.fAbortOnError;
    s.xonLim = d.XonLim;
    s.xoffLim = d.XoffLim;
    s.byteSize = d.ByteSize;
    s.parity = d.Parity;
    s.stopBits = d.StopBits;
    s.xonChar = d.XonChar;
    s.xoffChar = d.XoffChar;
    s.errorChar = d.ErrorChar;
    s.eofChar = d.EofChar;
    s.evtChar = d.EvtChar;
    return s;
}

DCB ToDcb(const LineSettings& s) {
    DCB d{};
    d.DCBlength = sizeof d;
    d.BaudRate = s.baudRate;
    d.fBinary = s.binary;
    d.fParity = s.parityCheck;
    d.fOutxCtsFlow = s.outxCtsFlow;
    d.fOutxDsrFlow = s.outxDsrFlow;
    d.fDtrControl = s.dtrControl;
    d.fDsrSensitivity = s.dsrSensitivity;
    d.fTXContinueOnXoff = s.txContinueOnXoff;
    d.fOutX = s.outX;
    d.fInX = s.inX;
    d.fErrorChar = s.errorReplace;
    d.fNull = s.discardNull;
    d.fRtsControl = s.rtsControl;
    d.fAbortOnError = s.abortOnError;
    d.XonLim = s.xonLim;
    d.XoffLim = s.xoffLim;
    d.ByteSize = s.byteSize;
    d.Parity = s.parity;
    d.StopBits = s.stopBits;
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    d.ErrorChar = s.errorChar;
    d.EofChar = s.eofChar;
    d.EvtChar = s.evtChar;
    return d;
}

// errno for a call on the port that it did not take: an open handle that takes no comm
// call (a file, a device of another kind) is no port, as ENOTTY says on POSIX.
int PortErrno(DWORD error) {
    const int e = ErrnoOf(error);
    return e == EBADF ? ENOTTY : e;
}

// A total time-out in whole milliseconds as COMMTIMEOUTS holds it; 0 stands for none
// there, so no limit gives 0.
DWORD TotalMs(std::uint64_t ms) { return ms >= MAXDWORD ? 0 : static_cast<DWORD>(ms); }

}  // namespace

LineSettings BuildLineSettings(std::int32_t speed, std::int32_t parity, bool flowControl, const LineSettings& current) {
    LineSettings s = current;
    s.baudRate = static_cast<std::uint32_t>(speed);
    s.byteSize = 8;
    s.parity = static_cast<std::uint8_t>(parity);
    s.stopBits = ONESTOPBIT;
    s.binary = true;
    s.parityCheck = parity != kParityNone;
    s.dsrSensitivity = false;
    // A DSR handshake left on by another program would hold every write back.
    s.outxDsrFlow = false;
    s.outX = s.inX = false;
    s.errorReplace = s.discardNull = false;
    s.abortOnError = true;
    s.outxCtsFlow = flowControl;
    s.rtsControl = flowControl ? kRtsHandshake : kRtsToggle;
    s.dtrControl = flowControl ? kDtrEnable : kDtrDisable;
    return s;
}

std::int32_t SpeedOf(const LineSettings& s) { return static_cast<std::int32_t>(s.baudRate); }

std::int32_t ParityOf(const LineSettings& s) { return s.parity; }

SerialPort::SerialPort()
    : FIoEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), FAbortEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SerialPort::~SerialPort() {
    Close();
    if (FIoEvent != nullptr) CloseHandle(FIoEvent);
    if (FAbortEvent != nullptr) CloseHandle(FAbortEvent);
}

bool SerialPort::Open(const std::string& device) {
    Close();
    FOpenError = 0;
    if (FIoEvent == nullptr || FAbortEvent == nullptr) {
        FOpenError = ENOMEM;
        return false;
    }
    const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A port that another program has open is refused as "access denied".
        FOpenError = error == ERROR_ACCESS_DENIED ? EBUSY : ErrnoOf(error);
        return false;
    }
    if (!SetupComm(port, kQueue, kQueue)) {
        FOpenError = PortErrno(GetLastError());
        CloseHandle(port);
        return false;
    }
    FHaveTimeouts = false;
    FErrorSeen = false;
    FToggleRts = false;
    FFlowControl = false;
    FHandle.store(port, std::memory_order_release);
    return true;
}

void SerialPort::Close() {
    const HANDLE port = Port(FHandle.exchange(nullptr, std::memory_order_acq_rel));
    if (port == nullptr) return;
    // What was written last (a command that switches the far end to another speed, say)
    // must leave at the speed it was written for, before the next Open sets another.
    // Output held up by CTS does not end by itself: it is not waited for.
    DWORD lines = 0;
    if (!FFlowControl || (GetCommModemStatus(port, &lines) && (lines & MS_CTS_ON))) FlushFileBuffers(port);
    if (FToggleRts) EscapeCommFunction(port, CLRRTS);
    CloseHandle(port);
}

bool SerialPort::GetSettings(LineSettings& out) const {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    DCB d{};
    d.DCBlength = sizeof d;
    if (port == nullptr || !GetCommState(port, &d)) {
        errno = port == nullptr ? EBADF : PortErrno(GetLastError());
        return false;
    }
    out = FromDcb(d);
    return true;
}

bool SerialPort::SetSettings(const LineSettings& in) {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    if (port == nullptr) {
        errno = EBADF;
        return false;
    }
    DCB wanted = ToDcb(in);
    if (in.rtsControl != kRtsDisable) FToggleRts = false;
    if (!SetCommState(port, &wanted)) {
        // Many USB adapters' drivers refuse RTS_CONTROL_TOGGLE; RTS then goes by hand.
        if (in.rtsControl != kRtsToggle) {
            SetErrnoFromLastError();
            return false;
        }
        wanted.fRtsControl = RTS_CONTROL_DISABLE;
        if (!SetCommState(port, &wanted)) {
            SetErrnoFromLastError();
            return false;
        }
        FToggleRts = true;
    }
    // A driver may take a speed it cannot make and keep another (Wine keeps 38400 for
    // any speed outside its list): the line would run at a speed nobody asked for.
    DCB now{};
    now.DCBlength = sizeof now;
    if (!GetCommState(port, &now)) {
        SetErrnoFromLastError();
        return false;
    }
    if (now.BaudRate != wanted.BaudRate || now.ByteSize != wanted.ByteSize || now.Parity != wanted.Parity) {
        errno = EINVAL;
        return false;
    }
    return true;
}

namespace {

constexpr DWORD kLineErrors = CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER | CE_BREAK;

}  // namespace

bool SerialPort::HungUp() const {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    if (port == nullptr) return false;
    // Windows has no hang-up to ask for; a port whose device is gone fails every comm
    // call (ERROR_ACCESS_DENIED or ERROR_BAD_COMMAND for a pulled adapter, ERROR_NOT_READY
    // under Wine), and this one is the only one that waits for nothing.
    DWORD errors = 0;
    if (!ClearCommError(port, &errors, nullptr)) return true;
    if ((errors & kLineErrors) != 0) FErrorSeen = true;
    return false;
}

bool SerialPort::ClearErrors() {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    const bool seen = std::exchange(FErrorSeen, false);
    DWORD errors = 0;
    if (port == nullptr || !ClearCommError(port, &errors, nullptr)) return seen;
    return seen || (errors & kLineErrors) != 0;
}

bool SerialPort::FlushInput() {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    return port != nullptr && PurgeComm(port, PURGE_RXCLEAR);
}

bool SerialPort::ApplyTimeouts(std::uint32_t readTotal, std::uint32_t writeTotal) {
    if (FHaveTimeouts && FTimeouts[0] == readTotal && FTimeouts[1] == writeTotal) return true;
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = readTotal;
    t.WriteTotalTimeoutConstant = writeTotal;
    FHaveTimeouts = SetCommTimeouts(Port(FHandle.load(std::memory_order_relaxed)), &t) != 0;
    FTimeouts[0] = readTotal;
    FTimeouts[1] = writeTotal;
    return FHaveTimeouts;
}

namespace {

// Waits for an overlapped request to end, or the abort, which takes it back. The request
// has ended when this returns, whatever the way: its buffer and OVERLAPPED are free.
// The count moved, or -1 when the request failed.
long Finish(HANDLE port, OVERLAPPED& request, BOOL started, HANDLE abortEvent, const std::atomic<bool>& aborted) {
    DWORD done = 0;
    if (!started) {
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        const HANDLE waits[] = {request.hEvent, abortEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(port, &request);
    }
    if (GetOverlappedResult(port, &request, &done, TRUE)) return static_cast<long>(done);
    switch (GetLastError()) {
    case ERROR_TIMEOUT:  // Wine's way of saying that the time ran out with nothing read
        return static_cast<long>(done);
    case ERROR_OPERATION_ABORTED:  // our abort, or a line error that stops the port
        return aborted.load(std::memory_order_acquire) ? static_cast<long>(done) : -1;
    default:  // ERROR_BROKEN_PIPE, ERROR_NOT_READY, ...: the device is gone
        return -1;
    }
}

}  // namespace

long SerialPort::Read(std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs) {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    if (port == nullptr) return -1;
    if (n == 0) return 0;
    // No time at all would be no limit: 1 ms takes what is there. (The interval of
    // MAXDWORD meant for that leaves an overlapped read waiting for ever under Wine.)
    if (!ApplyTimeouts(timeoutMs == 0 ? 1 : TotalMs(timeoutMs), FHaveTimeouts ? FTimeouts[1] : 0)) return -1;
    OVERLAPPED request{};
    request.hEvent = FIoEvent;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
    return Finish(port, request, ReadFile(port, buf, want, nullptr, &request), FAbortEvent, FAborted);
}

long SerialPort::Write(const std::uint8_t* buf, std::size_t n, std::uint64_t timeoutMs) {
    const HANDLE port = Port(FHandle.load(std::memory_order_relaxed));
    if (port == nullptr) return -1;
    if (n == 0) return 0;
    if (!ApplyTimeouts(FHaveTimeouts ? FTimeouts[0] : 0, timeoutMs == 0 ? 1 : TotalMs(timeoutMs))) return -1;
    if (FToggleRts) EscapeCommFunction(port, SETRTS);
    OVERLAPPED request{};
    request.hEvent = FIoEvent;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
    const long done = Finish(port, request, WriteFile(port, buf, want, nullptr, &request), FAbortEvent, FAborted);
    if (FToggleRts) {
        FlushFileBuffers(port);
        EscapeCommFunction(port, CLRRTS);
    }
    return done;
}

void SerialPort::Abort() {
    FAborted.store(true, std::memory_order_release);
    if (FAbortEvent != nullptr) SetEvent(FAbortEvent);
}

void SerialPort::ClearAbort() {
    FAborted.store(false, std::memory_order_release);
    if (FAbortEvent != nullptr) ResetEvent(FAbortEvent);
}

}  // namespace zv::win32
