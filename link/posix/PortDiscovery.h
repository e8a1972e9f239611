#pragma once
// The serial ports present on this machine, read from sysfs and /dev: USB adapters and
// CDC-ACM devices with their stable /dev/serial/by-id/ name and what their USB descriptors
// say, and on-board UARTs that have hardware behind their node. No daemon is asked.
#include <string>
#include <vector>

namespace zv::posix {

struct PortInfo {
    std::string name;       // to open it by: its by-id link where it has one, else its node
    std::string device;     // the device node (/dev/ttyUSB0)
    std::string vendorId;   // USB idVendor, four hex digits; empty for other buses
    std::string productId;  // USB idProduct
    std::string manufacturer, product, serial;
    std::string driver;  // the kernel driver of the port (ftdi_sio, cdc_acm, ...)

    // Maker, model and serial number, those that are known, separated by ", ".
    std::string Description() const;
    bool operator==(const PortInfo&) const = default;
};

// Every tty of sysRoot/class/tty that a device stands behind and whose node exists in
// devRoot, in the natural order of the node names (ttyS2 before ttyS10). A tty of the
// serial core (it has a "type" attribute) counts only when a UART was found for it (type
// not 0): the kernel makes ttyS0..ttyS31 whatever the machine has. Without a "type" the
// placeholder platform device "serial8250" has no hardware either. Links in
// devRoot/serial/by-id that reach nothing are passed over.
std::vector<PortInfo> DiscoverPorts(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

}  // namespace zv::posix
