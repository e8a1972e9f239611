// The pure download helpers: record checks, block payloads and their CRC.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Messages.h"
#include "engine/BlockCrc.h"
#include "engine/SRecord.h"
#include "tests/support/SRecordLine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters of a string literal into a byte vector, so text check values can be fed to
// the CRC.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The CRC as its definition reads, one bit at a time.
std::uint16_t BitwiseCrc(const Bytes& data) {
    // The reference CRC starts from zero, takes bytes most significant bit first, and XORs in
    // 0xB599 whenever a set top bit is shifted out; the table-driven zv::BlockCrc must agree with
    // it on every input.
    std::uint16_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) {
            const bool out = crc & 0x8000;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (out) crc ^= 0xB599;
        }
    }
    return crc;
}

// Uses the two-argument form of zv::BlockCrc; by the empty-input check below, that form yields 0
// when given no bytes.
std::uint16_t Crc(const Bytes& b) { return zv::BlockCrc(b.data(), b.size()); }

TEST(BlockCrc, CheckValuesAndTheBitwiseDefinition) {
    EXPECT_EQ(Crc(B("123456789")), 0x61C6);
    EXPECT_EQ(Crc(B("abc")), 0x1D05);
    EXPECT_EQ(Crc({}), 0x0000);

    // A fixed seed makes every round, and any reported failing length, reproducible.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 159, so the empty buffer is covered as well.
        Bytes data(rng() % 160);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(Crc(data), BitwiseCrc(data)) << "length " << data.size();
        // Continuing over a split gives the CRC of the whole.
        const std::size_t cut = data.empty() ? 0 : rng() % data.size();
        // The CRC of the head becomes the starting value, passed as the third argument, for the
        // tail; a cut at 0 checks that a zero start over the whole buffer is the plain CRC.
        const std::uint16_t head = zv::BlockCrc(data.data(), cut);
        EXPECT_EQ(zv::BlockCrc(data.data() + cut, data.size() - cut, head), Crc(data));
    }
}

// Returns the text of a zv::Error, or an empty string when the line parses; any other exception
// escapes and fails the test.
std::string ErrorOf(const std::string& line) {
    zv::S2Record r;
    try {
        zv::ParseS2Record(line, r);
    } catch (const zv::Error& e) {
        return e.what();
    }
    return "";
}

TEST(S2Record, ValidRecordsConvert) {
    zv::S2Record r;
    // Count 08 covers 3 address bytes, 4 data bytes and the sum byte. 0x08+0x01+0x11+0x22+0x33 =
    // 0x6F, and its ones' complement is the sum 0x90. r.count holds only the data bytes: 8 - 4 =
    // 4.
    zv::ParseS2Record("S2080100000011223390", r);
    EXPECT_EQ(r.address, 0x010000);
    ASSERT_EQ(r.count, 4);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 4), (Bytes{0x00, 0x11, 0x22, 0x33}));

    zv::ParseS2Record("S208abcdefdeadbeef58", r);  // lower-case digits
    EXPECT_EQ(r.address, 0xABCDEF);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));

    // 0x04 + 3*0xFF = 0x301; the low byte 0x01 complemented gives the sum 0xFE.
    zv::ParseS2Record("S204FFFFFFFE", r);  // count 04: no data
    EXPECT_EQ(r.address, 0xFFFFFF);
    EXPECT_EQ(r.count, 0);

    // The longest record: count FF, 251 data bytes.
    Bytes data(251);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // 251 data bytes plus 4 gives the count 0xFF, which the next line checks.
    const std::string longest = zv::test::Rec(0x123456, data);
    ASSERT_EQ(longest.substr(0, 4), "S2FF");
    zv::ParseS2Record(longest, r);
    EXPECT_EQ(r.count, 251);
    EXPECT_EQ(r.data[250], 250);
}

