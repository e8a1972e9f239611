#pragma once
// The COM ports Windows knows: those in the registry's list of serial devices
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), which every port driver writes its ports into,
// with what the device manager tells of them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::win32 {

// The fields of the Linux list, for the same --list-ports lines. Where the device manager
// knows the port: its maker, its friendly name as product ("USB Serial Port (COM3)") and,
// from its hardware id, the USB vendor and product id. The serial number and the driver
// stay empty.
struct PortInfo {
    std::string name;                 // COMn, to give to --port
    std::string device;               // the driver's device (\Device\Serial0, \Device\VCP0, ...)
    std::string vendorId, productId;  // four lower-case hex digits each, or empty
    std::string manufacturer, product, serial;
    std::string driver;

    std::string Description() const;
    bool operator==(const PortInfo&) const = default;
};

// In the natural order of the names (COM2 before COM10); names in UTF-8.
std::vector<PortInfo> DiscoverPorts();

// The USB vendor and product id in a device's hardware id ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\COMPORT&VID_0403&PID_6015"), four lower-case hex digits each; both empty
// unless it has both.
std::pair<std::string, std::string> UsbIds(std::wstring_view hardwareId);

}  // namespace zv::win32
