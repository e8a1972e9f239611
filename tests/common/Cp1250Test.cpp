#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "common/Cp1250.h"
#include "common/Messages.h"

namespace {

// The system's converter is the reference for every byte CP1250 defines.
std::string SystemDecode(unsigned char byte) {
#if defined(_WIN32)
    const char in = static_cast<char>(byte);
    wchar_t wide[2] = {};
    const int n = MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, &in, 1, wide, 2);
    if (n <= 0) return {};
    char out[8] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, out, sizeof out, nullptr, nullptr);
    return std::string(out, m > 0 ? static_cast<std::size_t>(m) : 0);
#else
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return {};
    return std::string(out, op);
#endif
}

TEST(Cp1250, EveryByteMatchesTheSystemAndRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = zv::Cp1250ToUtf8(one);
        const std::string ref = SystemDecode(static_cast<unsigned char>(b));
        if (!ref.empty()) {
            EXPECT_EQ(utf8, ref) << "byte " << b;
        }
        EXPECT_EQ(zv::Utf8ToCp1250(utf8), one) << "byte " << b;
    }
}

// clang-format off
TEST(Cp1250, CzechTextAndReplacement) {
    EXPECT_EQ(zv::Utf8ToCp1250("Přerušeno"), "P\xF8" "eru\x9A" "eno");
    EXPECT_EQ(zv::Cp1250ToUtf8("Dokon\xE8" "eno"), "Dokončeno");
    EXPECT_EQ(zv::Utf8ToCp1250("a€b日c"), "a\x80" "b?c");       // outside CP1250
    EXPECT_EQ(zv::Utf8ToCp1250("x\xC3y\xFFz"), "x?y?z");          // broken UTF-8
    // Overlong forms hide what they stand for: "A" and NUL in three and four bytes.
    EXPECT_EQ(zv::Utf8ToCp1250("z\xE0\x81\x81z\xF0\x80\x80\x80z\xF8\x81\x81"), "z???z????z???");
    EXPECT_EQ(zv::Utf8ToCp1250(std::string("\0a", 2)), std::string("\0a", 2));
}

// What strftime wrote in the locale's character set, named as the system names it.
TEST(Cp1250, LocaleTextConverts) {
    const struct { const char* codeset; std::string text, cp1250; } cases[] = {
        {"UTF-8", "14. b\u0159ezna", "14. b\xF8" "ezna"},
        {"utf8", "\u00FAt", "\xFAt"},
#if defined(_WIN32)
        {"CP28592", "\xB9\xE8", "\x9A\xE8"},  // ISO 8859-2: š č, a byte that moves, one that stays
        {"CP1252", "a\xE8z", "a?z"},           // è: no such letter in CP1250
#else
        {"ISO-8859-2", "\xB9\xE8", "\x9A\xE8"},        // š č: a byte that moves, one that stays
#endif
        {"ANSI_X3.4-1968", "13:05:09", "13:05:09"},
        {"ANSI_X3.4-1968", "a\xB9z", "a?z"},              // not in the set it claims
        {"NO-SUCH-CHARSET", "a\xB9z", "a?z"},
    };
    for (const auto& c : cases) EXPECT_EQ(zv::CharsetToCp1250(c.text, c.codeset), c.cp1250) << c.codeset;
}

TEST(Messages, HeldInCp1250) {
    EXPECT_EQ(zv::msg::Dokonceno, "=== Dokon\xE8" "eno: ");
    EXPECT_EQ(zv::msg::PortNelzeVybrat("COM1"), "Port COM1 nelze vybrat.");
    EXPECT_EQ(zv::Cp1250ToUtf8(zv::msg::NelzeZiskatNastaveni("COM2")), "Nelze získat nastavení portu COM2.");
}
// clang-format on

}  // namespace
