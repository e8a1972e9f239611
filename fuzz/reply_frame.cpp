// The reply frame as Transact receives it: the input is the byte stream on the line, read
// part by part through the same ReceiveFrame that Transact uses. An accepted frame is 1, 6
// or LE + 6 bytes, is exactly the bytes that came, and its FCS and end byte recompute; no
// read goes past what came. Every accepted frame, and the raw input too, then goes through
// AcceptReply as Exchange takes a reply, whose text is checked against the frame. The
// second half builds frames from the input and receives them: any frame that may be
// sent, and a command's request turned round into the station's reply.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Check.h"
#include "FrameChecks.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "link/Pbt.h"

namespace pbt = zv::pbt;

namespace {

// The line: each read brings at most what is left, as a read cut off by its time-out does.
struct Line {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool ReadPart(std::uint8_t* to, std::size_t n) {
        const std::size_t got = std::min(n, size - pos);
        std::memcpy(to, data + pos, got);
        pos += got;
        return got == n;
    }
};

std::size_t Receive(const std::uint8_t* data, std::size_t size, std::uint8_t* frame) {
    if (size == 0) return 0;  // no first byte: Transact gives up before ReceiveFrame
    Line line{data, size, 1};
    frame[0] = data[0];
    const std::size_t length = pbt::ReceiveFrame(frame, [&](std::uint8_t* to, std::size_t n) {
        ZV_FUZZ_CHECK(to >= frame && to + n <= frame + pbt::kMaxReceived);
        return line.ReadPart(to, n);
    });
    ZV_FUZZ_CHECK(line.pos <= size);
    if (length == 0) return 0;

    ZV_FUZZ_CHECK(length == line.pos);  // the frame is all that was read, nothing more
    ZV_FUZZ_CHECK(std::memcmp(frame, data, length) == 0);
    CheckValidFrame(frame, length);
    return length;
}

std::int32_t Int16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// A request from the input (station and source as 16-bit numbers, the rest the command):
// laid out at its offsets or refused for its length alone. Sent and received, it is the
// request; turned round (DA the source's low 8 bits, FC 0x07) it is a reply whose text is
// the command up to its first zero byte, taken for a source address of 0..255 only.
void CheckRequest(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const std::int32_t station = Int16(data);
    const std::int32_t source = Int16(data + 2);
    const std::uint8_t* command = data + 4;
    // Longer commands are refused like the first one too long; no need to build them all.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(size - 4, pbt::kMaxCommand + 2));

    pbt::Request request;
    try {
        request = pbt::BuildRequest(station, source, command, n);
    } catch (const zv::Error& e) {
        ZV_FUZZ_CHECK(n > pbt::kMaxCommand && e.what() == zv::msg::InvalidPbtLength);
        return;
    }
    ZV_FUZZ_CHECK(n <= pbt::kMaxCommand);
    ZV_FUZZ_CHECK(request.length == n + 10);
    ZV_FUZZ_CHECK(request.frame[4] == static_cast<std::uint8_t>(station) &&
                  request.frame[5] == static_cast<std::uint8_t>(source));
    ZV_FUZZ_CHECK(request.frame[6] == 0x47 && request.frame[7] == 0xF5);
    ZV_FUZZ_CHECK(std::memcmp(request.frame.data() + 8, command, static_cast<std::size_t>(n)) == 0);

    std::vector<std::uint8_t> out(pbt::kMaxSent);
    out.resize(pbt::BuildFrame(request.frame.data(), request.length, out.data()));
    std::uint8_t back[pbt::kMaxReceived];
    ZV_FUZZ_CHECK(Receive(out.data(), out.size(), back) == out.size());
    ZV_FUZZ_CHECK(!pbt::AcceptReply(std::span(back, out.size()), source).has_value());  // FC 0x47

    std::array<std::uint8_t, pbt::kMaxSent> turned = request.frame;
    turned[4] = static_cast<std::uint8_t>(source);
    turned[6] = 0x07;
    out.resize(pbt::kMaxSent);
    out.resize(pbt::BuildFrame(turned.data(), request.length, out.data()));
    ZV_FUZZ_CHECK(Receive(out.data(), out.size(), back) == out.size());
    const std::string expected(command, std::find(command, command + n, std::uint8_t{0}));
    ZV_FUZZ_CHECK(pbt::AcceptReply(std::span(back, out.size()), source & 0xFF) == expected);
    ZV_FUZZ_CHECK(pbt::AcceptReply(std::span(back, out.size()), source).has_value() == (source >= 0 && source <= 255));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly sized copy, so that a read past the input is an AddressSanitizer report.
    const std::vector<std::uint8_t> stream(data, data + size);
    std::uint8_t frame[pbt::kMaxReceived];
    if (const std::size_t length = Receive(stream.data(), stream.size(), frame); length > 0)
        CheckReplies(std::vector<std::uint8_t>(frame, frame + length));
    CheckReplies(stream);

    // Every frame that may be sent is received whole: the first input byte picks the
    // length, the rest fills DA, SA, FC and data.
    if (size >= 1) {
        const std::int32_t lengths[] = {1, 6};
        const std::int32_t length =
            data[0] < 2 ? lengths[data[0]] : 7 + static_cast<std::int32_t>(data[0] % (pbt::kMaxSent - 6));
        ZV_FUZZ_CHECK(pbt::ValidLength(length));
        std::uint8_t in[pbt::kMaxSent] = {};
        std::memcpy(in, data + 1, std::min<std::size_t>(size - 1, sizeof in));
        std::vector<std::uint8_t> out(pbt::kMaxSent);
        const std::size_t built = pbt::BuildFrame(in, length, out.data());
        ZV_FUZZ_CHECK(built == static_cast<std::size_t>(length));
        out.resize(built);
        std::uint8_t back[pbt::kMaxReceived];
        ZV_FUZZ_CHECK(Receive(out.data(), out.size(), back) == built);
    }
    CheckRequest(data, size);
    return 0;
}
