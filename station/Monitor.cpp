/*
 * Carries out one monitor command on a MonitorState and returns the reply text. Execute first
 * tries the binary download blocks (s and n), which write memory once their CRC matches. It then
 * parses CR-ended text commands in Text, tried in a fixed order so that narrower forms win, such
 * as the speed command before a plain memory write. Every memory access masks its address to 24
 * bits.
 */
#include "station/Monitor.h"

#include <bit>
#include <cstdio>
#include <string_view>

#include "station/Frame.h"

namespace zv::station {

namespace {

constexpr std::uint32_t kAddrMask = 0xFFFFFF;      // memory is 24-bit and wraps
// With 251 characters, an R reply of "=", two digits a byte and a CR fits up to 0x7C bytes (1 +
// 248 + 1 = 250).
constexpr std::size_t kMaxText = kMaxSd2Data - 1;  // a reply frame's data less the 0xF5

const std::string kUnknown = "?\r";
const std::string kBadBlock = "!BLK\r";
const std::string kBadCrc = "!CRC\r";
const std::string kDone = "*\r";
const std::string kOk = "ok\r";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Exactly the hex digits of t, or none.
std::optional<std::uint32_t> Hex(std::string_view t) {
    // More than eight digits would not fit in 32 bits.
    if (t.empty() || t.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : t) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view t) {
    // An odd count leaves half a byte, so the whole text is refused.
    if (t.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const auto b = Hex(t.substr(i, 2));
        if (!b) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*b));
    }
    return out;
}

bool AllDigits(std::string_view t) {
    for (char c : t)
        if (c < '0' || c > '9') return false;
    // An empty text does not count as a number.
    return !t.empty();
}

void Store(MonitorState& state, std::uint32_t address, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) state.memory[(address + i) & kAddrMask] = bytes[i];
}

std::string Ack(std::uint32_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "*%06X\r", static_cast<unsigned>(address & kAddrMask));
    return buf;
}

std::uint8_t U8(char c) { return static_cast<std::uint8_t>(c); }

std::uint32_t Addr24(const std::string& payload) {
    // The address is little-endian in bytes 1 to 3, so 34 12 00 gives 0x001234.
    return U8(payload[1]) | (std::uint32_t{U8(payload[2])} << 8) | (std::uint32_t{U8(payload[3])} << 16);
}

bool CrcOk(const std::string& payload) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(payload.data());
    const std::uint16_t crc = BlockCrc(b, payload.size() - 2);
    // The CRC covers every byte but the last two and is sent low byte first.
    return U8(payload[payload.size() - 2]) == (crc & 0xFF) && U8(payload[payload.size() - 1]) == (crc >> 8);
}

// A download block, when the payload has the shape of one.
std::optional<std::string> Block(MonitorState& state, const std::string& payload) {
    // An s-block is 's', three address bytes, a count, that many data bytes and two CRC bytes,
    // count + 7 in all, with a count of 1 to 128.
    if (payload[0] == 's' && payload.size() >= 8) {
        const std::size_t count = U8(payload[4]);
        if (count < 1 || count > 128 || payload.size() != count + 7) return std::nullopt;
        if (!CrcOk(payload)) return kBadCrc;
        const std::uint32_t a = Addr24(payload);
        Store(state, a, reinterpret_cast<const std::uint8_t*>(payload.data()) + 5, count);
        return Ack(a);
    }
    // An n-block is 'n', three address bytes, a 16-byte bitmap over a 128-byte line, one byte for
    // each set bit, and the CRC, mapped + 22 bytes in all.
    if (payload[0] == 'n' && payload.size() >= 22) {
        std::size_t mapped = 0;
        for (std::size_t i = 4; i < 20; ++i) mapped += static_cast<std::size_t>(std::popcount(U8(payload[i])));
        if (mapped < 1 || payload.size() != mapped + 22) return std::nullopt;
        if (!CrcOk(payload)) return kBadCrc;
        const std::uint32_t base = Addr24(payload);
        // The base must start a 128-byte line: 0x000180 is taken, 0x000181 is refused.
        if ((base & 0x7F) != 0) return kBadBlock;
        std::size_t k = 20;
        for (unsigned j = 0; j < 128; ++j)
            if (U8(payload[4 + j / 8]) & (1u << (j % 8))) state.memory[(base + j) & kAddrMask] = U8(payload[k++]);
        return Ack(base);
    }
    return std::nullopt;
}

bool LooksLikeText(const std::string& c) {
    if (c.empty() || c.back() != '\r') return false;
    // LF is allowed besides printable ASCII, because the R command ends in LF before its CR.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const auto b = U8(c[i]);
        if ((b < 0x20 || b > 0x7E) && b != '\n') return false;
    }
    return true;
}

