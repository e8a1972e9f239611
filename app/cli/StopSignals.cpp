// What both sides of StopSignals do alike once a signal is in.
#include "app/cli/StopSignals.h"

#include <cstdlib>

namespace zv::cli {

void StopSignals::Escalate(int received, Clock::time_point& endBy) {
    switch (received) {
    case 1:
        FRequested = true;
        FOnStop();
        break;
    case 2:
        FOnAbort();
        endBy = Clock::now() + kGrace;
        break;
    default:
        ExitNow();
    }
}

void StopSignals::ExitNow() {
    if (FBeforeExit) FBeforeExit();
    std::_Exit(1);
}

}  // namespace zv::cli
