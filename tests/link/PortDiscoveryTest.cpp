// Port discovery on small fake sysfs and /dev trees, and the COMn names listed with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Ports.h"
#include "link/posix/PortDiscovery.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyPair.h"

namespace {

using zv::posix::PortInfo;
using zv::test::FakeSerialTree;

// Two adapters (one without a serial number), an on-board UART, the ghosts the kernel
// makes for UART slots without hardware, a virtual tty, a by-id link to nothing, and a
// tty whose node is gone (unplugged between the look at sysfs and the one at /dev).
struct Machine : FakeSerialTree {
    Machine() {
        AddUsb({"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio",
                "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 1});
        AddUsb({"ttyACM0", "2341", "0043", "Arduino (www.arduino.cc)", "", "", "cdc_acm",
                "usb-Arduino__www.arduino.cc__0043-if00", 2});
        AddUsb({"ttyUSB1", "067b", "2303", "Prolific", "USB-Serial", "", "pl2303", "", 3});
        AddUart("ttyS0", 4);
        AddUart("ttyS1", 0);
        AddUart("ttyS10", 0);
        AddUart("ttyS2", 0, false);
        AddVirtual("tty0");
        Link(ById() + "/usb-Gone_Adapter_123-if00-port0", "../../ttyUSB7");
        std::filesystem::remove(Node("ttyUSB1"));
    }
};

TEST(PortDiscovery, FindsTheAdaptersAndTheUartWithHardware) {
    const Machine m;
    const std::vector<PortInfo> expected = {
        {m.ById() + "/usb-Arduino__www.arduino.cc__0043-if00", m.Node("ttyACM0"), "2341", "0043",
         "Arduino (www.arduino.cc)", "", "", "cdc_acm"},
        {m.Node("ttyS0"), m.Node("ttyS0"), "", "", "", "", "", "port"},
        {m.ById() + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", m.Node("ttyUSB0"), "0403", "6001", "FTDI",
         "FT232R USB UART", "A50285BI", "ftdi_sio"},
    };
    EXPECT_EQ(zv::posix::DiscoverPorts(m.Sys(), m.Dev()), expected);
    EXPECT_EQ(expected[2].Description(), "FTDI, FT232R USB UART, A50285BI");
    EXPECT_EQ(expected[0].Description(), "Arduino (www.arduino.cc)");

    // No by-id folder at all (no USB serial device ever plugged) and no sysfs: nothing raised.
    const FakeSerialTree empty;
    EXPECT_TRUE(zv::posix::DiscoverPorts(empty.Sys(), empty.Dev()).empty());
    EXPECT_TRUE(zv::posix::DiscoverPorts(empty.Sys() + "/missing", empty.Dev()).empty());
}

TEST(PortDiscovery, ListsConfiguredComNamesFirst) {
    const Machine m;
    zv::test::PtyPair pty;
    // A COMn reaching a port found, one reaching a device discovery does not know, one
    // naming nothing, one naming a plain file.
    zv::test::ScopedEnv com2("ZAVLO384_COM2", m.ById() + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    zv::test::ScopedEnv com3("ZAVLO384_COM3", pty.SlavePath());
    zv::test::ScopedEnv com4("ZAVLO384_COM4", m.Node("ttyUSB9"));
    zv::test::ScopedEnv com5("ZAVLO384_COM5", m.Sys() + "/class/tty/ttyS0/type");
    zv::test::ScopedEnv com1("ZAVLO384_COM1", "");

    const std::vector<PortInfo> ports = ListPorts(m.Sys(), m.Dev());
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0], (PortInfo{"COM2", m.ById() + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "0403", "6001",
                                  "FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio"}));
    PortInfo unknown;  // nothing known of it but its device
    unknown.name = "COM3";
    unknown.device = pty.SlavePath();
    EXPECT_EQ(ports[1], unknown);
    EXPECT_EQ(ports[2].name, m.ById() + "/usb-Arduino__www.arduino.cc__0043-if00");
    EXPECT_EQ(ports[4].device, m.Node("ttyUSB0"));  // the same adapter under its own name
}

}  // namespace
