/*
 * Starts the front waiting line on an idle worker, but empties the queue instead once the worker
 * holds an error.
 */
#include "app/PendingLines.h"

#include "engine/Prikazy.h"

namespace zv::app {

bool StartNextLine(TPrikaz& worker, TPendingLines& pending) {
    if (pending.empty() || worker.FBusy) return false;
    if (!worker.FError.empty()) {
        pending.clear();
        return false;
    }
    worker.StartLine(pending.front());
    pending.pop_front();
    return true;
}

}  // namespace zv::app
