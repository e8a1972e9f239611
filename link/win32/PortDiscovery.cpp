#include "link/win32/PortDiscovery.h"

#include <windows.h>
// after windows.h, which they need; initguid.h makes devguid.h define its GUIDs here
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <tuple>

#include "common/win32/WideText.h"

namespace zv::win32 {

std::string PortInfo::Description() const {
    std::string text;
    for (const std::string* part : {&manufacturer, &product, &serial})
        if (!part->empty()) text += (text.empty() ? "" : ", ") + *part;
    return text;
}

namespace {

// A device's text property, or none.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof text[0], nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    return text;  // a list's first entry
}

// The four hex digits after `key` ("VID_", "PID_"), in lower case; empty when there are
// none.
std::string IdAfter(std::wstring_view hardwareId, std::wstring_view key) {
    const std::size_t at = hardwareId.find(key);
    if (at == std::wstring_view::npos || hardwareId.size() < at + key.size() + 4) return {};
    std::string id;
    for (const wchar_t c : hardwareId.substr(at + key.size(), 4)) {
        if (!std::iswxdigit(c)) return {};
        id += static_cast<char>(std::towlower(c));
    }
    return id;
}

}  // namespace

std::pair<std::string, std::string> UsbIds(std::wstring_view hardwareId) {
    std::string vendor = IdAfter(hardwareId, L"VID_");
    std::string product = IdAfter(hardwareId, L"PID_");
    if (vendor.empty() || product.empty()) return {};
    return {vendor, product};
}

namespace {

// What the device manager knows of the ports present, by their COM name: the friendly
// name, the maker and the USB identifiers.
std::map<std::string, PortInfo> DeviceManagerPorts() {
    std::map<std::string, PortInfo> found;
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD type = 0;
        DWORD bytes = sizeof name - sizeof name[0];
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
                               ERROR_SUCCESS &&
                           type == REG_SZ;
        RegCloseKey(key);
        if (!named) continue;  // a printer port of the same class, say
        PortInfo port;
        port.product = WideToUtf8(Property(set, device, SPDRP_FRIENDLYNAME));
        port.manufacturer = WideToUtf8(Property(set, device, SPDRP_MFG));
        std::tie(port.vendorId, port.productId) = UsbIds(Property(set, device, SPDRP_HARDWAREID));
        found.emplace(WideToUtf8(name), std::move(port));
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::vector<PortInfo> DiscoverPorts() {
    std::vector<PortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return ports;  // no port at all: the key is made with the first one
    for (DWORD i = 0;; ++i) {
        wchar_t device[512];
        wchar_t name[256];
        DWORD deviceLength = sizeof device / sizeof device[0];
        DWORD nameBytes = sizeof name - sizeof name[0];
        DWORD type = 0;
        const LONG r =
            RegEnumValueW(key, i, device, &deviceLength, nullptr, &type, reinterpret_cast<BYTE*>(name), &nameBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        name[nameBytes / sizeof name[0]] = L'\0';  // a value need not end in a zero
        PortInfo port;
        port.name = WideToUtf8(name);
        port.device = WideToUtf8(std::wstring(device, deviceLength));
        if (!port.name.empty()) ports.push_back(std::move(port));
    }
    RegCloseKey(key);
    const std::map<std::string, PortInfo> known = DeviceManagerPorts();
    for (PortInfo& port : ports) {
        const auto it = known.find(port.name);
        if (it == known.end()) continue;
        port.product = it->second.product;
        port.manufacturer = it->second.manufacturer;
        port.vendorId = it->second.vendorId;
        port.productId = it->second.productId;
    }
    // COM2 before COM10: by the length of the number, then by the text.
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return std::tuple(a.name.size(), a.name) < std::tuple(b.name.size(), b.name);
    });
    return ports;
}

}  // namespace zv::win32
