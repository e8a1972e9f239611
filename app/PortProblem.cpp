/*
 * Turns the errno of a failed port open into one CP1250 line: a missing device, no access, a
 * device held by another program, one that is not a port, or else the system's own text. The
 * second form takes the name and errno from the port's last open.
 */
#include "app/PortProblem.h"

#include <cerrno>
#include <cstring>

#include "app/DeviceAccess.h"
#include "common/Cp1250.h"
#include "common/Messages.h"
#include "link/Tsigs.h"

namespace zv::app {

std::string PortProblem(const std::string& device, int error) {
    const std::string name = zv::Utf8ToCp1250(device);
    switch (error) {
    case 0:
        return {};
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:  // a node without its hardware
        return zv::msg::ZarizeniNeexistuje(name);
    case EACCES:
    case EPERM:
        return NoAccess(device, name);
    case EBUSY:        // held in exclusive mode
    case EWOULDBLOCK:  // its lock held
        return Held(device, name);
    case ENOTTY:
    case EINVAL:
    case EISDIR:
        return zv::msg::ZarizeniNeniPort(name);
    default:
        return name + ": " + zv::Utf8ToCp1250(std::strerror(error));
    }
}

std::string PortProblem(const Tsiocom& port) {
    const Tsiocom::State state = port.LinkState();
    // An open port, or one whose last open did not fail, gives nothing to say.
    if (state.open || !state.failed) return {};
    return PortProblem(DeviceForPort(state.name), port.LastOpenError());
}

}  // namespace zv::app
