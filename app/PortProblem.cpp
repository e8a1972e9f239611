#include "app/PortProblem.h"

#include <cerrno>
#include <cstring>

#include "common/Cp1250.h"
#include "common/Messages.h"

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
        return zv::msg::ZarizeniBezPristupu(name);
    case EBUSY:        // held in exclusive mode
    case EWOULDBLOCK:  // its lock held
        return zv::msg::ZarizeniObsazeno(name);
    case ENOTTY:
    case EINVAL:
        return zv::msg::ZarizeniNeniPort(name);
    default:
        return name + ": " + zv::Utf8ToCp1250(std::strerror(error));
    }
}

}  // namespace zv::app
