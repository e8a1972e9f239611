// Text conversion both ways, and the text-to-integer rule. The input is taken as CP1250
// text, as UTF-8 text, as text in the locale's character set, and as a number's text.
// - CP1250 to UTF-8 gives valid UTF-8 that converts back to the same bytes;
// - UTF-8 to CP1250 gives at most one byte a character, and where no character had to be
//   replaced, back to UTF-8 gives the input again;
// - text in a single-byte character set keeps its length and its ASCII bytes;
// - text to integer agrees with the rule as written out here, and a hexadecimal field
//   converts or raises the conversion error with its own text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Check.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "common/TextToInt.h"

namespace {

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// The rule: blanks, a sign, then decimal digits, or hexadecimal digits after "$", "x",
// "X" or "0x"/"0X"; hexadecimal gives the 32-bit pattern, decimal must fit 32 bits signed.
std::optional<std::int32_t> Rule(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int base = 10;
    if (s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    }
    const std::string_view digits = s.substr(i);
    if (digits.empty()) return std::nullopt;
    unsigned __int128 value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    const auto v = static_cast<std::int64_t>(value);
    if (base == 16) return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -v : v));
    if (negative ? v > 0x80000000LL : v > 0x7FFFFFFFLL) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -v : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As CP1250 text.
    const std::string utf8 = zv::Cp1250ToUtf8(input);
    ZV_FUZZ_CHECK(ValidUtf8(utf8));
    ZV_FUZZ_CHECK(zv::Utf8ToCp1250(utf8) == input);

    // As UTF-8 text. 0x1A replaces, so that a replacement can be told from the input.
    const std::string cp = zv::Utf8ToCp1250(input, '\x1A');
    ZV_FUZZ_CHECK(cp.size() <= input.size());
    ZV_FUZZ_CHECK(zv::Utf8ToCp1250(zv::Cp1250ToUtf8(cp), '\x1A') == cp);
    if (input.find('\x1A') == std::string::npos && cp.find('\x1A') == std::string::npos)
        ZV_FUZZ_CHECK(zv::Cp1250ToUtf8(cp) == input);
    ZV_FUZZ_CHECK(zv::CharsetToCp1250(input, "UTF-8") == zv::Utf8ToCp1250(input));

    // As text in a single-byte character set.
    const std::string latin2 = zv::CharsetToCp1250(input, "ISO-8859-2");
    ZV_FUZZ_CHECK(latin2.size() == input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        if (static_cast<unsigned char>(input[i]) < 0x80) ZV_FUZZ_CHECK(latin2[i] == input[i]);

    // As a number's text.
    const std::optional<std::int32_t> value = zv::TextToInt(input);
    ZV_FUZZ_CHECK(value == Rule(input));
    ZV_FUZZ_CHECK(zv::TextToIntDef(input, -7) == value.value_or(-7));
    try {
        const std::int32_t field = zv::HexField(input);
        ZV_FUZZ_CHECK(zv::TextToInt("0x" + input) == field);
    } catch (const zv::Error& e) {
        ZV_FUZZ_CHECK(!zv::TextToInt("0x" + input).has_value());
        ZV_FUZZ_CHECK(std::string(e.what()) == Raised(zv::msg::NotValidInteger("0x" + input)));
    }
    return 0;
}
