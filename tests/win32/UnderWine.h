#pragma once
// Whether a test program runs under Wine rather than on Windows. The few checks that Wine
// cannot show skip there with their reason; the README lists them as checks by hand on a
// Windows machine.
#include <windows.h>

namespace zv::test {

inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zv::test
