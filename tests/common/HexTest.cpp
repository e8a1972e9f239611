/*
 * Checks that zv::Hex pads with zeros up to the asked width but never drops digits past it, and
 * that AppendHex adds two digits per byte after existing text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/Hex.h"

namespace {

TEST(Hex, PaddedUpperCaseAndNeverCutShort) {
    const struct {
        std::uint64_t value;
        int digits;
        const char* text;
    } cases[] = {
        {0, 2, "00"},
        {0x1F, 6, "00001F"},
        {0xABCDEF, 6, "ABCDEF"},
        {0x1000080, 6, "1000080"},  // an address past 24 bits keeps its top digit
        {0xFFFFFFFFu, 2, "FFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(zv::Hex(c.value, c.digits), c.text) << c.text;

    // The "W<" prefix must survive, and 0x0A gives "0A", so each byte adds exactly two characters.
    std::string out = "W<";
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xAB, 0xFF};
    zv::AppendHex(out, bytes, sizeof bytes);
    EXPECT_EQ(out, "W<000AABFF");
}

}  // namespace
