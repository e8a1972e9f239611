#pragma once
// The script lines waiting for the worker, and the rule both front ends start them by.
#include <deque>
#include <string>

class TPrikaz;

// Script lines waiting to be started, in insertion order.
using TPendingLines = std::deque<std::string>;

namespace zv::app {

// Starts the next waiting line once the worker is idle. After a job that failed, the
// rest is dropped instead: a later line may rely on what the failed one should have done.
// True when a line was started.
bool StartNextLine(TPrikaz& worker, TPendingLines& pending);

}  // namespace zv::app
