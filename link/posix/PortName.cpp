// Port names on Linux: "COM1".."COM9" stand for a device of this machine.
#include <cstdlib>

#include "link/Tsigs.h"

std::string DeviceForPort(const std::string& name) {
    const bool com = name.size() == 4 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
                     (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9';
    if (!com) return name;
    const std::string var = std::string("ZAVLO384_COM") + name[3];
    if (const char* dev = std::getenv(var.c_str()); dev != nullptr && *dev != '\0') return dev;
    return std::string("/dev/ttyS") + static_cast<char>(name[3] - 1);
}
