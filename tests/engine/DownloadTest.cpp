// The block download over the pseudo-terminal: records into windows, s-blok and n-blok
// telegrams, the acknowledgement and its failures, and where a download ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "common/Messages.h"
#include "engine/BlockCrc.h"
#include "tests/engine/DownloadRig.h"
#include "tests/support/SRecordLine.h"

namespace {

using namespace zv::dltest;
namespace msg = zv::msg;

using zv::test::Rec;

// Byte run of length n counting up from `from`, wrapping past 0xFF; for example, Seq(4, 1) gives
// {1, 2, 3, 4}, and Seq(8, 0xFC) wraps after 0xFF to 0x00.
Bytes Seq(std::size_t n, std::uint8_t from) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// Appends the BlockCrc of the whole payload, including its leading letter, low byte first and then
// high byte, as the telegrams below expect it.
std::string AddCrc(std::string p) {
    const std::uint16_t crc = zv::BlockCrc(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
    p += static_cast<char>(crc & 0xFF);
    p += static_cast<char>(crc >> 8);
    return p;
}

// Least significant byte first, with bits above 23 dropped; for example, 0x012380 becomes 0x80,
// 0x23, 0x01.
std::string Le24(std::uint32_t a) {
    return {static_cast<char>(a & 0xFF), static_cast<char>((a >> 8) & 0xFF), static_cast<char>((a >> 16) & 0xFF)};
}

// The s-blok payload as the wire carries it, laid out here by hand.
std::string SBlok(std::uint32_t address, const Bytes& data) {
    // The layout is 's', the 24-bit address, one count byte (the size cut to 8 bits), the data,
    // then the CRC. There is no map, because the bytes run unbroken from the address.
    return AddCrc("s" + Le24(address) + static_cast<char>(data.size()) + std::string(data.begin(), data.end()));
}

// The fixture is StationRig unchanged: Run feeds one line to the worker and returns its error
// text, Commands and Reports give what went to the station and to the front end, and FWorker
// exposes the pending block.
class Download : public StationRig {};

TEST_F(Download, FullWindowGoesAsOneSBlokWhenTheNextWindowBegins) {
    // 0x012380 is a multiple of 0x80, so four 32-byte records fill exactly the one 128-byte window
    // 0x012380..0x0123FF.
    const Bytes data = Seq(128, 0x40);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Run(Rec(0x012380 + 32u * i, Bytes(data.begin() + 32 * i, data.begin() + 32 * (i + 1)))), "");
    EXPECT_TRUE(Commands().empty()) << "nothing goes out while the window fills";

    // 0x012400 lies in the next window, and the worker sends the previous window only when a byte
    // for another window arrives.
    ASSERT_EQ(Run(Rec(0x012400, {0xAB})), "");
    EXPECT_EQ(Commands(), Lines{SBlok(0x012380, data)});
    // The first report names the block's address in six hex digits. The second echoes the
    // station's reply text.
    EXPECT_EQ(Reports(), (Lines{msg::OdesilaSeSBlok + "012380", msg::Odezva + "*012380\r"}));
    EXPECT_EQ(station().ReadMemory(0x012380, 128), data);
    // The byte that opened the new window is pending alone.
    EXPECT_EQ(FWorker->FBlock.FBase, 0x012400);
    // Map bit 0 stands for offset 0 of the window, the only byte collected so far.
    EXPECT_EQ(FWorker->FBlock.FMap[0], 0x01);
    EXPECT_EQ(FWorker->FBlock.FData[0], 0xAB);
}

// The four bytes sit at offsets 19, 20, 32 and 127 of window 0x020000, so the window has holes and
// cannot go as one run.
TEST_F(Download, GapsInsideAWindowMakeAnNBlok) {
    station().FillMemory(0x00);
    ASSERT_EQ(Run(Rec(0x020013, {0x11, 0x22})), "");
    ASSERT_EQ(Run(Rec(0x020020, {0x33})), "");
    ASSERT_EQ(Run(Rec(0x02007F, {0x44})), "");
    // FlushBlock sends the pending window without waiting for a byte from another window.
    FWorker->FlushBlock();

    // One map bit per window byte: offset i is bit i % 8 of byte i / 8. For example, offset 19 is
    // byte 2, bit 3 (0x08), and offset 20 is byte 2, bit 4 (0x10), which gives 0x18.
    std::string map(16, '\0');
    map[2] = 0x18;                      // bits 19, 20
    map[4] = 0x01;                      // bit 32
    map[15] = static_cast<char>(0x80);  // bit 127
    // An n-blok carries the window base, the 16-byte map and then only the present bytes in
    // address order, with no count byte.
    EXPECT_EQ(Commands(), Lines{AddCrc("n" + Le24(0x020000) + map + "\x11\x22\x33\x44")});
    // The report names the first present byte, not the base the telegram carries.
    EXPECT_EQ(Reports(), (Lines{msg::OdesilaSeNBlok + "020013", msg::Odezva + "*020000\r"}));
    // Bytes whose map bits are clear are not written: the station keeps its zero fill around
    // 0x020013..0x020014.
    EXPECT_EQ(station().ReadMemory(0x020012, 4), (Bytes{0x00, 0x11, 0x22, 0x00}));
    EXPECT_EQ(station().ReadMemory(0x02007F, 1), Bytes{0x44});
    // After a send the block is reset: base 0 and an all-clear map.
    EXPECT_EQ(FWorker->FBlock.FBase, 0);
    EXPECT_EQ(FWorker->FBlock.FMap, (std::array<std::uint8_t, 16>{}));
}

TEST_F(Download, ARecordAcrossAWindowBoundarySendsTheFirstWindowInTheMiddle) {
    // Offsets 0x7C..0x7F take bytes 1 to 4. Bytes 5 to 8 fall into window 0x030080, which forces
    // out the first window as an s-blok starting at its first present byte, not at 0x030000.
    ASSERT_EQ(Run(Rec(0x03007C, Seq(8, 1))), "");
    EXPECT_EQ(Commands(), Lines{SBlok(0x03007C, Seq(4, 1))});
    EXPECT_EQ(FWorker->FBlock.FBase, 0x030080);
    // 0x0F marks offsets 0 to 3 of the new window.
    EXPECT_EQ(FWorker->FBlock.FMap[0], 0x0F);
    // Slot 4 was never written and reads 0xFF, the value an empty slot holds.
    EXPECT_EQ(Bytes(FWorker->FBlock.FData.begin(), FWorker->FBlock.FData.begin() + 5), (Bytes{5, 6, 7, 8, 0xFF}));
}

TEST_F(Download, ARecordThatFailsItsChecksStoresNothing) {
    ASSERT_EQ(Run(Rec(0x040000, {1, 2, 3})), "");
    // A snapshot of the pending block, to show that the rejected lines below leave it as it was.
    const auto base = FWorker->FBlock.FBase;
    const auto map = FWorker->FBlock.FMap;
    const auto data = FWorker->FBlock.FData;

    // Changing the final checksum character makes the line fail its sum check while its hex stays
    // readable.
    std::string badSum = Rec(0x040100, {9, 9});
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badData = Rec(0x040100, {9, 9});
    // Characters 10 and 11 are the first data byte, so index 12 is the first digit of the second
    // data byte, which yields the reported '0xG9'.
    badData[12] = 'G';
    EXPECT_EQ(Run(badSum), msg::VadnyRadek + badSum);
    EXPECT_EQ(Run(badData), "'0xG9' is not a valid integer value");
    // The record has no data bytes, so it is valid but changes nothing in the block.
    EXPECT_EQ(Run(Rec(0x040100, {})), "") << "count 04 carries no data";

    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(FWorker->FBlock.FBase, base);
    EXPECT_EQ(FWorker->FBlock.FMap, map);
    EXPECT_EQ(FWorker->FBlock.FData, data);
}

struct AckCase {
    const char* name;
    zv::Station::Faults faults;
    std::string error;  // "" for an accepted block
    Lines reports;
};

// Each case puts 0x5A at 0x050010 and then a byte at 0x050100, in the next window. That second
// byte triggers the s-blok, and the byte itself is stored only if the station takes the block.
TEST_F(Download, AcknowledgementAndItsFailures) {
    const std::string s = msg::OdesilaSeSBlok + "050010", again = msg::OpakujeSeSBlok + "050010";
    auto text = [](std::string t) {
        zv::Station::Faults f;
        f.replyText = std::move(t);
        return f;
    };
    zv::Station::Faults none, sc, sd1, otherDa, lateSc;
    none.dropAll = true;
    sc.form = zv::Station::Faults::Form::Sc;
    sd1.form = zv::Station::Faults::Form::Sd1;
    otherDa.wrongDa = true;
    lateSc.dropNext = 2;  // one wrong frame, at the third attempt, is enough
    lateSc.form = zv::Station::Faults::Form::Sc;

    // Silence and wrong frames use up three attempts (one "sent" report and two "again" reports).
    // A reply text that fails the check ends after one attempt. Here only replies of 7 to 10
    // characters that contain a '*' are accepted.
    const std::vector<AckCase> cases = {
        {"no reply", none, msg::BezOdezvy, {s, again, again}},
        {"SC frames", sc, msg::NeocekavanyTelegram, {s, again, again}},
        {"SD1 frames", sd1, msg::NeocekavanyTelegram, {s, again, again}},
        {"reply to another address", otherDa, msg::NeocekavanyTelegram, {s, again, again}},
        {"one SC after two silences", lateSc, msg::NeocekavanyTelegram, {s, again, again}},
        {"6 characters", text("*23456"), msg::NespravnaOdpoved, {s, msg::Odezva + "*23456"}},
        {"11 characters", text("*2345678901"), msg::NespravnaOdpoved, {s, msg::Odezva + "*2345678901"}},
        {"no star", text("1234567"), msg::NespravnaOdpoved, {s, msg::Odezva + "1234567"}},
        {"7 characters", text("123456*"), "", {s, msg::Odezva + "123456*"}},
        {"10 characters", text("*234567890"), "", {s, msg::Odezva + "*234567890"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left pending, so each case starts with only 0x5A at
        // offset 0x10 of window 0x050000.
        FWorker->DropBlock();
        FWorker->PutByte(0x050010, 0x5A);
        // Clears the log so that Requests() counts only this case's attempts.
        station().ClearLog();
        station().SetFaults(c.faults);
        // The short timeout keeps the three silent attempts quick. The other cases get room for a
        // real reply.
        FLink.FTimeoutMs = c.faults.dropAll ? 40 : 300;
        // Whatever came before, every attempt awaits and judges its own reply.
        FWorker->FNoReply = true;
        FPort.FReplyCount = 7;

        try {
            // A failed acknowledgement surfaces as a zv::Error thrown out of PutByte itself.
            FWorker->PutByte(0x050100, 0x77);
            EXPECT_EQ(c.error, "");
        } catch (const zv::Error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_EQ(Reports(), c.reports);
        // One request when a reply text was judged, accepted or not. Three requests when the
        // exchange itself failed each time.
        EXPECT_EQ(station().Requests().size(), c.error == msg::NespravnaOdpoved || c.error.empty() ? 1u : 3u);
        if (c.error.empty()) {
            // Accepted: the old window is gone and the triggering byte opened window 0x050100.
            EXPECT_EQ(FWorker->FBlock.FBase, 0x050100);
            continue;
        }
        // The block is still pending, and the byte that triggered it was not stored.
        EXPECT_EQ(FWorker->FBlock.FBase, 0x050000);
        // Bit 0 of map byte 2 is offset 16, which is 0x10, the byte at 0x050010.
        EXPECT_EQ(FWorker->FBlock.FMap[2], 0x01);
        EXPECT_EQ(FWorker->FBlock.FData[0x10], 0x5A);
        // Offset 0 was never written, so it keeps the empty value 0xFF.
        EXPECT_EQ(FWorker->FBlock.FData[0], 0xFF);

        // It goes again, with new attempts, when the next window's byte comes.
        station().ClearFaults();
        station().ClearLog();
        FLink.FTimeoutMs = 300;
        FWorker->PutByte(0x050100, 0x77);
        // The retry sends the same s-blok, starting at the first present byte 0x050010.
        EXPECT_EQ(Commands(), Lines{SBlok(0x050010, {0x5A})});
        EXPECT_EQ(FWorker->FBlock.FBase, 0x050100);
        // Drains this case's reports so that the next case compares only its own.
        Reports();
    }
}

// An S-record file from the lines, in the temporary folder.
std::string S24(const TempDir& dir, const std::string& name, const Lines& lines) {
    // Lines end with CR LF, as S-record files commonly do.
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteFile(dir / name, text);
    return dir / name;
}

TEST_F(Download, TheLastBlockGoesAtTheEndRecordOrAtTheEndOfTheJob) {
    TempDir dir;
    const std::string s0 = "S00600004844521B", s8 = "S804060000F5";
    RunFileJob(S24(dir, "a.s24", {s0, Rec(0x060000, {1, 2}), s8}));
    ASSERT_EQ(FWorker->FError, "");
    // The S0 and S8 lines go to the station as text ended by "\r". The pending block is sent
    // before the end record, not after it.
    EXPECT_EQ(Commands(), (Lines{s0 + "\r", SBlok(0x060000, {1, 2}), s8 + "\r"}));

    station().ClearLog();
    RunFileJob(S24(dir, "b.s24", {Rec(0x061000, {3}), Rec(0x061001, {4})}));
    ASSERT_EQ(FWorker->FError, "");
    // Without an end record, the block still goes out when the job ends, and the block is then
    // reset.
    EXPECT_EQ(Commands(), Lines{SBlok(0x061000, {3, 4})});
    EXPECT_EQ(FWorker->FBlock.FBase, 0);
}

TEST_F(Download, AFailedJobDropsItsBlockUnsent) {
    TempDir dir;
    const std::string bad = "S2080620000011223390";
    // The second line fails its checks, which ends the job after the first record's bytes are
    // pending.
    RunFileJob(S24(dir, "bad.s24", {Rec(0x062000, {7, 7}), bad}));
    EXPECT_NE(FWorker->FError, "");
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(FWorker->FBlock.FBase, 0);
    EXPECT_EQ(FWorker->FBlock.FMap, (std::array<std::uint8_t, 16>{}));

    // The next job starts clean: only its own bytes go out.
    RunFileJob(S24(dir, "good.s24", {Rec(0x063000, {8})}));
    ASSERT_EQ(FWorker->FError, "");
    EXPECT_EQ(Commands(), Lines{SBlok(0x063000, {8})});
}

TEST_F(Download, TheWindowAtAddressZeroIsReportedNotSent) {
    TempDir dir;
    // Bytes at 0x000010 fill window 0, which is refused. Window 0x000080 still goes out when its
    // byte closes window 0, or at the end of the job.
    RunFileJob(S24(dir, "zero.s24", {Rec(0x000010, {1, 2, 3}), Rec(0x000080, {4})}));
    ASSERT_EQ(FWorker->FError, "");
    EXPECT_EQ(Commands(), Lines{SBlok(0x000080, {4})});
    const Lines r = Reports();
    EXPECT_EQ(std::count(r.begin(), r.end(), msg::BlokSeNeodesila(0)), 1) << ::testing::PrintToString(r);
    // The refused bytes never reached station memory.
    EXPECT_NE(station().ReadMemory(0x000010, 3), (Bytes{1, 2, 3}));

    // Left pending at the end of a job, it is reported there.
    RunLineJob(Rec(0x000000, {5}));
    EXPECT_EQ(FWorker->FError, "");
    const Lines end = Reports();
    EXPECT_EQ(std::count(end.begin(), end.end(), msg::BlokSeNeodesila(0)), 1) << ::testing::PrintToString(end);
    // Commands() still holds the first job's single s-blok, because the log was not cleared.
    EXPECT_TRUE(Commands().size() == 1) << "nothing more was sent";
    // The refused block is reset, just as a sent one is.
    EXPECT_EQ(FWorker->FBlock.FMap, (std::array<std::uint8_t, 16>{}));
    // The constructor's call with nothing collected says nothing (see SetUp's drain).
}

// A record that starts near the end of the address space runs past 0xFFFFFF. Its bytes
// there would go out as their low 24 bits, over the memory at 0x000000: each such window
// is reported once and dropped, and the download goes on.
TEST_F(Download, BytesPastTheAddressSpaceAreReportedNotSent) {
    TempDir dir;
    // 251 data bytes is the most an S2 record holds: the count byte reaches 0xFF with 3 address
    // bytes and 1 checksum byte.
    const Bytes longest = Seq(251, 0x10);
    const struct {
        const char* name;
        Lines lines;
        Lines commands;
        // Bases of the windows beyond 0xFFFFFF that must each be reported exactly once.
        std::vector<std::uint32_t> refused;
    } cases[] = {
        {"16 bytes from 0xFFFFF8, then the end record",
         {"S214FFFFF8000102030405060708090A0B0C0D0E0F7D", "S804010000FA"},
         {SBlok(0xFFFFF8, Seq(8, 0)), "S804010000FA\r"},
         {0x1000000}},
        {"251 bytes from 0xFFFFFF", {Rec(0xFFFFFF, longest)}, {SBlok(0xFFFFFF, {0x10})}, {0x1000000, 0x1000080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0xEE fill lets the final check see whether anything wrapped onto low memory.
        station().FillMemory(0xEE);
        station().ClearLog();
        // Drains earlier reports so the counts below cover this job only.
        Reports();
        RunFileJob(S24(dir, "end.s24", c.lines));
        EXPECT_EQ(FWorker->FError, "");
        EXPECT_EQ(Commands(), c.commands);
        const Lines reports = Reports();
        for (const std::uint32_t base : c.refused)
            EXPECT_EQ(std::count(reports.begin(), reports.end(), msg::BlokSeNeodesila(base)), 1)
                << std::hex << base << ::testing::PrintToString(reports);
        EXPECT_EQ(station().ReadMemory(0x000000, 0x100), Bytes(0x100, 0xEE)) << "low memory overwritten";
    }
    // The window's address as it stands, in at least 6 digits.
    EXPECT_EQ(msg::BlokSeNeodesila(0x1000000), msg::Cp("Blok na adrese 0x1000000 se neodesílá."));
    EXPECT_EQ(msg::BlokSeNeodesila(0), msg::Cp("Blok na adrese 0x000000 se neodesílá."));
}

}  // namespace

// ---- S-record files made by real tools, downloaded into the station ----

namespace e2e {

// The tool's full path from PATH, "" when it isn't installed.
std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, the search falls back to these two folders.
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // `<=` also tries the entry after the last colon. An empty entry yields "/name".
    while (from <= dirs.size()) {
        // When find finds no colon it returns npos, and min turns that into the string's end.
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

struct Range {
    std::uint32_t from, to;  // [from, to)
};

struct ToolCase {
    const char* name;
    const char* tool;       // "srec_cat" or "objcopy"
    std::uint32_t address;  // where the source bytes go
    std::size_t size;
    std::string options;  // after the input and output (srec_cat) or before them (objcopy)
    std::vector<Range> excluded;
};

}  // namespace e2e

TEST_F(Download, FilesMadeByRealToolsLandInTheStationsMemory) {
    using namespace e2e;
    // Both tools are needed, because the cases use one or the other.
    const std::string srecCat = FindTool("srec_cat"), objcopy = FindTool("objcopy");
    if (srecCat.empty() || objcopy.empty())
        GTEST_SKIP() << "srec_cat (package srecord) or objcopy (package binutils) is not installed";

    const std::vector<ToolCase> cases = {
        {"one range, objcopy", "objcopy", 0x020000, 20000, "--adjust-vma=0x20000", {}},
        {"one range, srec_cat", "srec_cat", 0x030000, 9000, "-Output_Block_Size 32", {}},
        {"gaps inside windows",
         "srec_cat",
         0x040000,
         4096,
         "-Output_Block_Size 32",
         {{0x040010, 0x040018}, {0x040100, 0x040101}, {0x040205, 0x040260}, {0x040300, 0x040380}}},
        {"records across window boundaries", "srec_cat", 0x050000, 5000, "-Output_Block_Size 48", {}},
        {"a range starting inside a window",
         "srec_cat",
         0x06007B,
         3001,
         "-Output_Block_Size 250",
         {{0x0600F0, 0x060111}}},
    };
    TempDir dir;
    // Incremented per case, so each case downloads different data.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        station().FillMemory(0xEE);
        const Bytes source = RandomBytes(c.size, seed++);
        const std::string bin = dir / "source.bin", s24 = dir / "image.s24";
        WriteFile(bin, source);
        std::string command;
        if (std::string(c.tool) == "objcopy") {
            // Without an option, objcopy places the binary at address 0, so the objcopy case moves
            // it with --adjust-vma.
            command = objcopy + " -I binary -O srec " + c.options + " " + bin + " " + s24;
        } else {
            char offset[16];
            std::snprintf(offset, sizeof offset, "0x%06X", c.address);
            command = srecCat + " " + bin + " -binary -offset " + offset;
            for (const auto& r : c.excluded)
                command += " -exclude " + std::to_string(r.from) + " " + std::to_string(r.to);
            // -address-length=3 makes srec_cat write S2 records with 24-bit addresses.
            command += " -o " + s24 + " -address-length=3 " + c.options;
        }
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        // The tools must have written 24-bit data records, or the case tests nothing.
        const Bytes text = ReadFile(s24);
        ASSERT_NE(std::string(text.begin(), text.end()).find("\nS2"), std::string::npos);

        RunFileJob(s24);
        ASSERT_EQ(FWorker->FError, "") << ::testing::PrintToString(Reports());
        Reports();

        Bytes expected = source;
        for (const auto& r : c.excluded)
            for (std::uint32_t a = r.from; a < r.to; ++a) expected[a - c.address] = 0xEE;
        EXPECT_EQ(station().ReadMemory(c.address, c.size), expected);
        // Nothing outside the range was touched.
        EXPECT_EQ(station().ReadMemory(c.address - 0x80, 0x80), Bytes(0x80, 0xEE));
        EXPECT_EQ(station().ReadMemory(c.address + static_cast<std::uint32_t>(c.size), 0x80), Bytes(0x80, 0xEE));
    }
}

TEST_F(Download, TheShippedDemoImageLoadsAsTheToolReadsIt) {
    const std::string srecCat = e2e::FindTool("srec_cat");
    if (srecCat.empty()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
    // The image is found relative to this source file, so the test works from any build folder.
    const std::string demo = (std::filesystem::path(__FILE__).parent_path() / "../../examples/demo.s24").string();
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;

    // The tool's own reading of the image: its span as a binary, the gap filled with 0xEE.
    TempDir dir;
    const std::string bin = dir / "demo.bin";
    // Fill the span's gaps with 0xEE, crop to it, and shift it to 0. The result is one binary of
    // 0x9234 bytes, laid out as the station's memory should look after the download.
    const std::string command = srecCat + " " + demo +
                                " -fill 0xEE 0x010000 0x019234 -crop 0x010000 0x019234 -offset -0x010000 -o " + bin +
                                " -binary";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes expected = ReadFile(bin);
    ASSERT_EQ(expected.size(), 0x9234u);

    station().FillMemory(0xEE);
    RunFileJob(demo);
    ASSERT_EQ(FWorker->FError, "");
    // The station, filled with 0xEE beforehand, must match the tool's image byte for byte.
    EXPECT_EQ(station().ReadMemory(0x010000, expected.size()), expected);
}
