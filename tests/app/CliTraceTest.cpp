// The batch front end's wire trace (--trace) read back from its file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTrace.h"

namespace {

using zv::test::ProgramRun;
using zv::test::PtyStation;
using zv::test::RunCli;
using zv::test::TempDir;
using zv::test::TraceEvent;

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

}  // namespace
