#pragma once
// The lines of --list-ports.
#include <string>

#include "link/Ports.h"

namespace zv::cli {

// One port: its name (to give to --port), the device it opens, vid:pid and the
// description (maker, model, serial number), separated by tabs; "-" for an empty field.
// UTF-8, as the names and descriptors come; no tab or line break inside a field.
std::string PortListLine(const zv::PortInfo& port);

}  // namespace zv::cli
