// Read-back of a download: the runs the records set, and the reads that compare them with
// the station's memory at the end of a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/Messages.h"
#include "engine/Verify.h"
#include "tests/engine/DownloadRig.h"
#include "tests/support/SRecordLine.h"

namespace {

using namespace zv::dltest;
namespace msg = zv::msg;
using zv::test::Rec;

Bytes Seq(std::size_t n, std::uint8_t from) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + 3 * i);
    return b;
}

// The bytes from `start` on in records of 32 (a multiple of 32 of them).
Lines Records(std::uint32_t start, const Bytes& data) {
    Lines lines;
    lines.reserve(data.size() / 32);
    for (std::ptrdiff_t i = 0; i < std::ssize(data); i += 32)
        lines.push_back(Rec(start + static_cast<std::uint32_t>(i), Bytes(data.begin() + i, data.begin() + i + 32)));
    return lines;
}

// ---- the runs, no I/O ----

struct Put {
    std::int64_t address;
    Bytes bytes;
};
using Piece = std::pair<std::int64_t, Bytes>;

std::vector<Piece> Pieces(const std::vector<Put>& puts, std::int64_t from = 0, std::int64_t to = 0x1000000) {
    zv::ImageRuns runs;
    for (const Put& p : puts) runs.Add(p.address, p.bytes.data(), p.bytes.size());
    std::vector<Piece> out;
    runs.ForEachPiece(from, to, 64, [&](std::int64_t a, const std::uint8_t* b, std::size_t n) {
        out.emplace_back(a, Bytes(b, b + n));
    });
    return out;
}

