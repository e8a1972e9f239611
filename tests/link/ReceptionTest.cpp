// Why a wait for a reply came to nothing, where a pseudo-terminal cannot make the line do
// it: a read that fails in the middle of a frame or before its first byte, and noise that
// never lets a frame begin. The reads are scripted; what is read is told as a trace sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Frames.h"
#include "link/Pbt.h"

namespace {

namespace pbt = zv::pbt;

// A line that delivers `bytes`, then fails or falls silent. A read that meets the failure
// fails whole, whatever it had read before, as the port's reads do.
struct ScriptedLine {
    Bytes bytes;
    bool failsAtEnd = false;
    std::size_t at = 0;

    long Read(std::uint8_t* to, std::size_t n) {
        std::size_t got = 0;
        while (got < n && at < bytes.size()) to[got++] = bytes[at++];
        return got < n && failsAtEnd ? -1 : static_cast<long>(got);
    }
};

TEST(Reception, SaysWhyNoReplyCame) {
    const Bytes request = {0x68, 0x04, 0x04, 0x68, 0x7F, 0x64, 0x47, 0xF5, 0x1F, 0x16};
    const Bytes head = {0x68, 0x04, 0x04, 0x68};
    const Bytes noise(pbt::kMaxReceived + 1, 0x00);
    const struct {
        const char* name;
        ScriptedLine line;
        bool lineFailed;
        pbt::Refusal why;
        std::size_t held;                                  // bytes of the frame begun
        std::vector<std::pair<std::size_t, pbt::Refusal>>  // groups passed over: size, reason
            noted;
    } cases[] = {
        {"line fails in the middle of a frame", {head, true}, false, pbt::Refusal::LineError, head.size(), {}},
        {"line fails before a first byte, after noise",
         {{0x00, 0x55}, true},
         true,
         pbt::Refusal::LineError,
         0,
         {{2, pbt::Refusal::NoStart}}},
        {"a frame's worth of noise and more",
         {noise, false},
         false,
         pbt::Refusal::NoStart,
         0,
         {{noise.size(), pbt::Refusal::NoStart}}},
        {"the echo, then silence",
         {request, false},
         false,
         pbt::Refusal::Timeout,
         0,
         {{request.size(), pbt::Refusal::Echo}}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::size_t, pbt::Refusal>> noted;
        std::uint8_t f[pbt::kMaxReceived];
        const pbt::Reception r = pbt::ReceiveReply(
            f, request, [&](std::uint8_t* to, std::size_t n) { return c.line.Read(to, n); },
            [&](std::span<const std::uint8_t> bytes, pbt::Refusal why) { noted.emplace_back(bytes.size(), why); });
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.lineFailed, c.lineFailed);
        EXPECT_EQ(r.why, c.why);
        EXPECT_EQ(r.held, c.held);
        EXPECT_EQ(noted, c.noted);
    }
}

}  // namespace
