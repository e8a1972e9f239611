/*
 * Lists the Windows COM ports by returning whatever DiscoverPorts finds, in its order.
 */
#include "link/Ports.h"

std::vector<zv::PortInfo> ListPorts() { return zv::win32::DiscoverPorts(); }
