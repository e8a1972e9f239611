#pragma once
// The port diagnosis's look at a device, as far as the system lets it be seen: posix/ and
// win32/ each give these. `device` in the file system's encoding, `shown` the name for
// the message (CP1250); each returns one CP1250 line.
#include <string>

namespace zv::app {

// The device may not be used by us: by whom it may, and how to change that.
std::string NoAccess(const std::string& device, const std::string& shown);
// Another program holds the device: which, where it can be seen.
std::string Held(const std::string& device, const std::string& shown);

}  // namespace zv::app
