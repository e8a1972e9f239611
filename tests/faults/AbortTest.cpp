// A job stopped at once (TPrikaz::Abort) while it waits for a reply that would take
// seconds: a text command, a download block and "@binget" alike end within a fraction of
// the wait as stopped, with nothing more sent and their files closed, and the next job
// runs as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/faults/FaultRig.h"

namespace {

using namespace zv::faulttest;
using Clock = std::chrono::steady_clock;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Abort : public FaultRig {};

TEST_F(Abort, EndsTheWaitForAReplyAtOnce) {
    const std::string image =
        FDir.Write("image.s24", Joined({Rec(0x010000, {1, 2, 3}), Rec(0x010080, {4}), "S804010000FA"}));
    const std::string dump = FDir.Write("dump.bin", "old");
    const struct {
        const char* name;
        std::function<void()> start;
    } jobs[] = {
        {"text command", [&] { FWorker->StartLine("I000000"); }},
        {"download block", [&] { FWorker->StartFile(image); }},
        {"@binget", [&] { FWorker->StartLine("@binget010000,000100>" + dump); }},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        station().ClearLog();
        station().SetFaults(With([](F& f) { f.dropAll = true; }));
        FLink.FTimeoutMs = 3000;
        job.start();
        ASSERT_TRUE(station().WaitForRequests(1, 20s));
        const auto asked = Clock::now();
        FWorker->Abort();
        const Lines reports = WaitForJob();
        EXPECT_LT(Clock::now() - asked, 1000ms) << "the stop waited for the reply time-out";
        EXPECT_EQ(reports.back(), kInterrupted);
        EXPECT_NE(FWorker->FError.find(msg::Zastaven), std::string::npos) << FWorker->FError;
        EXPECT_EQ(station().Requests().size(), 1u) << "something went out after the abort";
        EXPECT_TRUE(LockFree());

        // The abort holds until the next job starts, which runs as usual. On a new station:
        // this one may still answer the aborted request, late enough to pass for the reply
        // to a later one.
        NewStation();
        FLink.FTimeoutMs = 500;
        EXPECT_EQ(LineJob("I000000").back(), kDone);
    }
    // The dump was left as it was and its file closed: another "@binget" takes it.
    EXPECT_EQ(Contents(dump), "old");
    EXPECT_EQ(LineJob("@binget010000,000001>" + dump).back(), kDone) << FWorker->FError;
    EXPECT_EQ(Contents(dump), std::string(1, static_cast<char>(station().ReadMemory(0x010000, 1).at(0))));
}

}  // namespace
