#pragma once
// Hexadecimal text as the monitor's commands and the program's reports write it: upper
// case, zero-padded; and a digest's in lower case, as sha256sum prints it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zv {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// `value` in at least `digits` digits, more where it needs them: Hex(0x1F, 6) is "00001F".
inline std::string Hex(std::uint64_t value, int digits) {
    std::string text;
    for (int i = 0; i < digits || value != 0; ++i, value >>= 4) text.insert(text.begin(), kHexDigits[value & 0x0F]);
    return text;
}

// Two digits a byte, appended to `out`.
inline void AppendHex(std::string& out, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHexDigits[p[i] >> 4];
        out += kHexDigits[p[i] & 0x0F];
    }
}

// Two lower-case digits a byte.
inline std::string LowerHex(const void* data, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 0x0F];
    }
    return text;
}

}  // namespace zv
