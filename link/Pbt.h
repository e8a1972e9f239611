#pragma once
// The PBT frame forms: SC (0xE5), SD1 (0x10 DA SA FC FCS 0x16) and SD2
// (0x68 LE LEr 0x68 DA SA FC data FCS 0x16), and the request and reply telegrams of the
// station's commands. Pure code, no I/O.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace zv::pbt {

inline constexpr std::uint8_t kSC = 0xE5;
inline constexpr std::uint8_t kSD1 = 0x10;
inline constexpr std::uint8_t kSD2 = 0x68;
inline constexpr std::uint8_t kEnd = 0x16;

inline constexpr std::size_t kMaxSent = 255;      // SD2 with LE up to 249
inline constexpr std::size_t kMaxReceived = 261;  // SD2 with LE up to 255

// A command travels as SD2 DA SA 0x47 0xF5 command, its reply as SD2 DA SA 0x07 0xF5 text.
inline constexpr std::uint8_t kRequestFc = 0x47;
inline constexpr std::uint8_t kReplyFc = 0x07;
inline constexpr std::uint8_t kTextMark = 0xF5;
inline constexpr std::size_t kCommandOffset = 8;
inline constexpr std::int32_t kMaxCommand = static_cast<std::int32_t>(kMaxSent - kCommandOffset - 2);  // 245

// Lengths that may be sent: 1 (SC), 6 (SD1), 7..255 (SD2).
constexpr bool ValidLength(std::int32_t length) { return length == 1 || length == 6 || (length >= 7 && length <= 255); }

// Sum of n bytes modulo 256.
std::uint8_t Fcs(const std::uint8_t* p, std::size_t n);

// Builds the frame of a valid length from the caller's buffer, which holds DA, SA, FC
// and data at their frame offsets; writes start bytes, LE, LEr, FCS and end byte.
// `out` holds kMaxSent bytes. Returns the frame's length.
std::size_t BuildFrame(const std::uint8_t* in, std::int32_t length, std::uint8_t* out);

// Whether a byte begins a frame (SC, SD1 or SD2).
constexpr bool StartsFrame(std::uint8_t b) { return b == kSC || b == kSD1 || b == kSD2; }

// Checks of a received frame, stage by stage as it is read:
// the whole 6 bytes of an SD1 frame;
bool ValidSd1(const std::uint8_t* f);
// the first 4 bytes of an SD2 frame (0x68, LE = LEr, 0x68);
bool ValidSd2Head(const std::uint8_t* f);
// the whole SD2 frame of LE + 6 bytes, its head already checked.
bool ValidSd2Tail(const std::uint8_t* f);

// Why bytes read are no reply: a wait that brought nothing, bytes that cannot begin a
// frame, a frame spoilt in one of its checks, a frame that is no reply to the request, a
// line error, or the request's own echo. None for a frame that passed.
enum class Refusal : std::uint8_t {
    None,
    Timeout,
    NoStart,
    Fcs,
    LeLer,
    Short,
    NoEnd,
    Address,
    Function,
    LineError,
    Echo,
};

// Reads the rest of a reply frame whose first byte is already in f[0], one read per part
// as the line delivers it, and checks each part. `readPart(to, n)` must fill n bytes at
// `to` and say whether all n came; a short part spoils the frame and nothing more is read.
// `f` holds kMaxReceived bytes. Returns the frame's length (1, 6 or LE + 6), 0 when the
// frame is not valid; `why`, when given, is told the check it failed.
template <typename ReadPart>
std::size_t ReceiveFrame(std::uint8_t* f, ReadPart&& readPart, Refusal* why = nullptr) {
    const auto refuse = [why](Refusal reason) {
        if (why != nullptr) *why = reason;
        return std::size_t{0};
    };
    if (why != nullptr) *why = Refusal::None;
    switch (f[0]) {
    case kSC:
        return 1;
    case kSD1:
        if (!readPart(f + 1, std::size_t{5})) return refuse(Refusal::Short);
        if (f[5] != kEnd) return refuse(Refusal::NoEnd);
        if (!ValidSd1(f)) return refuse(Refusal::Fcs);
        return 6;
    case kSD2:
        if (!readPart(f + 1, std::size_t{3})) return refuse(Refusal::Short);
        if (!ValidSd2Head(f)) return refuse(Refusal::LeLer);
        if (!readPart(f + 4, std::size_t{f[1]} + 2)) return refuse(Refusal::Short);
        if (f[5 + f[1]] != kEnd) return refuse(Refusal::NoEnd);
        if (!ValidSd2Tail(f)) return refuse(Refusal::Fcs);
        return std::size_t{f[1]} + 6;
    default:
        return refuse(Refusal::NoStart);
    }
}

