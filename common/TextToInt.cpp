/*
 * Parses a signed 32-bit integer from text: leading spaces, an optional sign, then decimal digits,
 * or hexadecimal digits after "$", "x", "X" or "0x". Hexadecimal gives a raw 32-bit pattern, while
 * decimal must fit the signed range. TextToIntDef swaps a failure for a default, and HexField
 * reads a bare hex field, throwing on failure.
 */
#include "common/TextToInt.h"

#include "common/Error.h"
#include "common/Messages.h"

namespace zv {

std::optional<std::int32_t> TextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // A lone "$" or "x" marks hexadecimal; "0x" needs a second character, so a plain "0" stays
    // decimal.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, or empty text, gives none; any later non-digit, a
    // trailing space too, also gives none.
    if (i >= text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the value never exceeds 0xFFFFFFFF before the next
        // multiply, and the 64-bit sum cannot overflow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (hex) {
        // Hexadecimal digits give the 32-bit pattern, so "$FFFFFFFF" is -1.
        auto bits = static_cast<std::uint32_t>(value);
        // Two's-complement negation of the pattern: "-$1" gives 0xFFFFFFFF, that is -1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (negative) {
        // 0x80000000 passes only here, so "-2147483648" parses; negating in 64 bits avoids signed
        // overflow.
        if (value > 0x80000000ull) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    }
    if (value > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t TextToIntDef(std::string_view text, std::int32_t fallback) { return TextToInt(text).value_or(fallback); }

std::int32_t HexField(std::string_view field) {
    // The prefix means a field that brings its own sign, prefix or spaces fails ("0x-5"), and an
    // empty field fails too.
    std::string text = "0x";
    text += field;
    if (auto v = TextToInt(text)) return *v;
    throw Error(msg::NotValidInteger(text));
}

}  // namespace zv
