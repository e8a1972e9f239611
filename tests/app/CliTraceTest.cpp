// The batch front end's wire trace (--trace) read back from its file, and the second stop
// signal: the program ends at once, through the link's abort, and gives the port back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTrace.h"

namespace {

using namespace std::chrono_literals;
using zv::test::ProgramRun;
using zv::test::PtyStation;
using zv::test::RunCli;
using zv::test::TempDir;
using zv::test::TraceEvent;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The request and its reply, each on a line of its own; a second run appends.
TEST(CliTrace, ACommandAndItsReplyReadBack) {
    PtyStation pty;
    pty.Export();
    TempDir dir;
    const std::string trace = dir / "wire.trace";
    for (int run = 1; run <= 2; ++run) {
        const ProgramRun done = RunCli({"--trace=" + trace, "I000000"});
        EXPECT_EQ(done.status, 0) << done.err;
    }

    const std::string text = ReadFile(trace);
    ASSERT_TRUE(text.ends_with('\n'));
    std::vector<TraceEvent> events;
    for (const std::string& line : ProgramRun::Lines(text)) {
        const auto event = zv::test::ParseTraceLine(line);
        ASSERT_TRUE(event) << line;
        events.push_back(*event);
    }
    ASSERT_EQ(events.size(), 4u) << text;
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].direction, '>');
        EXPECT_EQ(events[i].bytes, zv::test::Request("I000000\r"));
        EXPECT_EQ(events[i + 1].direction, '<');
        EXPECT_EQ(events[i + 1].bytes, zv::test::Reply("ZV384 monitor 1.0, stanice 127\r"));
        EXPECT_EQ(events[i + 1].reason, "");
        EXPECT_LE(events[i].seconds, events[i + 1].seconds);
        EXPECT_LT(events[i + 1].seconds, 10.0) << "the time counts from the run's start";
    }
}

// Two stop signals while a reply is awaited for seconds: the first asks for a stop, which
// would wait for the reply; the second ends the job at once, the program ends within a
// fraction of that wait, the record says "stopped", and the device is free at once for
// another program (exclusive mode off, no lock left). Two kinds of signal, because two of
// one kind that arrive before the first is taken count as one.
TEST(CliTrace, SecondSignalEndsAtOnceAndFreesThePort) {
    PtyStation pty;
    pty.Export();
    zv::Station::Faults slow;
    slow.delayMs = 3000;
    pty.station().SetFaults(slow);
    TempDir dir;
    const std::string record = dir / "run.jsonl";

    Clock::time_point second{};
    zv::test::RunOptions options;
    options.onOutput = [&](pid_t pid, const std::string& out) {
        if (second != Clock::time_point{} || out.find("I000000") == std::string::npos) return;
        ASSERT_TRUE(pty.station().WaitForRequests(1, 20s));
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGINT);
        second = Clock::now();
    };
    const ProgramRun run = RunCli({"--timeout", "5000", "--json", record, "I000000", "I000001"}, options);
    const auto took = Clock::now() - second;
    ASSERT_NE(second, Clock::time_point{}) << run.out;
    EXPECT_LT(took, 1500ms) << "the program waited for the reply";
    EXPECT_EQ(run.status, 1) << run.err;

    std::vector<nlohmann::json> objects;
    for (const std::string& line : ProgramRun::Lines(ReadFile(record))) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["result"], "stopped");
    EXPECT_NE(objects[0]["error"].get<std::string>().find("Zastaven."), std::string::npos) << objects[0];
    EXPECT_EQ(objects[1]["result"], "skipped");
    EXPECT_EQ(objects[2]["exit_status"], 1);

    const zv::FileDescriptor device(::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(device.Valid());
    int exclusive = -1;
    ASSERT_EQ(::ioctl(device.Get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "an ordinary user's next open would be refused";
    EXPECT_EQ(::flock(device.Get(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
