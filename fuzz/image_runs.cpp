// The read-back's runs: any sequence of records into zv::ImageRuns, against a plain map of
// address to byte. Whatever the order and overlap of the records, the pieces walk exactly
// the addresses set, in order, each with the last value set there; a stretch of
// consecutive addresses is read in pieces of 64 from its first byte, the last one shorter;
// and the counts agree with the map's.
//
// The input is a list of records, each 3 address bytes (only the low 12 bits of the
// address are used, so that records meet and overlap) and a count (up to 255), followed
// by that many data bytes.
#include <cstdint>
#include <iterator>
#include <map>

#include "Check.h"
#include "engine/Verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::ImageRuns runs;
    std::map<std::int64_t, std::uint8_t> model;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::int64_t address = ((data[at] << 16) | (data[at + 1] << 8) | data[at + 2]) & 0xFFF;
        std::size_t count = data[at + 3];
        at += 4;
        if (count > size - at) count = size - at;
        runs.Add(address, data + at, count);
        for (std::size_t i = 0; i < count; ++i) model[address + static_cast<std::int64_t>(i)] = data[at + i];
        at += count;
    }

    const std::int64_t from = size > 0 ? data[0] : 0, to = 0x1000 - (size > 1 ? data[1] : 0);
    auto expected = model.lower_bound(from);
    std::int64_t stretchStart = -1;
    runs.ForEachPiece(from, to, 64, [&](std::int64_t address, const std::uint8_t* bytes, std::size_t n) {
        ZV_FUZZ_CHECK(n >= 1 && n <= 64);
        // A piece starts a stretch, or continues one 64 bytes after the piece before.
        const bool starts =
            expected == model.begin() || std::prev(expected)->first != address - 1 || std::prev(expected)->first < from;
        if (starts) stretchStart = address;
        ZV_FUZZ_CHECK((address - stretchStart) % 64 == 0);
        for (std::size_t i = 0; i < n; ++i, ++expected) {
            ZV_FUZZ_CHECK(expected != model.end() && expected->first < to);
            ZV_FUZZ_CHECK(expected->first == address + static_cast<std::int64_t>(i));
            ZV_FUZZ_CHECK(expected->second == bytes[i]);
        }
        // A piece shorter than 64 ends its stretch.
        if (n < 64)
            ZV_FUZZ_CHECK(expected == model.end() || expected->first >= to ||
                          expected->first != address + static_cast<std::int64_t>(n));
    });
    ZV_FUZZ_CHECK(expected == model.end() || expected->first >= to);

    std::uint64_t count = 0;
    for (auto it = model.lower_bound(from); it != model.end() && it->first < to; ++it) ++count;
    ZV_FUZZ_CHECK(runs.CountIn(from, to) == count);
    ZV_FUZZ_CHECK(runs.CountIn(0, 0x2000) == model.size());
    return 0;
}
