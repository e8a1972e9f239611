#pragma once
// The ports a user can choose on this machine: the COMn names that are set up, and the
// serial devices found in sysfs and /dev.
#include <string>
#include <vector>

#if defined(_WIN32)
#include "link/win32/PortDiscovery.h"

namespace zv {
using PortInfo = win32::PortInfo;
}  // namespace zv

// The COM ports Windows knows (zv::win32::DiscoverPorts).
std::vector<zv::PortInfo> ListPorts();
#else
#include "link/posix/PortDiscovery.h"

namespace zv {
using PortInfo = posix::PortInfo;
}  // namespace zv

// First "COM1".."COM9", each whose variable ZAVLO384_COMn names an existing device (its
// device as configured, and what discovery knows of it when it reaches a port found),
// then every port found (zv::posix::DiscoverPorts). A device reached both ways is listed
// under each name.
std::vector<zv::posix::PortInfo> ListPorts(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");
#endif