TEST(ImageRuns, RunsAreMergedAndReadInPiecesFromTheirFirstByte) {
    const Bytes a = Seq(100, 0x10);
    const Bytes b = Seq(40, 0x80);
    const struct {
        const char* name;
        std::vector<Put> puts;
        std::vector<Piece> pieces;
    } cases[] = {
        {"records in order make one run",
         {{0x1000, Bytes(a.begin(), a.begin() + 30)}, {0x101E, Bytes(a.begin() + 30, a.end())}},
         {{0x1000, Bytes(a.begin(), a.begin() + 64)}, {0x1040, Bytes(a.begin() + 64, a.end())}}},
        {"in reverse order they still read as one",
         {{0x101E, Bytes(a.begin() + 30, a.end())}, {0x1000, Bytes(a.begin(), a.begin() + 30)}},
         {{0x1000, Bytes(a.begin(), a.begin() + 64)}, {0x1040, Bytes(a.begin() + 64, a.end())}}},
        {"a gap is not read; each run starts its own pieces",
         {{0x2000, {1, 2}}, {0x2005, {3}}, {0x1FF0, {9}}},
         {{0x1FF0, {9}}, {0x2000, {1, 2}}, {0x2005, {3}}}},
        {"the later value of an address wins, across runs it bridges",
         {{0x3000, {1, 1, 1}}, {0x3004, {2, 2}}, {0x3002, {7, 7, 7, 7, 7}}},
         {{0x3000, {1, 1, 7, 7, 7, 7, 7}}}},
        {"a record inside a run overwrites it in place",
         {{0x4000, b}, {0x4010, {0xEE, 0xEF}}},
         {{0x4000,
           [&] {
               Bytes x = b;
               x[16] = 0xEE;
               x[17] = 0xEF;
               return x;
           }()}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pieces(c.puts), c.pieces) << c.name;

    // A run long enough to be kept in parts still reads as one: every piece but the last
    // is whole, each starting where the one before ended.
    {
        zv::ImageRuns runs;
        const Bytes record = Seq(48, 0x11);
        constexpr std::int64_t kStart = 0x100001, kRecords = 30000;
        for (std::int64_t i = 0; i < kRecords; ++i) runs.Add(kStart + 48 * i, record.data(), record.size());
        std::int64_t next = kStart, last = 0;
        runs.ForEachPiece(0, 0x1000000, 64, [&](std::int64_t at, const std::uint8_t* bytes, std::size_t n) {
            EXPECT_EQ(at, next);
            EXPECT_TRUE(n == 64 || at + 64 > kStart + 48 * kRecords) << at;
            EXPECT_EQ(bytes[0], record[std::size_t((at - kStart) % 48)]);
            next = at + static_cast<std::int64_t>(n);
            last = at;
        });
        EXPECT_EQ(next, kStart + 48 * kRecords);
        EXPECT_GT(last, kStart);
    }

    // Only [from, to) is walked and counted.
    EXPECT_EQ(Pieces({{0x70, {1, 2, 3}}, {0x7E, {4, 5, 6, 7}}}, 0x80), (std::vector<Piece>{{0x80, {6, 7}}}));
    zv::ImageRuns runs;
    runs.Add(0x70, a.data(), 0x20);
    runs.Add(0xFFFFFE, a.data(), 5);
    EXPECT_EQ(runs.CountIn(std::numeric_limits<std::int64_t>::min(), 0x80), 0x10u);
    EXPECT_EQ(runs.CountIn(0x1000000, std::numeric_limits<std::int64_t>::max()), 3u);
    EXPECT_EQ(runs.CountIn(0x80, 0x1000000), 0x12u);
}

// ---- against the station ----

class Verify : public StationRig {
protected:
    void SetUp() override {
        StationRig::SetUp();
        FWorker->FVerify = true;
    }

    // The read commands the station took, in order.
    Lines Reads() {
        Lines out;
        for (const std::string& c : Commands())
            if (!c.empty() && c[0] == 'R') out.push_back(c);
        return out;
    }
    static std::string Read(std::uint32_t address, unsigned n) {
        char text[32];
        std::snprintf(text, sizeof text, "R%06X,%02X\n\r", address, n);
        return text;
    }
    static std::string Script(const TempDir& dir, const std::string& name, const Lines& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        WriteFile(dir / name, text);
        return dir / name;
    }
    // The bytes from 0x1000 on in records of 32, and an end record.
    static Lines Image(const Bytes& data) {
        Lines lines = Records(0x1000, data);
        lines.push_back("S804000000FB");
        return lines;
    }
};

// Two files in one job, with a gap between them, a record that overwrites an earlier one
// and a record for the window at 0x000000, which is never sent.
TEST_F(Verify, AGoodImageReadsBackExactlyTheRunsItSet) {
    TempDir dir;
    const Bytes data = Seq(160, 0x20);
    const std::string first = Script(dir, "a.s24", Image(data));
    const std::string second =
        Script(dir, "b.s24", {Rec(0x000010, Bytes(16, 0x55)), Rec(0x2010, Seq(32, 0x90)), Rec(0x1010, {0xAA, 0xBB})});
    RunFileJob(Script(dir, "job.cmd", {"#" + first, "#" + second}));

    ASSERT_EQ(FWorker->FError, "");
    EXPECT_EQ(Reads(), (Lines{Read(0x1000, 0x40), Read(0x1040, 0x40), Read(0x1080, 0x20), Read(0x2010, 0x20)}));
    const Lines r = Reports();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[r.size() - 3], msg::Overeno(192, 16));
    EXPECT_TRUE(r[r.size() - 2].starts_with(msg::Zpracovano)) << "after the read-back, before the closing line";
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::Passed);
    // Each read is reported before it goes, as any command is.
    EXPECT_NE(std::find(r.begin(), r.end(), msg::OdesilaSePrikaz + "R001000,40\n"), r.end());
}

TEST_F(Verify, OnlyAJobThatDownloadedIsReadBack) {
    RunLineJob("I000000");
    EXPECT_EQ(FWorker->FError, "");
    EXPECT_TRUE(Reads().empty());
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::None);

    // Without the switch a download is not read back either.
    FWorker->FVerify = false;
    TempDir dir;
    RunFileJob(Script(dir, "a.s24", Image(Seq(160, 1))));
    EXPECT_EQ(FWorker->FError, "");
    EXPECT_TRUE(Reads().empty());
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::None);
}

