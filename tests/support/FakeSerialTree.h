#pragma once
// A small sysfs and /dev in a temporary folder, laid out as the kernel and udev lay out
// serial ports, for the tests of port discovery and of what follows the ports' comings
// and goings. Device nodes are empty files: only their names and links matter here.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace zv::test {

class FakeSerialTree {
public:
    FakeSerialTree() {
        std::filesystem::create_directories(Sys() + "/class/tty");
        std::filesystem::create_directories(Dev());
    }

    std::string Sys() const { return FDir / "sys"; }
    std::string Dev() const { return FDir / "dev"; }
    std::string ById() const { return Dev() + "/serial/by-id"; }
    std::string Node(const std::string& tty) const { return Dev() + "/" + tty; }

    struct Usb {
        std::string tty;                                                 // ttyUSB0 (usb-serial) or ttyACM0 (CDC-ACM)
        std::string vendorId, productId, manufacturer, product, serial;  // empty: no such descriptor
        std::string driver;
        std::string byId;  // the link's name in /dev/serial/by-id, empty for none
        int bus = 1;       // the USB port number, to keep two adapters apart
    };

    // The USB device with its descriptors, its interface, the tty and the node (usb-serial
    // ports have a device of their own below the interface, CDC-ACM ttys hang off it).
    void AddUsb(const Usb& usb) {
        const std::string device = Sys() + "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(usb.bus);
        const std::string interface = device + "/1-" + std::to_string(usb.bus) + ":1.0";
        for (const auto& [name, value] : {std::pair{"idVendor", usb.vendorId}, std::pair{"idProduct", usb.productId},
                                          std::pair{"manufacturer", usb.manufacturer},
                                          std::pair{"product", usb.product}, std::pair{"serial", usb.serial}})
            if (!value.empty()) Write(device + "/" + name, value + "\n");
        const bool acm = usb.tty.starts_with("ttyACM");
        const std::string port = acm ? interface : interface + "/" + usb.tty;
        Driver(port, usb.driver);
        AddTty(usb.tty, port);
        if (!usb.byId.empty()) Link(ById() + "/" + usb.byId, "../../" + usb.tty);
    }

    // An on-board UART: its port device with the serial core's "type" (0: nothing found),
    // or without one (typeAttribute false) on the placeholder platform device.
    void AddUart(const std::string& tty, int type, bool typeAttribute = true) {
        const std::string port = typeAttribute ? Sys() + "/devices/pnp0/00:0" + tty.substr(4) + "/" + tty + "-port"
                                               : Sys() + "/devices/platform/serial8250";
        Driver(port, "port");
        const std::string classDir = AddTty(tty, port);
        if (typeAttribute) Write(classDir + "/type", std::to_string(type) + "\n");
    }

    // A tty with no device behind it (tty0, console, ptmx).
    void AddVirtual(const std::string& tty) {
        const std::string classDir = Sys() + "/devices/virtual/tty/" + tty;
        std::filesystem::create_directories(classDir);
        Link(Sys() + "/class/tty/" + tty, classDir);
        Write(Node(tty), "");
    }

    // A by-id style symbolic link, to anything.
    void Link(const std::string& link, const std::string& target) const {
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        std::filesystem::create_symlink(target, link);
    }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }

private:
    void Driver(const std::string& device, const std::string& driver) const {
        std::filesystem::create_directories(device);
        if (driver.empty() || std::filesystem::is_symlink(device + "/driver")) return;
        const std::string bound = Sys() + "/bus/any/drivers/" + driver;
        std::filesystem::create_directories(bound);
        std::filesystem::create_symlink(bound, device + "/driver");
    }

    // The tty's class folder below its device, the class link to it, and the node.
    std::string AddTty(const std::string& tty, const std::string& device) const {
        std::string classDir = device + "/tty/" + tty;
        std::filesystem::create_directories(classDir);
        std::filesystem::create_symlink(device, classDir + "/device");
        std::filesystem::create_symlink(classDir, Sys() + "/class/tty/" + tty);
        Write(Node(tty), "");
        return classDir;
    }

    TempDir FDir;
};

}  // namespace zv::test
