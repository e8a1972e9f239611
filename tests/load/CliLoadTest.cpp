// The batch front end under a long job: a script file of 100,000 commands that await no
// reply makes 200,000 report lines, and every one of them must reach stdout, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCommands = 100000;

TEST(CliLoad, TwoHundredThousandReportLinesArriveWholeAndInOrder) {
    zv::test::PtyStation pty;
    pty.Export();
    // "G:" leaves the monitor without a reply; "~" sends it without waiting for one, so
    // each line costs one telegram and reports exactly two lines.
    zv::test::TempDir dir;
    std::string lines;
    for (int i = 1; i <= kCommands; ++i) lines += "~G:" + std::to_string(i) + "\r\n";
    const std::string script = dir.Write("load.cmd", lines);

    zv::test::RunOptions options;
    options.limit = 240s;
    const zv::test::ProgramRun run = zv::test::RunCli({"b384000", "#" + script}, options);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> out = run.OutLines();
    // Line by line first, so that a loss shows where it happened. A "#" line given on the
    // command line is a line job: it closes without the file job's line count.
    std::vector<std::string> expected;
    expected.reserve(2 * kCommands);
    for (int i = 1; i <= kCommands; ++i) {
        expected.push_back("Odesílá se příkaz: ~G:" + std::to_string(i));
        expected.push_back("Odpověď: ok");
    }
    for (std::size_t at = 0; at < expected.size() && at < out.size(); ++at)
        ASSERT_EQ(out[at], expected[at]) << "line " << at;
    ASSERT_EQ(out.size(), expected.size() + 1);
    EXPECT_TRUE(out.back().starts_with("=== Dokončeno: ")) << out.back();

    // And the telegrams themselves left in the same order, none missing.
    ASSERT_TRUE(pty.station().WaitForRequests(kCommands, 10s));
    const auto requests = pty.station().Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kCommands));
    for (int i = 1; i <= kCommands; ++i)
        ASSERT_EQ(requests[i - 1].Command(), "G:" + std::to_string(i) + "\r") << "request " << i;
}

}  // namespace
