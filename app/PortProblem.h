#pragma once
// Why a port would not open, told from the system's reason for the failed step.
#include <string>

namespace zv::app {

// One CP1250 line saying what is wrong with `device` (a path in the file system's
// encoding), given the errno of the step of the port's Open that failed. Empty for 0: the
// failure was in a value of the settings, and the port's own message says so.
std::string PortProblem(const std::string& device, int error);

}  // namespace zv::app
