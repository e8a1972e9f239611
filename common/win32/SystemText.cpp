/*
 * Reads the code page of the C runtime's LC_CTYPE locale and recodes text into CP1250 through
 * UTF-16 with the Windows conversion calls. CodePageOf turns a code page name into its number, and
 * ConvertToCp1250 uses it to check the source code page before converting anything.
 */
#include <windows.h>

#include <climits>
#include <clocale>
#include <cstdlib>

#include "common/SystemText.h"

namespace zv::sys {
namespace {

constexpr UINT kCp1250 = 1250;

// The code page a name stands for: "CP1252", "cp1252", "windows-1252" or "1252".
std::optional<UINT> CodePageOf(std::string_view name) {
    // Only the first prefix that matches is removed. The name's letters are upper-cased for the
    // comparison, so "cp" and "Windows-" also match; a name with neither prefix is read as bare
    // digits.
    for (const std::string_view prefix : {"CP", "WINDOWS-"}) {
        if (name.size() < prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            const char c = name[i];
            same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == prefix[i];
        }
        if (same) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    // At most five digits keep the value at or below 99999, so it cannot overflow; "CP" alone or a
    // name such as "UTF-8" gives nullopt.
    if (name.empty() || name.size() > 5) return std::nullopt;
    UINT page = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        page = page * 10 + static_cast<UINT>(c - '0');
    }
    return page;
}

}  // namespace

std::string LocaleCodeset() {
    // "Czech_Czechia.1250", ".UTF-8" or "C"
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    const std::string_view name = locale != nullptr ? locale : "C";
    const std::size_t dot = name.rfind('.');
    // A locale name without a dot, such as "C", carries no code page and counts as ASCII.
    if (dot == std::string_view::npos) return "ASCII";
    const std::string_view page = name.substr(dot + 1);
    if (page == "65001" || page == "utf8" || page == "UTF-8" || page == "UTF8" || page == "utf-8") return "UTF-8";
    // Any other suffix becomes a "CP" name: "Czech_Czechia.1250" gives "CP1250".
    return "CP" + std::string(page);
}

std::optional<std::string> ConvertToCp1250(std::string_view text, const char* codeset) {
    // The size has to fit the int lengths that the Windows conversion calls take.
    if (codeset == nullptr || text.size() > INT_MAX / 2) return std::nullopt;
    const std::optional<UINT> page = CodePageOf(codeset);
    if (!page || !IsValidCodePage(*page)) return std::nullopt;
    // This check comes after the code page check, so empty text with an unusable codeset still
    // gives nullopt.
    if (text.empty()) return std::string();

    const int size = static_cast<int>(text.size());
    // A few code pages refuse the check of invalid bytes; they take every byte anyway.
    DWORD flags = MB_ERR_INVALID_CHARS;
    // Called without a buffer, it returns the number of UTF-16 units needed; with
    // MB_ERR_INVALID_CHARS it returns 0 for a byte sequence that is invalid in the code page.
    int wide = MultiByteToWideChar(*page, flags, text.data(), size, nullptr, 0);
    if (wide == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        wide = MultiByteToWideChar(*page, flags, text.data(), size, nullptr, 0);
    }
    if (wide <= 0) return std::nullopt;
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(*page, flags, text.data(), size, utf16.data(), wide) != wide) return std::nullopt;

    // No best fit: a character CP1250 lacks must not turn into a look-alike.
    BOOL lossy = FALSE;
    // lossy is set when any character had to become the default character because CP1250 lacks it;
    // the whole conversion then fails instead of returning altered text.
    const int n = WideCharToMultiByte(kCp1250, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(kCp1250, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, out.data(), n, nullptr, &lossy) != n ||
        lossy)
        return std::nullopt;
    return out;
}

}  // namespace zv::sys
