#pragma once
// The serial link: waitable primitives and the one serial port object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/Platform.h"

namespace zv::link {
class Trace;
}
namespace zv::pbt {
enum class Refusal : std::uint8_t;
}

// A waitable handle. The handle is owned; a primitive whose creation failed holds none,
// and its first WaitFor raises "WaitFor TSignal failed.".
class TSignal {
public:
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    // Timeout in milliseconds; -1 waits for ever. True when signalled / acquired
    // (an abandoned mutex included), false on time-out.
    bool WaitFor(std::int32_t timeoutMs);

    struct Handle;  // the platform object behind the handle

protected:
    explicit TSignal(std::unique_ptr<Handle> handle);
    ~TSignal();
    std::unique_ptr<Handle> FHandle;
};

// Auto-reset event, created non-signalled.
class TSAutoEvent : public TSignal {
public:
    TSAutoEvent();
    void Set();
    void Reset();
};

// Recursive mutex, created not owned. An owner thread that ends while owning it hands
// it to the next waiter.
class TSMutex : public TSignal {
public:
    TSMutex();
    void Release();
};

// The one COM port of the system and its line settings.
class Tsiocom {
public:
    Tsiocom();
    ~Tsiocom();
    Tsiocom(const Tsiocom&) = delete;
    Tsiocom& operator=(const Tsiocom&) = delete;

    // Raises the messages of the port's failure table; FLock is free after every failure.
    // LastOpenError then tells the system's reason, for a diagnosis of the device.
    void Open(const std::string& name, std::int32_t speed, std::int32_t parity, std::int32_t timeoutMs,
              bool flowControl);
    void Close();
    void Reset();

    // Sends one frame (length 1: SC, 6: SD1, 7..255: SD2; the caller fills DA, SA, FC and
    // data at their frame offsets) and, with a reply buffer of at least 261 bytes, reads
    // and validates one reply frame into it; the request's own echo on a line that hears
    // itself is passed over and is no reply. `sent`, when given, is called once the frame
    // has been written and before the reply is awaited: work that should not hold the
    // request back goes there. It must not raise.
    bool Transact(const std::uint8_t* frame, std::int32_t length, std::uint8_t* reply, std::int32_t replyTimeoutMs,
                  const std::function<void()>& sent = {});

    // Ends the exchange under way at once, as one that got no reply, and every later one
    // before it sends anything, until ClearAbort. Any thread may call these; an abort
    // outlives Close and Open.
    void Abort() { FHandle.Abort(); }
    void ClearAbort() { FHandle.ClearAbort(); }
    bool Aborted() const { return FHandle.Aborted(); }

    // The wire trace, or none (nullptr): told of every frame written and every byte read.
    // Waits for an exchange under way; the trace must outlive its use.
    void SetTrace(zv::link::Trace* trace);
    // The reply frame the last Transact returned is no reply to its request: the trace,
    // when there is one, shows why.
    void Refused(zv::pbt::Refusal why);

    bool IsOpen() const;
    // Closes the port when its device went away under it (an adapter pulled: a hang-up
    // or I/O error), as it cannot come back through the old descriptor; true when it did.
    bool CloseIfGone();

    // What the front ends show of the link: the port as last given to Open, its speed,
    // and why it is closed. Does not wait for a running exchange.
    struct State {
        bool open = false;
        bool failed = false;    // the last Open failed
        bool vanished = false;  // closed by CloseIfGone
        std::string name;       // as given to the last Open
        std::int32_t speed = 0;
    };
    State LinkState() const;

    // The errno of the step that made the last Open fail: opening the device (ENOENT,
    // EACCES, EBUSY; EWOULDBLOCK when another program holds its lock) or reading and
    // setting its line (ENOTTY for a file that is no terminal). 0 when the last Open
    // succeeded or failed on a value of its own (a speed or parity out of range).
    int LastOpenError() const { return FOpenError.load(std::memory_order_relaxed); }

    // Valid reply frames accepted by Transact since it was last set to zero (an echo of
    // the request is not one).
    std::atomic<std::uint32_t> FReplyCount{0};

private:
    // Transact from the write on, FLock held; the variant with a trace and the one
    // without, so that no exchange pays for the trace but the one test of FTrace.
    template <bool kTraced>
    bool TransactLocked(const std::uint8_t* out, std::size_t outLength, std::uint8_t* reply,
                        const std::function<void()>& sent, zv::link::Trace* trace);

    std::uint64_t ReadTimeout(std::size_t bytes) const;
    std::uint64_t WriteTimeout(std::size_t bytes) const;

    zv::platform::SerialPort FHandle;    // the open device, or none
    zv::platform::LineSettings FDCB{};   // line settings as last read and changed by Open
    zv::platform::Timeouts FTimeouts{};  // the time-outs in force
    std::atomic<int> FOpenError{0};      // see LastOpenError
    mutable std::mutex FStateMutex;      // guards FState, apart from FLock so that it is never waited for long
    State FState;
    std::atomic<zv::link::Trace*> FTrace{nullptr};
    TSMutex FLock;

    friend struct TsiocomProbe;  // tests: the lock and the time-outs in force
};

// The serial port object of the program.
extern Tsiocom Sio;

// The device that a port name opens on this machine: "COMn" opens $ZAVLO384_COMn when
// it is set, else /dev/ttyS<n-1>; any other name (one beginning with "/", say
// /dev/serial/by-id/...) is taken as a path.
std::string DeviceForPort(const std::string& name);
