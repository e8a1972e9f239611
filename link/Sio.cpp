// Tsiocom: the one serial port of the program, its line settings and time-outs, and the
// global Sio. Every operation holds FLock from start to end, failures included.
#include <cerrno>

#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "link/CharTime.h"
#include "link/PortLock.h"
#include "link/Tsigs.h"

namespace platform = zv::platform;

Tsiocom Sio;

Tsiocom::Tsiocom() = default;

Tsiocom::~Tsiocom() { Close(); }

bool Tsiocom::IsOpen() const { return FHandle.IsOpen(); }

Tsiocom::State Tsiocom::LinkState() const {
    std::lock_guard lock(FStateMutex);
    State state = FState;
    state.open = FHandle.IsOpen();
    return state;
}

bool Tsiocom::CloseIfGone() {
    zv::link::PortLock lock(FLock);
    if (!FHandle.HungUp()) return false;
    FHandle.Close();
    std::lock_guard stateLock(FStateMutex);
    FState.vanished = true;
    return true;
}

std::uint64_t Tsiocom::ReadTimeout(std::size_t bytes) const {
    return FTimeouts.readConstant + std::uint64_t{FTimeouts.readMultiplier} * bytes;
}

std::uint64_t Tsiocom::WriteTimeout(std::size_t bytes) const {
    return FTimeouts.writeConstant + std::uint64_t{FTimeouts.writeMultiplier} * bytes;
}

void Tsiocom::Open(const std::string& name, std::int32_t speed, std::int32_t parity, std::int32_t timeoutMs,
                   bool flowControl) {
    zv::link::PortLock lock(FLock);
    FHandle.Close();
    FOpenError = 0;
    {
        std::lock_guard stateLock(FStateMutex);
        FState = State{false, true, false, name, speed};
    }
    // A device path is in the file system's encoding, the messages in CP1250.
    if (!FHandle.Open(DeviceForPort(name))) {
        FOpenError = FHandle.OpenError();
        throw zv::Error(zv::msg::PortNelzeVybrat(zv::Utf8ToCp1250(name)));
    }
    // From here on a failure leaves the port closed (before the lock is given back).
    struct CloseOnFailure {
        Tsiocom& sio;
        bool done = false;
        ~CloseOnFailure() {
            if (!done) {
                sio.FHandle.Close();
                return;
            }
            std::lock_guard stateLock(sio.FStateMutex);
            sio.FState.failed = false;
        }
    } guard{*this};

    // Linux raises DTR and RTS on open; take them where the handshake wants them now.
    FHandle.SetFlowControl(flowControl);

    platform::LineSettings current;
    if (!FHandle.GetSettings(current)) {
        FOpenError = errno;
        throw zv::Error(zv::msg::NelzeZiskatNastaveni(zv::Utf8ToCp1250(name)));
    }
    FDCB = current;
    if (speed < 1 || parity < platform::kParityNone || parity > platform::kParityEven)
        throw zv::Error(zv::msg::NelzeNastavitParametry);
    FDCB = platform::BuildLineSettings(speed, parity, flowControl, current);
    if (!FHandle.SetSettings(FDCB)) {
        FOpenError = errno;
        throw zv::Error(zv::msg::NelzeNastavitParametry);
    }
    FHandle.RequestLowLatency();
    // Whatever came in before the port was set up is not a reply to anything of ours.
    FHandle.FlushInput();
    FHandle.ClearErrors();

    FTimeouts = zv::link::PortTimeouts(speed, parity != platform::kParityNone, timeoutMs, 500);
    guard.done = true;
}

void Tsiocom::Close() {
    zv::link::PortLock lock(FLock);
    FHandle.Close();
    std::lock_guard stateLock(FStateMutex);
    FState.failed = FState.vanished = false;
}

void Tsiocom::Reset() {
    zv::link::PortLock lock(FLock);
    if (!FHandle.IsOpen()) return;
    FHandle.ClearErrors();
    platform::LineSettings current;
    if (!FHandle.GetSettings(current)) throw zv::Error(zv::msg::GetCommStateFailed);
    FDCB = current;
    if (!FHandle.SetSettings(FDCB)) throw zv::Error(zv::msg::SetCommStateFailed);
}
