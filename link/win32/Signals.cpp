// Waitable primitives on Win32: an unnamed auto-reset event and an unnamed mutex, whose
// ownership rules (recursion, an abandoned mutex handed to the next waiter) are the
// system's own.
#include <windows.h>

#include <atomic>

#include "common/Error.h"
#include "common/Messages.h"
#include "link/SignalTesting.h"
#include "link/Tsigs.h"

namespace {
std::atomic<bool> gFailCreation{false};
}  // namespace

namespace zv::link {
void FailSignalCreation(bool fail) { gFailCreation.store(fail); }
}  // namespace zv::link

// The object as created, unchecked: a failed creation leaves none, and the wait on it
// fails as on any invalid handle.
struct TSignal::Handle {
    explicit Handle(HANDLE object) : FObject(object) {}
    ~Handle() {
        if (FObject != nullptr) CloseHandle(FObject);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE FObject;
};

namespace {

template <class Create>
std::unique_ptr<TSignal::Handle> Make(Create create) {
    return std::make_unique<TSignal::Handle>(gFailCreation.load() ? nullptr : create());
}

}  // namespace

TSignal::TSignal(std::unique_ptr<Handle> handle) : FHandle(std::move(handle)) {}
TSignal::~TSignal() = default;

bool TSignal::WaitFor(std::int32_t timeoutMs) {
    const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    switch (FHandle ? WaitForSingleObject(FHandle->FObject, ms) : WAIT_FAILED) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its owner thread ended holding it: ours now
        return true;
    case WAIT_TIMEOUT:
        return false;
    default:
        throw zv::Error(zv::msg::WaitForFailed);
    }
}

TSAutoEvent::TSAutoEvent() : TSignal(Make([] { return CreateEventA(nullptr, FALSE, FALSE, nullptr); })) {}

void TSAutoEvent::Set() { SetEvent(FHandle->FObject); }

void TSAutoEvent::Reset() { ResetEvent(FHandle->FObject); }

TSMutex::TSMutex() : TSignal(Make([] { return CreateMutexA(nullptr, FALSE, nullptr); })) {}

void TSMutex::Release() { ReleaseMutex(FHandle->FObject); }
