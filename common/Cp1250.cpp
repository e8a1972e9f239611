/*
 * Converts between CP1250 and UTF-8 through one table of 128 code points for the bytes 0x80..0xFF.
 * Decoding reads the table by index. Encoding validates each UTF-8 sequence and then searches the
 * table for its code point. CharsetToCp1250 leaves ASCII as it is, sends UTF-8 to that decoder,
 * hands other sets to the system converter, and replaces non-ASCII bytes with '?' when that fails.
 */
#include "common/Cp1250.h"

#include <array>
#include <cstdint>

#include "common/SystemText.h"

namespace zv {
namespace {

// Unicode code points of the bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Writes at most three bytes, enough for any code point below 0x10000. For example, 0xE9 becomes
// 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The search is linear over the 128 entries, so a code point costs up to 128 comparisons. Anything
// not found, including every code point above 0xFFFF, gives -1.
int EncodeOne(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

bool IsAscii(std::string_view text) {
    for (const unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Hyphens and underscores are dropped and letters are upper-cased, so "utf-8", "UTF_8" and "utf8"
// all match.
bool IsUtf8Codeset(std::string_view codeset) {
    std::string plain;
    for (const char c : codeset)
        if (c != '-' && c != '_') plain += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return plain == "UTF8";
}

}  // namespace

std::string Cp1250ToUtf8(std::string_view cp1250) {
    std::string out;
    out.reserve(cp1250.size() + cp1250.size() / 4);
    for (unsigned char c : cp1250) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            AppendUtf8(out, kHigh[c - 0x80]);
    }
    return out;
}

std::string Utf8ToCp1250(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        // A lead byte of 0x80..0xC1 or 0xF8..0xFF gets length 0. Continuation bytes and lead bytes
        // that could only start an overlong form are therefore rejected at once.
        const int len = b0 >= 0xF0 && b0 < 0xF8 ? 4 : b0 >= 0xE0 && b0 < 0xF0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
        // Only one byte is skipped on failure, so each following continuation byte is checked
        // alone and also becomes `replacement`.
        if (len == 0 || i + len > utf8.size()) {
            out += replacement;
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        char32_t cp = b0 & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // A longer form than the character needs (E0 81 81 for "A") is no UTF-8: taken, it
        // would let a byte through that the text does not show.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // For E0 81 81 the code point comes to 0x41, which is below 0x800, so all three bytes are
        // replaced one by one.
        if (!ok || cp < kLeast[len]) {
            out += replacement;
            ++i;
            continue;
        }
        const int enc = EncodeOne(cp);
        out += enc < 0 ? replacement : static_cast<char>(enc);
        i += len;
    }
    return out;
}

std::string CharsetToCp1250(std::string_view text, const char* codeset) {
    if (IsAscii(text)) return std::string(text);
    // A null codeset is taken as UTF-8.
    if (codeset == nullptr || IsUtf8Codeset(codeset)) return Utf8ToCp1250(text);
    if (auto converted = sys::ConvertToCp1250(text, codeset)) return *std::move(converted);
    std::string out;
    for (const unsigned char c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string LocaleToCp1250(std::string_view text) { return CharsetToCp1250(text, sys::LocaleCodeset().c_str()); }

}  // namespace zv
