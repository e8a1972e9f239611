// The command telegrams without a line: the request as it goes out, and which replies
// are taken with what text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Frames.h"
#include "common/Error.h"
#include "link/Pbt.h"

namespace {

namespace pbt = zv::pbt;

// Lays out the request, frames it into a buffer of kMaxSent bytes, and trims that buffer to the
// length BuildFrame returns. It also checks that this length matches the request's own.
Bytes Wire(std::int32_t station, std::int32_t source, const std::string& command) {
    const pbt::Request r = pbt::BuildRequest(station, source, reinterpret_cast<const std::uint8_t*>(command.data()),
                                             static_cast<std::int32_t>(command.size()));
    Bytes out(pbt::kMaxSent);
    out.resize(pbt::BuildFrame(r.frame.data(), r.length, out.data()));
    EXPECT_EQ(out.size(), static_cast<std::size_t>(r.length));
    return out;
}

// For I000000, LE 0x0B is 11: the four bytes DA 0x7F, SA 0x64, FC 0x47 and 0xF5, plus seven text
// bytes. FCS 0x88 is 904 mod 256. Station 300 gives 0x2C and source -156 gives 0x64.
TEST(PbtRequest, LaidOutForTheLine) {
    struct Case {
        const char* name;
        std::int32_t station, source;
        std::string command;
        Bytes wire;
    } const cases[] = {
        {"I000000",
         127,
         100,
         "I000000",
         {0x68, 0x0B, 0x0B, 0x68, 0x7F, 0x64, 0x47, 0xF5, 0x49, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x88, 0x16}},
        {"empty command", 127, 100, "", {0x68, 0x04, 0x04, 0x68, 0x7F, 0x64, 0x47, 0xF5, 0x1F, 0x16}},
        {"addresses take their low 8 bits, any byte values",
         300,
         -156,
         std::string("\x00\xFF", 2),
         {0x68, 0x06, 0x06, 0x68, 0x2C, 0x64, 0x47, 0xF5, 0x00, 0xFF, 0xCB, 0x16}},
    };
    for (const auto& c : cases) EXPECT_EQ(Wire(c.station, c.source, c.command), c.wire) << c.name;

    // 245 bytes is the longest command: LE 249 is 4 plus 245, and the frame is 249 plus 6, so 255
    // bytes. The text runs from index 8 to before FCS and the end byte.
    const Bytes largest = Wire(127, 100, std::string(245, 'A'));
    ASSERT_EQ(largest.size(), 255u);
    EXPECT_EQ(largest[1], 249);
    EXPECT_EQ(Bytes(largest.begin() + 8, largest.end() - 2), Bytes(245, 'A'));
}

// 246 bytes would need LE 250. That count is refused with the same message as a negative one.
TEST(PbtRequest, CountsNoFrameCanCarryAreRefused) {
    const Bytes command(300, 'A');
    for (std::int32_t n : {246, 300, -1}) {
        try {
            pbt::BuildRequest(127, 100, command.data(), n);
            ADD_FAILURE() << n << " command bytes were laid out";
        } catch (const zv::Error& e) {
            EXPECT_STREQ(e.what(), "Invalid PBT length.") << n;
        }
    }
}

// Text is taken only from an SD2 frame with DA equal to the source, FC 0x07 and the 0xF5 mark, and
// it is cut at the first zero byte. Sources 300 and -100 fail even against their low bytes, 44 and
// 0x9C.
TEST(PbtReply, TakenOnlyFromTheStationToUs) {
    const std::string longest(251, 'x');
    const Bytes ok = Reply("ok\r");
    Bytes anySa = ok;
    // Index 5 is SA: 0x68, LE, LEr, 0x68, DA, SA.
    anySa[5] = 0x00;
    struct Case {
        const char* name;
        Bytes frame;
        std::int32_t source;
        std::optional<std::string> text;
    } const cases[] = {
        {"text reply", ok, 100, "ok\r"},
        {"SA is not looked at", anySa, 100, "ok\r"},
        {"empty text, LE 4", Reply(""), 100, ""},
        {"text ends before a zero byte", Reply(std::string("ab\0cd\r", 6)), 100, "ab"},
        {"LE 255", Reply(longest), 100, longest},
        {"LE 3", Sd2({100, 127, 0x07}), 100, std::nullopt},
        {"to another address", Reply("ok\r", 101), 100, std::nullopt},
        {"source above a byte never matches", Reply("ok\r", 44), 300, std::nullopt},
        {"negative source never matches", Reply("ok\r", 0x9C), -100, std::nullopt},
        {"function code", Reply("ok\r", 100, 0x08), 100, std::nullopt},
        {"no 0xF5 before the text", Reply("ok\r", 100, 0x07, 0xF4), 100, std::nullopt},
        {"SC", {0xE5}, 100, std::nullopt},
        {"SD1", {0x10, 100, 127, 0x07, 0xEA, 0x16}, 100, std::nullopt},
        {"buffer ends inside the text", Bytes(ok.begin(), ok.begin() + 9), 100, std::nullopt},
    };
    // The nine-byte case stops after the first text byte, while its LE of 7 promises three text
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(pbt::AcceptReply(c.frame, c.source), c.text) << c.name;
}

}  // namespace
