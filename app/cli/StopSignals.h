#pragma once
// SIGINT, SIGTERM and SIGHUP for the batch front end. They are blocked in every thread and
// taken from a signalfd by a watcher thread, so that nothing runs in signal context. The
// first asks the running job to stop; a second ends the program at once.
#include <atomic>
#include <functional>
#include <thread>

#include "common/FileDescriptor.h"

namespace zv::cli {

class StopSignals {
public:
    // Call before any thread starts, so that every thread inherits the blocked mask.
    static void Block();

    // `onStop` runs on the watcher's thread at the first signal, `beforeExit` there at the
    // second, just before the program ends.
    explicit StopSignals(std::function<void()> onStop, std::function<void()> beforeExit = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const { return FRequested.load(); }

private:
    void Watch();

    std::function<void()> FOnStop;
    std::function<void()> FBeforeExit;
    std::atomic<bool> FRequested{false};
    zv::FileDescriptor FSignals;
    zv::FileDescriptor FQuit;  // an eventfd: ends the watcher
    std::thread FThread;       // last: started after every member exists
};

}  // namespace zv::cli
