#pragma once
// Why a port would not open, told from the system's reason for the failed step and a
// look at the device: who may use it, and which program holds it.
#include <string>

class Tsiocom;

namespace zv::app {

// One CP1250 line saying what is wrong with `device` (a path in the file system's
// encoding), given the errno of the step of the port's Open that failed. Empty for 0: the
// failure was in a value of the settings, and the port's own message says so.
//   - no access: the group to join when the device's group may read and write it, else
//     who may use it and how to allow others;
//   - held: the programs that have it open (process id and command, from /proc), also
//     those that took no lock, when they can be seen.
std::string PortProblem(const std::string& device, int error);

// The same for the last Open of `port`, when it failed; empty when it did not.
std::string PortProblem(const Tsiocom& port);

}  // namespace zv::app
