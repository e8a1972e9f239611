// Port names on Windows: "COMn" opens \\.\COMn, the name under which every COM port can be
// opened, COM10 and above too. Any other name, \\.\COM12 itself included, stands as it is.
#include "link/Tsigs.h"

std::string DeviceForPort(const std::string& name) {
    const bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
                     (name[2] == 'M' || name[2] == 'm') && name.find_first_not_of("0123456789", 3) == std::string::npos;
    return com ? "\\\\.\\" + name : name;
}
