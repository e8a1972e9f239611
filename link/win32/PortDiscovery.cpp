#include "link/win32/PortDiscovery.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

#include "common/win32/WideText.h"

namespace zv::win32 {

std::string PortInfo::Description() const {
    std::string text;
    for (const std::string* part : {&manufacturer, &product, &serial})
        if (!part->empty()) text += (text.empty() ? "" : ", ") + *part;
    return text;
}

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
    // COM2 before COM10: by the length of the number, then by the text.
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return std::tuple(a.name.size(), a.name) < std::tuple(b.name.size(), b.name);
    });
    return ports;
}

}  // namespace zv::win32
