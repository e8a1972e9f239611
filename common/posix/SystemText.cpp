/*
 * Implements the locale's codeset query and CP1250 conversion on POSIX, with nl_langinfo and a
 * single iconv call.
 */
#include <iconv.h>
#include <langinfo.h>

#include "common/SystemText.h"

namespace zv::sys {

std::string LocaleCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? codeset : "";
}

std::optional<std::string> ConvertToCp1250(std::string_view text, const char* codeset) {
    iconv_t cd = iconv_open("CP1250", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // CP1250 takes one byte per character, so this room is ample and one call needs no retry for a
    // full buffer.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // -1 covers invalid or unconvertible input; a non-zero inLeft means input was left
    // unconverted.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace zv::sys
