// Ports as a Linux user has them, through the batch front end: any device path or by-id
// style link as --port, --list-ports, --wait-port, and what is no serial port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/PortList.h"
#include "link/Ports.h"
#include "tests/app/PtyPorts.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using zv::test::ProgramRun;
using zv::test::RunCli;
using zv::test::ScopedEnv;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Generous bounds: the machine may be loaded. A wait that missed the device's coming
// would take the whole --wait-port time.
constexpr std::chrono::seconds kLate{30}, kSoon{20};

TEST(CliPorts, DevicePathOrLinkAsThePort) {
    zv::test::PtyStation pty;
    zv::test::TempDir dir;
    const std::string link = dir / "usb-Zavlo_Board_7-if00";
    std::filesystem::create_symlink(pty.Path(), link);
    for (const std::string& port : {pty.Path(), link}) {
        SCOPED_TRACE(port);
        const ProgramRun run = RunCli({"--port", port, "b19200", "I000000"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.OutLines().size(), 3u) << run.out;
    }
    EXPECT_EQ(pty.station().Requests().size(), 2u);
}

// One port a line, tab-separated; a COMn only where its variable reaches a device; the
// port is not opened and nothing is run.
TEST(CliPorts, ListPorts) {
    zv::test::PtyPorts ports({2});
    std::vector<std::unique_ptr<ScopedEnv>> unset;
    for (int n = 4; n <= 9; ++n) unset.push_back(std::make_unique<ScopedEnv>(zv::test::PtyPorts::Variable(n), ""));

    const ProgramRun run = RunCli({"--list-ports", "I000000"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Lines out = run.OutLines();
    ASSERT_GE(out.size(), 2u) << run.out;
    EXPECT_EQ(out[0], "COM1\t" + ports.Device(1) + "\t-\t-");
    EXPECT_EQ(out[1], "COM3\t" + ports.Device(3) + "\t-\t-");
    for (const std::string& line : out) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    EXPECT_TRUE(ports.Opens().empty());

    // The line of each kind of port found, on a fake tree.
    zv::test::FakeSerialTree tree;
    tree.AddUsb({"ttyUSB0", "0403", "6001", "FTDI", "FT232R\tUSB UART", "A50285BI", "ftdi_sio", "usb-FTDI-port0", 1});
    tree.AddUsb({"ttyACM0", "2341", "0043", "", "", "", "cdc_acm", "", 2});
    tree.AddUart("ttyS0", 4);
    Lines lines;
    for (const auto& port : zv::posix::DiscoverPorts(tree.Sys(), tree.Dev()))
        lines.push_back(zv::cli::PortListLine(port));
    EXPECT_EQ(lines, (Lines{
                         tree.Node("ttyACM0") + "\t" + tree.Node("ttyACM0") + "\t2341:0043\t-",
                         tree.Node("ttyS0") + "\t" + tree.Node("ttyS0") + "\t-\t-",
                         tree.ById() + "/usb-FTDI-port0\t" + tree.Node("ttyUSB0") +
                             "\t0403:6001\tFTDI, FT232R USB UART, A50285BI",
                     }));
}

TEST(CliPorts, WaitPortForADeviceThatComesLate) {
    zv::test::PtyStation pty;
    zv::test::TempDir dir;
    const std::string link = dir / "by-id/usb-Zavlo_Board_8-if00";
    std::thread plug([&] {
        std::this_thread::sleep_for(300ms);
        std::filesystem::create_directories(dir / "by-id");
        std::filesystem::create_symlink(pty.Path(), link);
    });
    auto start = Clock::now();
    ProgramRun run = RunCli({"--wait-port", std::to_string(kLate.count()), "--port", link, "I000000"});
    plug.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(Clock::now() - start, kSoon);
    EXPECT_EQ(pty.station().Requests().size(), 1u);

    // Never there: the ordinary open failure once the time is up.
    start = Clock::now();
    const std::string never = dir / "by-id/usb-Never-if00";
    run = RunCli({"--port", never, "--wait-port=1", "I000000"});
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.ErrLines(), (Lines{"Port " + never + " nelze vybrat.", "Zařízení " + never + " neexistuje."}));
}

// What is no serial port: a clear message, exit 2, nothing sent, nothing hangs (a FIFO
// with nobody at its other end is not even opened).
TEST(CliPorts, WhatIsNoSerialPort) {
    zv::test::PtyStation pty;
    pty.Export();
    zv::test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string file = dir.Write("file", "I000000\r\n");
    const auto noPort = [](const std::string& path, const std::string& first) {
        return Lines{first.empty() ? "Port " + path + " nelze vybrat." : first,
                     "Zařízení " + path + " není sériový port."};
    };
    const struct {
        Lines args;
        Lines err;  // stderr's first lines
    } cases[] = {
        {{"--port", ""}, {"Přepínač --port potřebuje hodnotu."}},
        {{"--port", "ttyUSB0"}, {"Neplatná hodnota přepínače --port: ttyUSB0."}},
        {{"--port", dir / "folder"}, noPort(dir / "folder", "")},
        {{"--port", file}, noPort(file, "")},
        {{"--port", dir / "fifo"}, noPort(dir / "fifo", "")},
        {{"--port", "/dev/null"}, noPort("/dev/null", "Nelze získat nastavení portu /dev/null.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Lines args = c.args;
        args.push_back("I000000");
        zv::test::RunOptions quick;
        quick.limit = kSoon;
        const ProgramRun run = RunCli(args, quick);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const Lines err = run.ErrLines();
        ASSERT_GE(err.size(), c.err.size()) << run.err;
        EXPECT_EQ(Lines(err.begin(), err.begin() + long(c.err.size())), c.err);
    }
    EXPECT_TRUE(pty.station().Requests().empty());
}

}  // namespace
