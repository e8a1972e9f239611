// The simulated station's side of the line: a byte stream from the host, in chunks, through
// its frame reader (zv::station::FrameReader) and every request for it through its monitor
// (zv::station::Execute) as the station serves it; and the same bytes as one command text.
//
// The reader hands out valid SD2 frames only, each exactly the stream's bytes at its
// position, in order and without overlap; every byte is a frame's, skipped or still pending,
// and what is pending holds no complete frame and is less than one. Every reply fits one
// frame and is printable text ending in CR; only the go and speed commands get none; memory
// stays the 16 MiB image and a refused command changes none of it; an acknowledged write
// or block holds the bytes it carried, a read reply shows the memory, a block's
// acknowledgement names the block's address.
//
// Input: the station address, the chunk size (0: all at once), then the stream.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "station/Frame.h"
#include "station/Monitor.h"

namespace st = zv::station;

namespace {

constexpr std::size_t kMemory = 0x1000000;
constexpr std::uint32_t kMask = 0xFFFFFF;

std::uint8_t U8(char c) { return static_cast<std::uint8_t>(c); }

std::optional<std::uint32_t> Hex(std::string_view t) {
    if (t.empty() || t.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// The monitor's state, made once: 16 MiB exactly, so that an index past it is an
// AddressSanitizer report. Every input starts from erased memory.
st::MonitorState& State() {
    static st::MonitorState* state = [] {
        auto* s = new st::MonitorState;
        s->memory.assign(kMemory, 0xFF);
        s->memory.shrink_to_fit();
        return s;
    }();
    return *state;
}

// The memory a command may touch, by its own words: a block's window, a write's bytes.
struct Footprint {
    std::uint32_t address = 0;
    std::size_t size = 0;
    std::vector<std::uint8_t> saved;
};

Footprint FootprintOf(const st::MonitorState& s, const std::string& c) {
    Footprint fp;
    if (c.size() >= 4 && (c[0] == 's' || c[0] == 'n')) {
        fp.address = U8(c[1]) | std::uint32_t{U8(c[2])} << 8 | std::uint32_t{U8(c[3])} << 16;
        fp.size = 256;  // an s-blok's count or an n-blok's window
    } else if (c.size() >= 8 && c[0] == 'W' && c[7] == '<') {
        if (const auto a = Hex(std::string_view(c).substr(1, 6))) {
            fp.address = *a;
            fp.size = (c.size() - 8) / 2 + 1;
        }
    }
    for (std::size_t i = 0; i < fp.size; ++i) fp.saved.push_back(s.memory[(fp.address + i) & kMask]);
    return fp;
}

bool Unchanged(const st::MonitorState& s, const Footprint& fp) {
    for (std::size_t i = 0; i < fp.size; ++i)
        if (s.memory[(fp.address + i) & kMask] != fp.saved[i]) return false;
    return true;
}

bool Holds(const st::MonitorState& s, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (s.memory[(address + i) & kMask] != bytes[i]) return false;
    return true;
}

std::string HexOf(const st::MonitorState& s, std::uint32_t address, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = s.memory[(address + i) & kMask];
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// One command through the monitor, its promises checked; what it may have changed is
// kept in `undo` for the end of the input.
void Serve(const std::string& c, std::vector<Footprint>& undo) {
    st::MonitorState& s = State();
    const std::uint8_t* memory = s.memory.data();
    Footprint fp = FootprintOf(s, c);
    const std::optional<std::string> reply = st::Execute(s, c);
    ZV_FUZZ_CHECK(s.memory.size() == kMemory && s.memory.data() == memory);

    const bool text = !c.empty() && c.back() == '\r';
    if (s.newSpeed) {
        ZV_FUZZ_CHECK(!reply && text && c.starts_with("W00004F<") && c.size() == 11);
        ZV_FUZZ_CHECK(st::SpeedOfCode(Hex(std::string_view(c).substr(8, 2)).value_or(0)) == *s.newSpeed);
        s.newSpeed.reset();
    }
    if (!reply) {
        // Only the go command and the speed command leave the monitor without a reply.
        ZV_FUZZ_CHECK(text && (c.starts_with("G:") || (c.starts_with("W00004F<") && c.size() == 11)));
        ZV_FUZZ_CHECK(Unchanged(s, fp));
        return;
    }
    const std::string& r = *reply;
    ZV_FUZZ_CHECK(!r.empty() && r.back() == '\r');
    ZV_FUZZ_CHECK(1 + r.size() <= st::kMaxSd2Data);  // 0xF5 and the text in one frame
    for (std::size_t i = 0; i + 1 < r.size(); ++i) ZV_FUZZ_CHECK(U8(r[i]) >= 0x20 && U8(r[i]) <= 0x7E);

    if (r == "?\r" || r == "!CRC\r" || r == "!BLK\r") {
        ZV_FUZZ_CHECK(Unchanged(s, fp));
    } else if (r.size() == 8 && r[0] == '*') {
        // A block: its address acknowledged, its bytes stored.
        ZV_FUZZ_CHECK(c[0] == 's' || c[0] == 'n');
        ZV_FUZZ_CHECK(Hex(std::string_view(r).substr(1, 6)) == fp.address);
        if (c[0] == 's') {
            ZV_FUZZ_CHECK(c.size() == std::size_t{U8(c[4])} + 7);
            ZV_FUZZ_CHECK(Holds(s, fp.address, std::vector<std::uint8_t>(c.begin() + 5, c.end() - 2)));
        } else {
            ZV_FUZZ_CHECK((fp.address & 0x7F) == 0);
            std::size_t k = 20;
            for (unsigned j = 0; j < 128; ++j)
                if (U8(c[4 + j / 8]) & (1u << (j % 8))) ZV_FUZZ_CHECK(s.memory[(fp.address + j) & kMask] == U8(c[k++]));
            ZV_FUZZ_CHECK(k + 2 == c.size());
        }
    } else if (r == "*\r" && c[0] == 'W') {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 8; i + 1 < c.size(); i += 2) {
            const auto b = Hex(std::string_view(c).substr(i, 2));
            ZV_FUZZ_CHECK(b.has_value());
            bytes.push_back(static_cast<std::uint8_t>(*b));
        }
        ZV_FUZZ_CHECK(fp.size == bytes.size() + 1 && Holds(s, fp.address, bytes));
        if (fp.address == 0x700000 && bytes.size() == 8)
            ZV_FUZZ_CHECK(s.serial && std::equal(s.serial->begin(), s.serial->end(), bytes.begin()));
    } else {
        ZV_FUZZ_CHECK(Unchanged(s, fp));
        if (r[0] == '=') {
            // R<address>,<count> LF: the memory there, two upper-case digits a byte.
            ZV_FUZZ_CHECK(c[0] == 'R');
            const std::size_t comma = c.find(',');
            const auto address = Hex(std::string_view(c).substr(1, comma - 1));
            const auto count = Hex(std::string_view(c).substr(comma + 1, 2));
            ZV_FUZZ_CHECK(address && count && r == "=" + HexOf(s, *address, *count) + "\r");
        }
    }
    if (fp.size > 0) undo.push_back(std::move(fp));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    st::MonitorState& s = State();
    s.address = data[0];
    s.clock.clear();
    s.serial.reset();
    const std::size_t chunk = data[1] == 0 ? size : data[1];
    const std::uint8_t* stream = data + 2;
    const std::size_t n = size - 2;
    std::vector<Footprint> undo;

    st::FrameReader reader;
    std::size_t pushed = 0, framed = 0;
    std::uint64_t end = 0;  // of the last frame handed out
    while (pushed < n) {
        const std::size_t part = std::min(chunk, n - pushed);
        reader.Push(stream + pushed, part);
        pushed += part;
        while (const std::optional<st::Sd2Frame> f = reader.Next()) {
            ZV_FUZZ_CHECK(f->start >= end && f->start + f->length <= pushed);
            end = f->start + f->length;
            framed += f->length;
            const std::uint8_t* b = stream + f->start;
            const std::size_t le = b[1];
            ZV_FUZZ_CHECK(le >= 3 && f->length == le + 6 && b[0] == 0x68 && b[2] == le && b[3] == 0x68);
            ZV_FUZZ_CHECK(b[4 + le] == st::Fcs(b + 4, le) && b[5 + le] == 0x16);
            ZV_FUZZ_CHECK(f->da == b[4] && f->sa == b[5] && f->fc == b[6]);
            ZV_FUZZ_CHECK(f->data == std::string(b + 7, b + 4 + le));
            // Served as the station serves: a command for its address.
            if (f->da == s.address && f->fc == 0x47 && !f->data.empty() && U8(f->data[0]) == 0xF5)
                Serve(f->data.substr(1), undo);
        }
        ZV_FUZZ_CHECK(reader.Skipped() + framed + reader.Pending() == pushed);
        // What waits is less than a frame: a stray start byte cannot hold up the stream.
        ZV_FUZZ_CHECK(reader.Pending() < st::kMaxSd2Data + 9);
    }
    // Nor does it hold back a complete frame behind it.
    for (std::size_t at = n - reader.Pending(); at + 9 <= n; ++at) {
        const std::uint8_t* b = stream + at;
        const std::size_t le = b[1];
        const bool whole = b[0] == 0x68 && b[2] == le && b[3] == 0x68 && le >= 3 && at + le + 6 <= n &&
                           b[4 + le] == st::Fcs(b + 4, le) && b[5 + le] == 0x16;
        ZV_FUZZ_CHECK(!whole);
    }

    // The same bytes as one command text.
    Serve(std::string(stream, stream + n), undo);

    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        for (std::size_t i = 0; i < it->size; ++i) s.memory[(it->address + i) & kMask] = it->saved[i];
    return 0;
}
