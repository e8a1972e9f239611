// The wait for a reply as Transact does it (zv::pbt::ReceiveReply): noise before the first
// byte, the request's own echo, then the frame, over a line that falls silent where the
// input says and may fail at its end. The frame taken is valid, is exactly the last bytes
// read, and is never the first frame when that one is the request; the waits are bounded;
// AcceptReply agrees with the frame. Then the same frame behind the request, and the
// request alone, are received as an echoing line would bring them.
//
// Input: flags, command length, echo position, garble position, two gap positions, the
// command, then the bytes on the line.
//   flags bit 0: the request's frame goes into the line at the echo position
//         bit 1: the echo is garbled at the garble position (one bit)
//         bit 2: the echo goes in twice
//         bit 3: the line fails at its end instead of falling silent
//         bits 4-5, 6-7: how many waits each gap lasts, less one
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Check.h"
#include "FrameChecks.h"
#include "link/Pbt.h"

namespace pbt = zv::pbt;

namespace {

// Reads on the line: each brings what is there up to the next silence; a read that meets
// a silence ends there, and the silence lasts as many reads as it has waits.
struct Line {
    std::span<const std::uint8_t> data;
    struct Gap {
        std::size_t at;
        int waits;
    };
    std::vector<Gap> gaps;
    bool failsAtEnd = false;
    std::size_t pos = 0;
    int reads = 0;
    bool failedFirst = false;  // a read for a first byte (one byte) failed

    long Read(std::uint8_t* to, std::size_t n) {
        ++reads;
        std::size_t got = 0;
        while (got < n) {
            auto gap = std::find_if(gaps.begin(), gaps.end(), [&](const Gap& g) { return g.at == pos && g.waits > 0; });
            if (gap != gaps.end()) {
                --gap->waits;
                break;
            }
            if (pos == data.size()) {
                if (got == 0 && failsAtEnd) {
                    failedFirst = n == 1;
                    return -1;
                }
                break;
            }
            to[got++] = data[pos++];
        }
        return static_cast<long>(got);
    }
};

// Four silent waits, a frame's worth of noise, a start byte and two parts, twice over.
constexpr int kMostReads = 2 * (4 + static_cast<int>(pbt::kMaxReceived) + 1 + 1 + 2);

pbt::Reception Receive(Line& line, std::span<const std::uint8_t> request, std::uint8_t* f) {
    const pbt::Reception r = pbt::ReceiveReply(f, request, [&](std::uint8_t* to, std::size_t n) {
        ZV_FUZZ_CHECK(to >= f && n <= pbt::kMaxReceived && to + n <= f + pbt::kMaxReceived);
        return line.Read(to, n);
    });
    ZV_FUZZ_CHECK(line.reads <= kMostReads);
    // A failed read for the first byte is the line gone; a failed read of a frame's part
    // only spoils the frame.
    ZV_FUZZ_CHECK(r.lineFailed == line.failedFirst);
    if (r.lineFailed) ZV_FUZZ_CHECK(r.length == 0);
    if (r.length == 0) return r;

    CheckValidFrame(f, r.length);
    ZV_FUZZ_CHECK(r.length <= line.pos);
    ZV_FUZZ_CHECK(std::memcmp(f, line.data.data() + line.pos - r.length, r.length) == 0);
    const bool isRequest = std::equal(f, f + r.length, request.begin(), request.end());
    if (isRequest) ZV_FUZZ_CHECK(r.echoSkipped);  // the first such frame is never taken
    if (r.echoSkipped) {
        const auto before = line.data.first(line.pos - r.length);
        ZV_FUZZ_CHECK(std::search(before.begin(), before.end(), request.begin(), request.end()) != before.end());
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t echoAt = data[2];
    const std::size_t garbleAt = data[3];
    const std::size_t n = std::min<std::size_t>({data[1], pbt::kMaxCommand, size - 6});
    const std::uint8_t* command = data + 6;

    const pbt::Request built = pbt::BuildRequest(127, 100, command, static_cast<std::int32_t>(n));
    std::vector<std::uint8_t> request(pbt::kMaxSent);
    request.resize(pbt::BuildFrame(built.frame.data(), built.length, request.data()));

    std::vector<std::uint8_t> stream(data + 6 + n, data + size);
    if (flags & 0x01) {
        std::vector<std::uint8_t> echo = request;
        if (flags & 0x02) echo[garbleAt % echo.size()] ^= static_cast<std::uint8_t>(1u << (garbleAt % 8));
        if (flags & 0x04) echo.insert(echo.end(), echo.begin(), echo.end());
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(std::min(echoAt, stream.size())), echo.begin(),
                      echo.end());
    }
    // Exactly sized, so that a read past the line is an AddressSanitizer report.
    const std::vector<std::uint8_t> bytes = stream;

    Line line{bytes, {{data[4], 1 + ((flags >> 4) & 3)}, {data[5], 1 + ((flags >> 6) & 3)}}, (flags & 0x08) != 0};
    std::uint8_t f[pbt::kMaxReceived];
    const pbt::Reception r = Receive(line, request, f);
    if (r.length == 0) return 0;
    const std::vector<std::uint8_t> frame(f, f + r.length);
    CheckReplies(frame);

    // Behind the request on an echoing line the same frame is taken, also when three
    // waits pass before the echo and three more before the frame: the waits start again
    // after the echo. The request alone is no reply.
    std::vector<std::uint8_t> echoed = request;
    echoed.insert(echoed.end(), frame.begin(), frame.end());
    for (int waits : {0, 3}) {
        Line again{echoed, {{0, waits}, {request.size(), waits}}, false};
        const pbt::Reception r2 = Receive(again, request, f);
        ZV_FUZZ_CHECK(r2.length == frame.size() && r2.echoSkipped);
    }
    Line alone{request, {}, false};
    const pbt::Reception r3 = Receive(alone, request, f);
    ZV_FUZZ_CHECK(r3.length == 0 && r3.echoSkipped);
    return 0;
}
