#pragma once
// The system's side of text conversion: what character set the C locale writes its text
// in (strftime, strerror), and the system's own converter from such a set into CP1250.
// posix/ and win32/ each give these; common/Cp1250.cpp builds on them.
#include <optional>
#include <string>
#include <string_view>

namespace zv::sys {

// The C locale's character set by name: nl_langinfo(CODESET) on POSIX; on Windows the
// C runtime's code page as "CP<n>" ("UTF-8" for 65001, "ASCII" in the "C" locale).
std::string LocaleCodeset();

// `text` from the set `codeset` names into CP1250, by iconv on POSIX and by the code
// pages ("CP<n>") on Windows. None when the system does not know the set, or when the
// text is not valid in it or holds a character CP1250 does not have.
std::optional<std::string> ConvertToCp1250(std::string_view text, const char* codeset);

}  // namespace zv::sys