std::optional<std::string> Read(const MonitorState& state, std::string_view t) {
    // R<address, 6 or 7 hex digits>,<count, 2 hex digits> LF
    const auto comma = t.find(',');
    if (comma == std::string_view::npos || t.back() != '\n') return kUnknown;
    // A comma at index 7 or 8 leaves 6 or 7 address digits after the R.
    const auto addr = comma >= 7 && comma <= 8 ? Hex(t.substr(1, comma - 1)) : std::nullopt;
    // The count is what lies between the comma and the final LF.
    const auto rest = t.substr(comma + 1, t.size() - comma - 2);
    const auto count = rest.size() == 2 ? Hex(rest) : std::nullopt;
    if (!addr || !count || 1 + 2 * *count + 1 > kMaxText) return kUnknown;
    static const char* digits = "0123456789ABCDEF";
    std::string reply = "=";
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint8_t b = state.memory[(*addr + i) & kAddrMask];
        reply += digits[b >> 4];
        reply += digits[b & 0xF];
    }
    return reply + "\r";
}

std::optional<std::string> Text(MonitorState& state, std::string_view t) {
    if (t.starts_with("G:")) return std::nullopt;  // go: the monitor leaves, no reply
    // This is tried before the general W form, so a speed command never lands in memory. Its two
    // hex digits follow the '<'. An unknown code changes nothing and, like a known one, gets no
    // reply.
    if (t.starts_with("W00004F<") && t.size() == 10) {
        const auto code = Hex(t.substr(8));
        if (code && SpeedOfCode(*code) != 0) state.newSpeed = SpeedOfCode(*code);
        return std::nullopt;
    }
    if (t == "rpl2") return kOk;
    if (t.starts_with("I")) {
        return "ZV384 monitor 1.0, stanice " + std::to_string(state.address) + "\r";
    }
    if (t.starts_with("R")) return Read(state, t);
    if (t.starts_with("W") && t.size() >= 8 && t[7] == '<') {
        const auto addr = Hex(t.substr(1, 6));
        const auto bytes = HexBytes(t.substr(8));
        // The same 251-character bound as R applies, so a write carries at most 125 bytes.
        if (!addr || !bytes || 1 + 2 * bytes->size() > kMaxText) return kUnknown;
        Store(state, *addr, bytes->data(), bytes->size());
        if (*addr == 0x700000 && bytes->size() == 8) {
            std::array<std::uint8_t, 8> sn{};
            for (std::size_t i = 0; i < 8; ++i) sn[i] = (*bytes)[i];
            state.serial = sn;
        }
        return kDone;
    }
    if (t == "G00700000,00000008,00FFFE17:FF0014") return ">00000000\r";
    // Clock: GYYYYMMDD,HHMMSSWW:FF0040
    if (t.size() == 25 && t[0] == 'G' && t[9] == ',' && t.substr(18) == ":FF0040" && AllDigits(t.substr(1, 8)) &&
        AllDigits(t.substr(10, 8))) {
        // The checks above take G, eight date digits, a comma, eight digits and the seven
        // characters of ":FF0040", 25 in all; the text without its CR is kept.
        state.clock = std::string(t);
        return kOk;
    }
    // S-record header, count and end records are taken as they come.
    if (t.size() >= 2 && t[0] == 'S' && std::string_view("05789").find(t[1]) != std::string_view::npos) return kDone;
    return kUnknown;
}

}  // namespace

// Any other code gives 0, which Text treats as no change of speed.
std::int32_t SpeedOfCode(unsigned code) {
    switch (code) {
    case 0x01:
        return 384000;
    case 0x02:
        return 192000;
    case 0x03:
        return 128000;
    case 0x04:
        return 96000;
    case 0x05:
        return 76800;
    case 0x0A:
        return 38400;
    default:
        return 0;
    }
}

std::optional<std::string> Execute(MonitorState& state, const std::string& command) {
    if (!command.empty() && (command[0] == 's' || command[0] == 'n')) {
        auto reply = Block(state, command);
        const bool text = LooksLikeText(command);
        // A block-shaped command that is also valid text and fails its CRC falls through to the
        // text commands. One that is not text gets its block reply, or !BLK when it has no block
        // shape.
        if (reply && !(text && *reply == kBadCrc)) return reply;
        if (!text) return kBadBlock;
    }
    if (!LooksLikeText(command)) return kUnknown;
    // The CR is cut off before the text commands see the command.
    return Text(state, std::string_view(command).substr(0, command.size() - 1));
}

}  // namespace zv::station