TEST(S2Record, ChecksAndTheirOrder) {
    // A rejected line's message is this prefix followed by the line exactly as given, blanks
    // included.
    const std::string bad = zv::msg::VadnyRadek;
    struct Case {
        std::string line, error;
    } cases[] = {
        {"S20801000000112233", bad + "S20801000000112233"},        // check sum missing
        {"S208010000001122339", bad + "S208010000001122339"},      // a digit missing
        {"S2080100000011223390 ", bad + "S2080100000011223390 "},  // trailing blank
        {" S2080100000011223390", bad + " S2080100000011223390"},  // leading blank
        {"S2080100000011223391", bad + "S2080100000011223391"},    // wrong check sum
        {"S2030100000000", bad + "S2030100000000"},                // count below 4
        {"S1080100000011223390", bad + "S1080100000011223390"},    // another type
        {"s2080100000011223390", bad + "s2080100000011223390"},
        {"S204FFFFFF", bad + "S204FFFFFF"},  // 10 characters
        // Conversion errors name the field; the address is read before the count.
        {"S20801G0000011223390", "'0x01G000' is not a valid integer value"},
        {"S2ZZ01G0000011223390", "'0x01G000' is not a valid integer value"},
        {"S2ZZ0100000011223390", "'0xZZ' is not a valid integer value"},
        {"S2 80100000011223390", "'0x 8' is not a valid integer value"},
        // Data and sum are converted only once the length agrees with the count.
        {"S208010000001122x390", "'0xx3' is not a valid integer value"},
        {"S208010000001122339-", "'0x9-' is not a valid integer value"},
        {"S20901000000112x3390", bad + "S20901000000112x3390"},
    };
    // The cases only hold if the checks run in the order the comments in the table describe, such
    // as the address being converted before the count.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.line), c.error) << c.line;
}

zv::BlockMap MapOf(std::initializer_list<std::pair<int, int>> runs) {
    // Bit j of the 128-bit window map is bit j%8 of byte j/8, and runs are inclusive: {3, 4} sets
    // byte 0 to 0x18.
    zv::BlockMap m{};
    for (auto [from, to] : runs)
        for (int j = from; j <= to; ++j) m[static_cast<std::size_t>(j / 8)] |= static_cast<std::uint8_t>(1u << (j % 8));
    return m;
}

// The CRC follows the payload, low byte first.
Bytes WithCrc(Bytes b) {
    const std::uint16_t crc = Crc(b);
    b.push_back(static_cast<std::uint8_t>(crc));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

// Only the first size bytes of the fixed buffer belong to the payload.
Bytes PayloadOf(const zv::BlockPayload& p) {
    return Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.size));
}

