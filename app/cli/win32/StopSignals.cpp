#include "app/cli/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "common/Error.h"

namespace zv::cli {

namespace {

// The console's handler runs on a thread the system starts for each event; it counts
// the event for the watcher.
std::atomic<HANDLE> gSignals{nullptr};
std::atomic<HANDLE> gQuit{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const HANDLE signals = gSignals.load();
    if (signals == nullptr) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ReleaseSemaphore(signals, 1, nullptr);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The console window closed, as SIGHUP on Linux; but Windows ends the program
        // as soon as this returns (or some seconds later): the stop and the abort at
        // once, and this handler waits for the program's own end while the system lets it.
        ReleaseSemaphore(signals, 2, nullptr);
        if (const HANDLE quit = gQuit.load())
            WaitForSingleObject(quit, static_cast<DWORD>(StopSignals::kGrace.count()));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void StopSignals::Block() {}

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> onAbort, std::function<void()> beforeExit)
    : FOnStop(std::move(onStop)), FOnAbort(std::move(onAbort)), FBeforeExit(std::move(beforeExit)) {
    FSignals = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    FQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (FSignals == nullptr || FQuit == nullptr) {
        if (FSignals != nullptr) CloseHandle(FSignals);
        if (FQuit != nullptr) CloseHandle(FQuit);
        throw zv::Error("SetConsoleCtrlHandler");
    }
    gQuit = FQuit;
    gSignals = FSignals;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    FThread = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    SetEvent(FQuit);
    FThread.join();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    gSignals = nullptr;
    gQuit = nullptr;
    CloseHandle(FSignals);
    CloseHandle(FQuit);
}

void StopSignals::Watch() {
    const HANDLE waits[] = {FSignals, FQuit};
    int received = 0;
    Clock::time_point endBy{};  // after the second event: the program's end
    for (;;) {
        DWORD timeout = INFINITE;
        if (received >= 2) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(endBy - Clock::now()).count();
            timeout = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, timeout);
        if (woken == WAIT_OBJECT_0 + 1 || woken == WAIT_FAILED) return;
        if (woken == WAIT_TIMEOUT) ExitNow();  // stuck, in a write to a reader that reads no more, say
        Escalate(++received, endBy);
    }
}

}  // namespace zv::cli
