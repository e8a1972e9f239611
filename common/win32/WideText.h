#pragma once
// UTF-8, the program's text for names, and UTF-16, Windows's own.
#include <string>
#include <string_view>

namespace zv::win32 {

// An invalid sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace zv::win32