// The script changes one byte in the middle of what it downloaded: the read-back fails
// there and reads no further.
TEST_F(Verify, TheFirstDifferenceFailsTheJobAndEndsTheReads) {
    TempDir dir;
    const Bytes data = Seq(160, 0x20);
    const std::string image = Script(dir, "a.s24", Image(data));
    RunFileJob(Script(dir, "job.cmd", {"#" + image, "W001050<5A"}));

    EXPECT_NE(FWorker->FError.find(msg::PametNesouhlasi(0x1050, data[0x50], 0x5A)), std::string::npos)
        << FWorker->FError;
    EXPECT_EQ(Reads(), (Lines{Read(0x1000, 0x40), Read(0x1040, 0x40)}));
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::Failed);
}

// A station that answers one block late and then loses the next: the late answer is taken
// for the lost block's. Only the read-back finds the gap.
TEST_F(Verify, ALateAcknowledgementThatHidesALostBlockIsFound) {
    TempDir dir;
    const Bytes data = Seq(512, 0x21);
    const std::string image = Script(dir, "a.s24", Records(0x8000, data));
    station().SetFaults([] {
        zv::Station::Faults f;
        f.lateAckBlock = 3;
        return f;
    }());

    FWorker->FVerify = false;
    RunFileJob(image);
    EXPECT_EQ(FWorker->FError, "") << "every block seemed acknowledged";
    EXPECT_EQ(station().ReadMemory(0x8100, 128), Bytes(128, 0xFF)) << "the third block never landed";

    station().FillMemory(0xFF);
    station().ClearLog();
    FWorker->FVerify = true;
    RunFileJob(image);
    EXPECT_NE(FWorker->FError.find(msg::PametNesouhlasi(0x8100, data[0x100], 0xFF)), std::string::npos)
        << FWorker->FError;
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::Failed);
}

// The reads are text commands: their replies are judged, and the missing one repeated.
TEST_F(Verify, AReadThatFailsFailsAsATextCommand) {
    const struct {
        const char* name;
        zv::Station::Faults faults;
        std::string error;
        int repeats;
    } cases[] = {
        {"negative",
         [] {
             zv::Station::Faults f;
             f.replyText = "?\r";
             return f;
         }(),
         msg::NegativniOdpoved, 0},
        {"short",
         [] {
             zv::Station::Faults f;
             f.replyText = "=0102\r";
             return f;
         }(),
         msg::UnexpectedResponse + "=0102\r", 0},
        {"none",
         [] {
             zv::Station::Faults f;
             f.dropAll = true;
             return f;
         }(),
         msg::BezOdezvy, 2},
    };
    FLink.FTimeoutMs = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        station().ClearFaults();
        FWorker->FImage.Clear();
        FWorker->FCollectImage = true;
        ASSERT_EQ(Run(Rec(0x5000, Seq(8, 1))), "");
        FWorker->FlushBlock();
        Reports();
        station().SetFaults(c.faults);
        std::string error;
        try {
            FWorker->VerifyImage();
        } catch (const zv::Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        const Lines r = Reports();
        EXPECT_EQ(std::count(r.begin(), r.end(), msg::OpakujeSePrikaz + "R005000,08\n\r"), c.repeats)
            << ::testing::PrintToString(r);
    }
}

// A stop while the read-back waits for a reply ends it at once, as a stop.
TEST_F(Verify, AStopDuringTheReadBackEndsTheJobAsStopped) {
    TempDir dir;
    // 16 blocks on a paced line: the reads take long enough for this thread to silence
    // the station before they are done.
    const std::string image = Script(dir, "a.s24", Image(Seq(2048, 3)));
    station().SetPacing(true);
    FLink.FTimeoutMs = 30'000;
    FWorker->StartFile(image);
    // The blocks and the end record, then the first read: from there on nothing answers.
    ASSERT_TRUE(station().WaitForRequests(16 + 1 + 1, std::chrono::seconds(30)));
    station().SetFaults([] {
        zv::Station::Faults f;
        f.dropAll = true;
        return f;
    }());
    const auto stopped = std::chrono::steady_clock::now();
    FWorker->Abort();
    WaitUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    EXPECT_NE(FWorker->FError.find(msg::Zastaven), std::string::npos) << FWorker->FError;
    EXPECT_EQ(FWorker->FVerified, TPrikaz::Verdict::None);
    EXPECT_EQ(Commands().back().substr(0, 1), "R");
    const Lines r = Reports();
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& l) { return l.starts_with(msg::Cp("Ověřeno")); }),
              0);
}

}  // namespace
