// A line that hears itself, as a half-duplex RS-485 adapter does: every request comes back
// before the station's reply. Jobs must run on it exactly as on a quiet line, and a
// station that says nothing must still count as silent.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/faults/FaultRig.h"

namespace {

using namespace zv::faulttest;

F Echo() {
    return With([](F& f) { f.echo = true; });
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The link settings of this file's jobs: a generous time-out, for replies that are due.
struct EchoLink final : TLinkAccess {
    std::atomic<std::int32_t> FTimeoutMs{500};
    std::int32_t StationAddress() const override { return 127; }
    std::int32_t SourceAddress() const override { return 100; }
    std::int32_t ReplyTimeout() const override { return FTimeoutMs; }
    int SpeedIndex() const override { return -1; }
    void SelectSpeed(int) override { ADD_FAILURE() << "no speed change expected"; }
    void ApplySettings() override { ADD_FAILURE() << "no speed change expected"; }
};

// A worker whose port is opened on the station's pseudo-terminal.
class EchoingLine : public zv::test::WorkerRig {
protected:
    zv::test::PtyStation FPty;
    Tsiocom FPort;
    EchoLink FLink;
    std::unique_ptr<TPrikaz> FWorker;
    TempDir FDir;

    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        zv::SetLocalTimeSource(FixedTime);
        FPort.Open(FPty.Path(), 38400, 0, 290, false);
        FWorker = std::make_unique<TPrikaz>(FPort, FLink);
    }
    void TearDown() override {
        FWorker.reset();
        zv::SetLocalTimeSource({});
    }
    TPrikaz& TheWorker() override { return *FWorker; }
    zv::Station& station() override { return FPty.station(); }

    // What a job left behind: its reports, the requests the station took, the replies the
    // port counted (since the job, or since its last block).
    struct Outcome {
        Lines reports;
        Lines commands;
        std::uint32_t replies = 0;
    };
    Outcome Run(const F& faults, const std::function<Lines()>& job) {
        station().ClearLog();
        station().SetFaults(faults);
        FPort.FReplyCount = 0;
        Outcome o;
        o.reports = job();
        o.commands = Commands();
        o.replies = FPort.FReplyCount;
        return o;
    }
};

TEST_F(EchoingLine, JobsRunAsOnAQuietLine) {
    const Bytes data = {0x10, 0x11, 0x12, 0x13, 0x68, 0x0B, 0x0B, 0x68, 0x16, 0xE5};
    const std::string image = FDir.Write(
        "image.s24", Joined({Rec(0x010000, data), Rec(0x010080, data), Rec(0x010100, data), "S804010000FA"}));
    const std::string readback = FDir.Write("readback.bin", "");
    struct Job {
        const char* what;
        std::function<Lines()> run;
        std::size_t requests;
    } const jobs[] = {
        {"a text command", [&] { return LineJob("I000000"); }, 1},
        {"a download of three blocks", [&] { return FileJob(image); }, 4},
        {"@binget", [&] { return LineJob("@binget010000,000090>" + readback); }, 3},
    };
    // The memory the jobs start from: erased, and something for "@binget" to read.
    auto fresh = [&] {
        station().FillMemory(0xFF);
        station().WriteMemory(0x010040, data);
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.what);
        fresh();
        const Outcome quiet = Run(F{}, job.run);
        ASSERT_EQ(quiet.reports.back(), kDone) << ::testing::PrintToString(quiet.reports);
        const std::vector<std::uint8_t> quietMemory = station().MemoryImage();
        const std::string quietFile = Contents(readback);
        std::filesystem::resize_file(readback, 0);

        fresh();
        const Outcome echoed = Run(Echo(), job.run);
        EXPECT_EQ(echoed.reports, quiet.reports);
        EXPECT_EQ(echoed.commands, quiet.commands);
        EXPECT_EQ(echoed.commands.size(), job.requests) << "no attempt repeated";
        EXPECT_EQ(echoed.replies, quiet.replies) << "the echoes are no replies";
        EXPECT_TRUE(station().MemoryImage() == quietMemory);
        EXPECT_EQ(Contents(readback), quietFile);
        EXPECT_EQ(FWorker->FError, "");
    }
    const std::string got = Contents(readback);
    ASSERT_EQ(got.size(), 0x90u);
    EXPECT_EQ(Bytes(got.begin() + 0x40, got.begin() + 0x4A), data) << "@binget read the station's memory";
}

// A station that gives no reply behind an echoing adapter: a text command and a block
// both end with "Bez odezvy." (a block would say "Neočekávaný telegram." had an echo been
// counted as a reply), and no reply is counted.
TEST_F(EchoingLine, ASilentStationBehindItGivesNoReply) {
    FLink.FTimeoutMs = 30;
    const F silent = With([](F& f) {
        f.echo = true;
        f.dropAll = true;
    });
    const Outcome line = Run(silent, [&] { return LineJob("I000000"); });
    EXPECT_EQ(line.reports, (Lines{msg::OdesilaSePrikaz + "I000000", msg::OpakujeSePrikaz + "I000000\r",
                                   msg::OpakujeSePrikaz + "I000000\r", msg::BezOdezvy + " ", kInterrupted}));
    EXPECT_EQ(line.replies, 0u);

    const std::string file = FDir.Write("block.s24", Joined({Rec(0x010000, {1, 2, 3})}));
    const Outcome block = Run(silent, [&] { return FileJob(file); });
    EXPECT_EQ(block.reports, (Lines{msg::OdesilaSeSBlok + "010000", msg::OpakujeSeSBlok + "010000",
                                    msg::OpakujeSeSBlok + "010000", msg::BezOdezvy + " ", kInterrupted}));
    EXPECT_EQ(block.replies, 0u);
    EXPECT_TRUE(TsiocomProbe::LockFree(FPort));
}

}  // namespace
