#pragma once
// The COM ports Windows knows: those in the registry's list of serial devices
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), which every port driver writes its ports into.
#include <string>
#include <vector>

namespace zv::win32 {

// The fields of the Linux list, for the same --list-ports lines; the USB descriptors are
// not looked up here, and stay empty.
struct PortInfo {
    std::string name;    // COMn, to give to --port
    std::string device;  // the driver's device (\Device\Serial0, \Device\VCP0, ...)
    std::string vendorId, productId;
    std::string manufacturer, product, serial;
    std::string driver;

    std::string Description() const;
    bool operator==(const PortInfo&) const = default;
};

// In the natural order of the names (COM2 before COM10); names in UTF-8.
std::vector<PortInfo> DiscoverPorts();

}  // namespace zv::win32
