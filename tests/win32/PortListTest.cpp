// --list-ports on Windows: the ports Wine maps (wine-up.sh) as the registry lists them,
// and the USB identifiers read from the device manager's hardware ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "link/win32/PortDiscovery.h"

namespace {

TEST(Win32PortList, TheMappedPortsInTheirNaturalOrder) {
    std::vector<std::string> names;
    for (const zv::win32::PortInfo& port : zv::win32::DiscoverPorts()) {
        names.push_back(port.name);
        EXPECT_TRUE(port.device.starts_with("\\Device\\")) << port.device;
    }
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    ASSERT_LT(at("COM12"), static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_LT(at("COM12"), at("COM13"));
    EXPECT_LT(at("COM13"), at("COM14"));
}

TEST(Win32PortList, UsbIdsFromHardwareIds) {
    using Ids = std::pair<std::string, std::string>;
    const std::pair<const wchar_t*, Ids> cases[] = {
        {L"USB\\VID_0403&PID_6001&REV_0600", {"0403", "6001"}},
        {L"FTDIBUS\\COMPORT&VID_0403&PID_6015", {"0403", "6015"}},
        {L"USB\\VID_10C4&PID_EA60", {"10c4", "ea60"}},
        {L"ACPI\\PNP0501", {}},
        {L"USB\\VID_0403", {}},           // no product id
        {L"USB\\VID_04G3&PID_6001", {}},  // not hex
        {L"USB\\VID_0403&PID_60", {}},    // cut short
    };
    for (const auto& [hardwareId, ids] : cases) EXPECT_EQ(zv::win32::UsbIds(hardwareId), ids);
}

}  // namespace