TEST(BlockPayload, SBlokByteForByte) {
    zv::BlockData data;
    for (int j = 0; j < 128; ++j) data[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(j ^ 0x5A);
    zv::BlockPayload p;

    // A full window: count 0x80.
    zv::BuildBlockPayload(0x123480, MapOf({{0, 127}}), data, p);
    // The form byte comes first, then the address low byte first (0x123480 → 80 34 12), then the
    // count 0x80 = 128. With 128 data bytes and 2 CRC bytes that makes 5 + 128 + 2 = 135.
    Bytes expected{0x73, 0x80, 0x34, 0x12, 0x80};
    for (int j = 0; j < 128; ++j) expected.push_back(static_cast<std::uint8_t>(j ^ 0x5A));
    EXPECT_EQ(p.form, zv::BlockForm::S);
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(PayloadOf(p), WithCrc(expected));
    EXPECT_EQ(p.size, 135u);

    // One byte at the window's last index: the address is that byte's.
    zv::BuildBlockPayload(0x000100, MapOf({{127, 127}}), data, p);
    EXPECT_EQ(p.first, 127);
    EXPECT_EQ(PayloadOf(p), WithCrc({0x73, 0x7F, 0x01, 0x00, 0x01, 127 ^ 0x5A}));

    // Only the low 24 bits of an address past the 24-bit space travel.
    zv::BuildBlockPayload(0x1000080, MapOf({{2, 3}}), data, p);
    EXPECT_EQ(PayloadOf(p), WithCrc({0x73, 0x82, 0x00, 0x00, 0x02, 2 ^ 0x5A, 3 ^ 0x5A}));
}

TEST(BlockPayload, NBlokByteForByte) {
    zv::BlockData data;
    data.fill(0xFF);
    data[3] = 0xA1;
    data[4] = 0xA2;
    data[9] = 0xB1;
    data[127] = 0xC1;
    zv::BlockPayload p;
    // The expected layout: form byte, the base 80 44 00, the 16-byte map (byte 0 = 0x18 for bits 3
    // and 4, byte 1 = 0x02 for bit 9, byte 15 = 0x80 for bit 127), then only the marked bytes in
    // index order.
    zv::BuildBlockPayload(0x004480, MapOf({{3, 4}, {9, 9}, {127, 127}}), data, p);
    EXPECT_EQ(p.form, zv::BlockForm::N);
    EXPECT_EQ(p.first, 3);
    Bytes expected{0x6E, 0x80, 0x44, 0x00, 0x18, 0x02, 0, 0,    0,    0,    0,    0,
                   0,    0,    0,    0,    0,    0,    0, 0x80, 0xA1, 0xA2, 0xB1, 0xC1};
    EXPECT_EQ(PayloadOf(p), WithCrc(expected));

    // The longest n-blok: every byte but one in the middle.
    data.fill(0x11);
    // With that layout, 127 data bytes take 4 + 16 + 127 + 2 = 149 bytes, which the test equates
    // with kMaxSize.
    zv::BuildBlockPayload(0x000080, MapOf({{0, 63}, {65, 127}}), data, p);
    EXPECT_EQ(p.size, zv::BlockPayload::kMaxSize);
}

TEST(BlockPayload, DecodesWhatItBuildsAndRefusesDamage) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        zv::BlockMap map{};
        // Mixed densities: a few runs, or random bits.
        if (round % 2) {
            // b lies between a and 127, so the run stays inside the window.
            const int a = static_cast<int>(rng() % 128), b = a + static_cast<int>(rng() % (128 - a));
            map = MapOf({{a, b}});
        } else {
            for (auto& m : map) {
                // Two draws ANDed: about a quarter of the bits set.
                const auto first = rng(), second = rng();
                m = static_cast<std::uint8_t>(first & second);
            }
        }
        // A map with nothing marked is replaced by bit 40 alone, so every round builds a payload.
        if (map == zv::BlockMap{}) map[5] = 1;
        zv::BlockData data;
        // Unmarked bytes stay 0xFF, and the decoded data must reproduce them for the comparison
        // below.
        data.fill(0xFF);
        for (int j = 0; j < 128; ++j)
            if ((map[static_cast<std::size_t>(j / 8)] >> (j % 8)) & 1)
                data[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(rng());
        // The base is a multiple of 128, at most 0x1FFFF << 7 = 0xFFFF80, so it is window-aligned
        // and within 24 bits.
        const std::int32_t base = static_cast<std::int32_t>((rng() % 0x20000) << 7);
        zv::BlockPayload p;
        zv::BuildBlockPayload(base, map, data, p);
        auto d = zv::DecodeBlockPayload(p.bytes.data(), p.size);
        ASSERT_TRUE(d.has_value()) << round;
        EXPECT_EQ(d->form, p.form);
        EXPECT_EQ(d->base, static_cast<std::uint32_t>(base) & 0xFFFFFFu);
        EXPECT_EQ(d->map, map);
        EXPECT_EQ(d->data, data);

        Bytes bytes = PayloadOf(p);
        // Flips one random bit anywhere, the CRC bytes included; the decoder must refuse every
        // such payload.
        bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        EXPECT_FALSE(zv::DecodeBlockPayload(bytes.data(), bytes.size()).has_value()) << round;
        bytes = PayloadOf(p);
        // A payload one byte too long, and then one byte too short, must each be refused.
        bytes.push_back(0);
        EXPECT_FALSE(zv::DecodeBlockPayload(bytes.data(), bytes.size()).has_value());
        EXPECT_FALSE(zv::DecodeBlockPayload(bytes.data(), p.size - 1).has_value());
    }
    // An s-blok that would run into the next window, and an unknown form.
    const Bytes crossing = WithCrc({0x73, 0x7F, 0x00, 0x01, 0x02, 1, 2});
    EXPECT_FALSE(zv::DecodeBlockPayload(crossing.data(), crossing.size()).has_value());
    const Bytes other = WithCrc({0x74, 0x00, 0x00, 0x01, 0x01, 1});
    EXPECT_FALSE(zv::DecodeBlockPayload(other.data(), other.size()).has_value());
}

}  // namespace
