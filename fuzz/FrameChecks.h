#pragma once
// Checks of a received reply frame that the reply targets share: the frame's own form, and
// what AcceptReply makes of it. Written from the frame layout, not from link/Pbt.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Check.h"
#include "link/Pbt.h"

// A frame of `length` bytes that the receiver took: 1, 6 or LE + 6 bytes of the right form,
// its FCS and end byte recomputing.
inline void CheckValidFrame(const std::uint8_t* frame, std::size_t length) {
    ZV_FUZZ_CHECK(length >= 1 && length <= zv::pbt::kMaxReceived);
    switch (frame[0]) {
    case 0xE5:
        ZV_FUZZ_CHECK(length == 1);
        break;
    case 0x10:
        ZV_FUZZ_CHECK(length == 6);
        ZV_FUZZ_CHECK(frame[4] == static_cast<std::uint8_t>(frame[1] + frame[2] + frame[3]));
        ZV_FUZZ_CHECK(frame[5] == 0x16);
        break;
    case 0x68: {
        const std::size_t le = frame[1];
        ZV_FUZZ_CHECK(length == le + 6);
        ZV_FUZZ_CHECK(frame[2] == frame[1] && frame[3] == 0x68);
        unsigned sum = 0;
        for (std::size_t i = 0; i < le; ++i) sum += frame[4 + i];
        ZV_FUZZ_CHECK(frame[4 + le] == static_cast<std::uint8_t>(sum));
        ZV_FUZZ_CHECK(frame[5 + le] == 0x16);
        break;
    }
    default:
        ZV_FUZZ_CHECK(false);  // no other first byte is ever accepted
    }
}

// AcceptReply takes exactly an SD2 reply to `source` (DA equal as a whole number, FC 0x07,
// 0xF5, LE at least 4, the data inside the buffer); its text is the data after 0xF5 up to
// the first zero byte. `frame` is sized exactly, so a read past it is a report.
inline void CheckReply(std::span<const std::uint8_t> frame, std::int32_t source) {
    const std::optional<std::string> text = zv::pbt::AcceptReply(frame, source);
    const std::size_t le = frame.size() >= 2 ? frame[1] : 0;
    const bool reply = frame.size() >= 8 && frame[0] == 0x68 && le >= 4 && frame.size() >= le + 4 &&
                       std::int32_t{frame[4]} == source && frame[6] == 0x07 && frame[7] == 0xF5;
    ZV_FUZZ_CHECK(text.has_value() == reply);
    if (!text) return;
    const std::size_t n = text->size();
    ZV_FUZZ_CHECK(n <= le - 4);
    ZV_FUZZ_CHECK(std::memcmp(text->data(), frame.data() + 8, n) == 0);
    ZV_FUZZ_CHECK(text->find('\0') == std::string::npos);
    ZV_FUZZ_CHECK(n == le - 4 || frame[8 + n] == 0);  // ends at the data's end or a zero byte
}

// As the frame's own DA, as that DA beyond a byte, and as another address.
inline void CheckReplies(std::span<const std::uint8_t> frame) {
    const std::int32_t da = frame.size() > 4 ? frame[4] : 100;
    for (std::int32_t source : {da, da + 256, da - 256, (da + 1) & 0xFF}) CheckReply(frame, source);
}
