// The batch front end end to end: the built zavlo384-cli against the simulated station
// on a pseudo-terminal, judged by its stdout, stderr and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/Version.h"
#include "common/FileDescriptor.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/SRecordLine.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using zv::test::ProgramRun;
using zv::test::PtyPair;
using zv::test::PtyStation;
using zv::test::RunCli;
using zv::test::ScopedEnv;
using zv::test::TempDir;
using Lines = std::vector<std::string>;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool Contains(const Lines& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(Cli, CommandIsSentReportedAndClosed) {
    PtyStation pty;
    pty.Export();
    const ProgramRun run = RunCli({"b19200", "S$10", "I000000"});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Lines out = run.OutLines();
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_EQ(out[0], "Odesílá se příkaz: I000000");
    EXPECT_TRUE(StartsWith(out[1], "Odpověď: ")) << out[1];
    EXPECT_GT(out[1].size(), std::string("Odpověď: ").size());
    EXPECT_TRUE(StartsWith(out[2], "=== Dokončeno: ")) << out[2];
    EXPECT_TRUE(out[2].ends_with(" ===")) << out[2];

    // The options reached the wire: our own address is the one given.
    const auto requests = pty.station().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Command(), "I000000\r");
    EXPECT_EQ(requests[0].sa, 0x10);
}

TEST(Cli, NoReplyIsRetriedThenInterrupts) {
    PtyStation pty;
    pty.Export();
    zv::Station::Faults silent;
    silent.dropAll = true;
    pty.station().SetFaults(silent);
    const ProgramRun run = RunCli({"I000000"});

    EXPECT_EQ(run.status, 1);
    const Lines out = run.OutLines();
    ASSERT_EQ(out.size(), 5u) << run.out;
    EXPECT_EQ(out[0], "Odesílá se příkaz: I000000");
    EXPECT_TRUE(StartsWith(out[1], "Opakuje se příkaz: I000000")) << out[1];
    EXPECT_TRUE(StartsWith(out[2], "Opakuje se příkaz: I000000")) << out[2];
    EXPECT_EQ(out[3], "Bez odezvy. ");
    EXPECT_TRUE(StartsWith(out[4], "=== Přerušeno: ")) << out[4];
    EXPECT_EQ(pty.station().Requests().size(), 3u);
}

TEST(Cli, QueueStopsAfterTheFirstFailedJob) {
    PtyStation pty;
    pty.Export();
    // The reply check fails without sending anything; the third line must never go out.
    const ProgramRun run = RunCli({"I000000", "!no such reply", "I000001"});

    EXPECT_EQ(run.status, 1);
    const Lines out = run.OutLines();
    EXPECT_EQ(
        std::count_if(out.begin(), out.end(), [](const std::string& l) { return StartsWith(l, "=== Dokončeno: "); }),
        1);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(StartsWith(out.back(), "=== Přerušeno: ")) << run.out;
    EXPECT_FALSE(Contains(out, "I000001")) << run.out;
    EXPECT_EQ(pty.station().Requests().size(), 1u);
}

