#pragma once
// SIGINT, SIGTERM and SIGHUP for the batch front end; on Windows Ctrl+C, Ctrl+Break and
// the console's closing. A watcher thread takes them (on Linux they are blocked in every
// thread and read from a signalfd), so that nothing runs in signal context. The first
// asks the running job to stop; the second stops it at once and gives the port back,
// and the program ends as after any stop; a third, or a program that has not ended a
// second after the second, ends it there. posix/ and win32/ each give it.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#if !defined(_WIN32)
#include "common/FileDescriptor.h"
#endif

namespace zv::cli {

class StopSignals {
public:
    // Call before any thread starts, so that every thread inherits the blocked mask
    // (nothing to do on Windows).
    static void Block();

    // How long the program has to end by itself after the second signal.
    static constexpr std::chrono::milliseconds kGrace{1000};

    // On the watcher's thread: `onStop` at the first signal, `onAbort` at the second (it
    // ends the job at once and releases the port), `beforeExit` just before the watcher
    // ends the program itself, with status 1.
    StopSignals(std::function<void()> onStop, std::function<void()> onAbort, std::function<void()> beforeExit = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const { return FRequested.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void Watch();
    // The `received`th signal: the first asks for a stop, the second aborts and sets
    // `endBy`, the time the program has to end by itself; a third ends it.
    void Escalate(int received, Clock::time_point& endBy);
    [[noreturn]] void ExitNow();

    std::function<void()> FOnStop;
    std::function<void()> FOnAbort;
    std::function<void()> FBeforeExit;
    std::atomic<bool> FRequested{false};
#if defined(_WIN32)
    void* FSignals = nullptr;  // a semaphore: one count for each console event
    void* FQuit = nullptr;     // an event: ends the watcher
#else
    zv::FileDescriptor FSignals;
    zv::FileDescriptor FQuit;  // an eventfd: ends the watcher
#endif
    std::thread FThread;  // last: started after every member exists
};

}  // namespace zv::cli