// How the wait for a reply ended: the reply frame's length (1, 6 or LE + 6) in the
// buffer, 0 when no valid frame came; or a failed wait for the first byte, which means
// the line is gone.
struct Reception {
    std::size_t length = 0;
    bool lineFailed = false;
    bool echoSkipped = false;  // the request came back first and was passed over
    // Why no valid frame came (None when one did), and how many bytes of the last frame
    // begun are at the front of the buffer, valid or not: what a trace shows of the end.
    Refusal why = Refusal::Timeout;
    std::size_t held = 0;
};

// The observer of ReceiveReply when nobody watches: calls to it cost nothing.
struct NoNote {
    void operator()(std::span<const std::uint8_t>, Refusal) const {}
};

// Receives the reply to `request`, the frame just written, as Transact does, one read at
// a time. `read(to, n)` reads up to n bytes into `to`, waiting as long as n bytes of a
// reply may take; it returns the count, fewer when the time ran out, or -1 when the line
// failed. `f` holds kMaxReceived bytes.
//
// The first byte is awaited with up to four reads that bring nothing. Bytes that cannot
// begin a frame (noise as the line turns round) are passed over meanwhile, a frame's worth
// at most, and do not use up the waits. Then the frame is read by ReceiveFrame.
//
// An adapter that hears its own transmission hands the request back before the reply. A
// frame identical to the request can be no reply to it: the first frame is passed over
// when it is one, and the reply is awaited behind it as from the start, its four waits
// included. Once only: a line that keeps repeating the request has no reply to give.
//
// `note(bytes, why)` is told of the bytes passed over on the way (noise: NoStart; the
// echo: Echo); how the wait ended, and with what bytes, the Reception tells.
template <typename Read, typename Note = NoNote>
Reception ReceiveReply(std::uint8_t* f, std::span<const std::uint8_t> request, Read&& read, Note&& note = Note{}) {
    constexpr bool kNoted = !std::is_same_v<std::remove_cvref_t<Note>, NoNote>;
    Reception r;
    bool partFailed = false;
    auto readPart = [&](std::uint8_t* to, std::size_t n) {
        const long got = read(to, n);
        if (got < 0) {
            partFailed = true;
            return false;
        }
        r.held = static_cast<std::size_t>(to - f) + static_cast<std::size_t>(got);
        return got == static_cast<long>(n);
    };
    for (;;) {
        bool first = false;
        std::size_t skipped = 0;
        [[maybe_unused]] std::uint8_t noise[kMaxReceived + 1];
        const auto noteNoise = [&] {
            if constexpr (kNoted) {
                if (skipped > 0) note(std::span<const std::uint8_t>(noise, skipped), Refusal::NoStart);
            }
        };
        for (int silent = 0; silent < 4 && !first;) {
            const long got = read(f, std::size_t{1});
            if (got < 0) {
                noteNoise();
                r.lineFailed = true;
                r.why = Refusal::LineError;
                r.held = 0;
                return r;
            }
            if (got == 0) {
                ++silent;
            } else if (StartsFrame(f[0])) {
                first = true;
            } else {
                if constexpr (kNoted) noise[skipped] = f[0];
                if (++skipped > kMaxReceived) {
                    noteNoise();
                    r.why = Refusal::NoStart;
                    r.held = 0;
                    return r;
                }
            }
        }
        noteNoise();
        if (!first) {
            r.why = Refusal::Timeout;
            r.held = 0;
            return r;
        }

        r.held = 1;
        Refusal why = Refusal::None;
        const std::size_t length = ReceiveFrame(f, readPart, &why);
        if (length == 0) {
            r.why = partFailed ? Refusal::LineError : why;
            return r;
        }
        if (!r.echoSkipped && std::equal(f, f + length, request.begin(), request.end())) {
            r.echoSkipped = true;
            note(std::span<const std::uint8_t>(f, length), Refusal::Echo);
            continue;
        }
        r.length = length;
        r.held = length;
        r.why = Refusal::None;
        return r;
    }
}

// A request as Transact takes it: DA, SA, FC and data at their frame offsets.
struct Request {
    std::array<std::uint8_t, kMaxSent> frame{};
    std::int32_t length = 0;  // of the whole frame on the line: command bytes + 10
};

// The request carrying n command bytes from `source` to `station`, each address as its
// low 8 bits. Raises "Invalid PBT length." for a count outside 0..245, which no frame
// can carry.
Request BuildRequest(std::int32_t station, std::int32_t source, const std::uint8_t* command, std::int32_t n);

// The text of a reply to a request from `source`: the data after 0xF5 up to the first
// zero byte. None when `frame` is no such reply: not SD2, LE below 4, DA other than the
// source address (compared as whole numbers, so a source address outside 0..255 never
// matches although its request carried the low 8 bits), FC other than 0x07, no 0xF5, or
// a buffer that ends before the frame's data. SA is not looked at. `why`, when given, is
// told the reason of a refusal: Address for the DA, Short for the buffer, Function for
// everything else (no SD2 frame, no room for FC and 0xF5, another FC or mark).
std::optional<std::string> AcceptReply(std::span<const std::uint8_t> frame, std::int32_t source,
                                       Refusal* why = nullptr);

}  // namespace zv::pbt