TEST(Cli, OptionsAloneOpenThePortAndSucceed) {
    PtyStation pty;
    pty.Export();
    const ProgramRun run = RunCli({"m2", "d5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    const ProgramRun help = RunCli({"I000000", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("COM1"), std::string::npos);
    EXPECT_NE(help.out.find("b56700"), std::string::npos);
    EXPECT_TRUE(pty.station().Requests().empty());  // help runs nothing
}

// Arguments that begin with "-" are the program's options and never go to the station:
// help and version answer at once, anything the program cannot take is a usage error.
TEST(Cli, OptionsAreNeverSent) {
    PtyStation pty;
    pty.Export();
    struct {
        Lines args;
        int status;
        std::string out;
        std::string err;  // stderr's first line; for a usage error the usage follows
    } const cases[] = {
        {{"--version", "I000000"}, 0, "zavlo384-cli " ZAVLO384_VERSION "\n", ""},
        {{"I000000", "-V", "--help"}, 0, "zavlo384-cli " ZAVLO384_VERSION "\n", ""},
        {{"-v", "I000000"}, 2, "", "Neznámý přepínač: -v."},
        {{"I000000", "--bogus=1"}, 2, "", "Neznámý přepínač: --bogus=1."},
        {{"--timeout", "abc", "I000000"}, 2, "", "Neplatná hodnota přepínače --timeout: abc."},
        {{"I000000", "--json"}, 2, "", "Přepínač --json potřebuje hodnotu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_FALSE(run.ErrLines().empty());
            EXPECT_EQ(run.ErrLines()[0], c.err);
            EXPECT_NE(run.err.find("Použití: zavlo384-cli"), std::string::npos);
        }
    }
    EXPECT_TRUE(pty.station().Requests().empty());

    // An answer that cannot be written is no success.
    const ProgramRun full = zv::test::RunProgram("/bin/bash", {"-c", R"(exec "$0" -V > /dev/full)", ZAVLO384_CLI});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("Nelze zapisovat na standardní výstup: ", 0), 0u) << full.err;
}

// "--" makes a line of an argument that begins with "-"; --timeout reaches the exchange
// (a reply 450 ms late is taken at the first attempt); a forgotten "@" is told.
TEST(Cli, OptionValuesReachTheLine) {
    PtyStation pty;
    pty.Export();
    zv::Station::Faults late;
    late.delayMs = 450;
    pty.station().SetFaults(late);
    const ProgramRun run = RunCli({"--timeout=1500", "SRTC", "--", "-x"});
    EXPECT_EQ(run.status, 1);  // the station answers "?"
    EXPECT_EQ(run.ErrLines(), Lines{"Zdrojová adresa \"RTC\" není číslo; použije se 100."});
    const auto requests = pty.station().Requests();
    ASSERT_EQ(requests.size(), 1u) << run.out;
    EXPECT_EQ(requests[0].Command(), "-x\r");
    EXPECT_EQ(requests[0].sa, 100);
}

// A port that cannot be opened: link's message, then the reason found at the device.
TEST(Cli, PortThatCannotBeOpenedExitsWithTwo) {
    {
        SCOPED_TRACE("missing device");
        ScopedEnv env("ZAVLO384_COM1", "/nonexistent/zavlo384-tty");
        const ProgramRun run = RunCli({"I000000"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.ErrLines(), (Lines{"Port COM1 nelze vybrat.", "Zařízení /nonexistent/zavlo384-tty neexistuje."}));
    }
    {
        SCOPED_TRACE("device held by another program");
        PtyPair pair;
        pair.Export("ZAVLO384_COM2");
        const zv::FileDescriptor holder(::open(pair.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(holder.Valid());
        ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
        const ProgramRun run = RunCli({"COM2", "I000000"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The holder is named, this test's process.
        const Lines err = run.ErrLines();
        ASSERT_EQ(err.size(), 2u) << run.err;
        EXPECT_EQ(err[0], "Port COM2 nelze vybrat.");
        EXPECT_TRUE(StartsWith(err[1], "Zařízení " + pair.SlavePath() + " používá jiný program: ")) << err[1];
        EXPECT_TRUE(err[1].ends_with(" (pid " + std::to_string(::getpid()) + ").")) << err[1];
    }
}

TEST(Cli, TerminationStopsTheRunningJob) {
    PtyStation pty;
    pty.Export();
    zv::Station::Faults slow;
    slow.delayMs = 5;  // keeps the file below running for far longer than the test needs
    pty.station().SetFaults(slow);
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "I000000\r\n";
    const std::string script = dir.Write("long.cmd", lines);

    bool signalled = false;
    zv::test::RunOptions options;
    options.onOutput = [&](pid_t pid, const std::string& out) {
        if (!signalled && out.find("Odpověď: ") != std::string::npos) {
            ::kill(pid, SIGTERM);
            signalled = true;
        }
    };
    const ProgramRun run = RunCli({"#" + script, "I000001"}, options);

    EXPECT_TRUE(signalled);
    EXPECT_EQ(run.status, 1);
    const Lines out = run.OutLines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_NE(out[out.size() - 2].find("Zastaven."), std::string::npos) << out[out.size() - 2];
    EXPECT_TRUE(StartsWith(out.back(), "=== Přerušeno: ")) << out.back();
    EXPECT_FALSE(Contains(out, "I000001"));
    EXPECT_LT(pty.station().Requests().size(), 5000u);
}

// On a terminal the progress line is drawn on stderr and erased again; stdout keeps only
// the report lines. A single line shows itself.
TEST(Cli, ProgressLineOnlyOnATerminal) {
    PtyStation pty;
    pty.Export();
    PtyPair terminal;

    zv::test::RunOptions onTerminal;
    onTerminal.errFd = terminal.Slave();
    const ProgramRun run = RunCli({"I000000"}, onTerminal);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.OutLines().size(), 3u) << run.out;
    const auto bytes = terminal.ReadMaster(4096, 200ms);
    const std::string drawn(bytes.begin(), bytes.end());
    EXPECT_NE(drawn.find("\r\033[KI000000"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("B/s"), std::string::npos) << drawn;  // no download, no rate
    EXPECT_TRUE(drawn.ends_with("\r\033[K")) << drawn;         // erased when the job ended
}

// A download's progress line shows the rate of the bytes the station has acknowledged.
TEST(Cli, ProgressLineShowsTheDownloadRate) {
    zv::Station::Config paced;
    paced.pace = true;
    paced.speed = 57600;  // 32 blocks take about a second
    PtyStation pty(paced);
    pty.Export();
    PtyPair terminal;
    TempDir dir;
    std::string records;
    for (std::uint32_t address = 0x010000; address < 0x011000; address += 16)
        records += zv::test::Rec(address, std::vector<std::uint8_t>(16, 0x00)) + "\r\n";
    const std::string image = dir.Write("image.s24", records);

    zv::test::RunOptions onTerminal;
    onTerminal.errFd = terminal.Slave();
    const ProgramRun run = RunCli({"#" + image}, onTerminal);
    EXPECT_EQ(run.status, 0) << run.out;
    const auto bytes = terminal.ReadMaster(65536, 200ms);
    const std::string drawn(bytes.begin(), bytes.end());
    const std::size_t rate = drawn.rfind(" B/s");
    ASSERT_NE(rate, std::string::npos) << drawn;
    const std::size_t digits = drawn.rfind(' ', rate - 1) + 1;
    const long perSecond = std::stol(drawn.substr(digits, rate - digits));
    // The wire carries at most 5760 bytes a second, less than half of them data.
    EXPECT_GT(perSecond, 0);
    EXPECT_LT(perSecond, 5760);
    // The share of the lines before it, and the time left once a line is done.
    EXPECT_NE(drawn.find(" %  "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("  zbývá 0:0"), std::string::npos) << drawn;
    EXPECT_TRUE(drawn.ends_with("\r\033[K")) << drawn;
}

}  // namespace
