/*
 * Implements the PBT framing that the header declares: the modulo-256 checksum, building a frame
 * for sending, staged checks of a received frame, and the command request and reply telegrams.
 * BuildRequest fills a buffer at frame offsets. BuildFrame then wraps such a buffer with start
 * bytes, LE, LEr, FCS and end byte. ReceiveFrame in the header calls the three Valid checks in
 * turn. AcceptReply reads the text out of a frame that has already passed them.
 */
#include "link/Pbt.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "common/Messages.h"

namespace zv::pbt {

std::uint8_t Fcs(const std::uint8_t* p, std::size_t n) {
    unsigned sum = 0;
    // The unsigned sum is cut to its low byte: 0x7F 0x64 0x47 0xF5 sum to 0x21F, giving FCS 0x1F.
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<std::uint8_t>(sum);
}

std::size_t BuildFrame(const std::uint8_t* in, std::int32_t length, std::uint8_t* out) {
    if (length == 1) {
        out[0] = kSC;
        return 1;
    }
    if (length == 6) {
        out[0] = kSD1;
        out[1] = in[1];
        out[2] = in[2];
        out[3] = in[3];
        out[4] = Fcs(out + 1, 3);
        out[5] = kEnd;
        return 6;
    }
    // LE counts DA, SA, FC and data; for example, length 10 gives LE 4 and the frame 68 04 04 68
    // 7F 64 47 F5 1F 16.
    const auto le = static_cast<std::size_t>(length - 6);
    out[0] = kSD2;
    out[1] = out[2] = static_cast<std::uint8_t>(le);
    out[3] = kSD2;
    // Input and output share offsets, so in[0..3] are never read for SD2.
    for (std::size_t i = 0; i < le; ++i) out[4 + i] = in[4 + i];
    out[4 + le] = Fcs(out + 4, le);
    out[5 + le] = kEnd;
    return le + 6;
}

bool ValidSd1(const std::uint8_t* f) { return f[0] == kSD1 && f[4] == Fcs(f + 1, 3) && f[5] == kEnd; }

bool ValidSd2Head(const std::uint8_t* f) { return f[0] == kSD2 && f[1] == f[2] && f[3] == kSD2; }

bool ValidSd2Tail(const std::uint8_t* f) {
    const std::size_t le = f[1];
    return f[5 + le] == kEnd && f[4 + le] == Fcs(f + 4, le);
}

Request BuildRequest(std::int32_t station, std::int32_t source, const std::uint8_t* command, std::int32_t n) {
    if (n < 0 || n > kMaxCommand) throw Error(msg::InvalidPbtLength);
    Request r;
    r.frame[4] = static_cast<std::uint8_t>(station & 0xFF);
    r.frame[5] = static_cast<std::uint8_t>(source & 0xFF);
    r.frame[6] = kRequestFc;
    r.frame[7] = kTextMark;
    if (n > 0) std::memcpy(r.frame.data() + kCommandOffset, command, static_cast<std::size_t>(n));
    // Adds the 8 bytes before the command plus FCS and end byte: n = 0 gives 10. Bytes 0..3 stay
    // zero; BuildFrame writes them.
    r.length = n + static_cast<std::int32_t>(kCommandOffset) + 2;
    return r;
}

std::optional<std::string> AcceptReply(std::span<const std::uint8_t> frame, std::int32_t source, Refusal* why) {
    const auto refuse = [why](Refusal reason) -> std::optional<std::string> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    if (frame.empty() || frame[0] != kSD2) return refuse(Refusal::Function);
    if (frame.size() < kCommandOffset) return refuse(Refusal::Short);
    const std::size_t le = frame[1];
    if (le < 4) return refuse(Refusal::Function);
    // Only the data must be present; FCS and end byte are not required or checked here.
    if (frame.size() < le + 4) return refuse(Refusal::Short);
    if (std::int32_t{frame[4]} != source) return refuse(Refusal::Address);
    if (frame[6] != kReplyFc || frame[7] != kTextMark) return refuse(Refusal::Function);
    if (why != nullptr) *why = Refusal::None;
    const auto text = frame.subspan(kCommandOffset, le - 4);
    // Without a zero byte the text runs to the end of the data; LE 4 gives an empty string.
    return std::string(text.begin(), std::find(text.begin(), text.end(), std::uint8_t{0}));
}

}  // namespace zv::pbt
