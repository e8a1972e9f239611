// The Win32 serial layer under Wine, against the simulated station on a Linux
// pseudo-terminal that Wine maps to COM12 (wine-up.sh, station.sh); COM13 is mapped to a
// device that does not exist. What Wine cannot show is in the README's list of checks by
// hand on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/Error.h"
#include "common/Messages.h"
#include "link/Pbt.h"
#include "link/Tsigs.h"
#include "link/win32/SerialPort.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace win32 = zv::win32;

const std::string kStation = "\\\\.\\COM12";
const std::string kMonitor = "ZV384 monitor 1.0, stanice 127\r";

zv::pbt::Request MonitorRequest() {
    const std::string command = "I000000\r";
    return zv::pbt::BuildRequest(127, 100, reinterpret_cast<const std::uint8_t*>(command.data()),
                                 static_cast<std::int32_t>(command.size()));
}

// The request on the line, as Transact would frame it.
std::string RequestFrame() {
    const zv::pbt::Request r = MonitorRequest();
    std::uint8_t out[zv::pbt::kMaxSent];
    const std::size_t n = zv::pbt::BuildFrame(r.frame.data(), r.length, out);
    return std::string(reinterpret_cast<const char*>(out), n);
}

// A port opened raw at `speed`, as Tsiocom opens it.
void OpenRaw(win32::SerialPort& port, std::int32_t speed) {
    ASSERT_TRUE(port.Open(kStation)) << "errno " << port.OpenError();
    win32::LineSettings found;
    ASSERT_TRUE(port.GetSettings(found));
    ASSERT_TRUE(port.SetSettings(win32::BuildLineSettings(speed, win32::kParityNone, false, found)));
    port.FlushInput();
}

TEST(Win32Port, PortNamesOpenTheirDevices) {
    const std::pair<std::string, std::string> cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM12", "\\\\.\\COM12"},
        {"com256", "\\\\.\\com256"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"LPT1", "LPT1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [name, device] : cases) EXPECT_EQ(DeviceForPort(name), device) << name;
}

TEST(Win32Port, LineSettingsFollowTheTableAndKeepTheRest) {
    win32::LineSettings found;
    found.baudRate = 9600;
    found.byteSize = 7;
    found.stopBits = 2;
    found.outxDsrFlow = found.dsrSensitivity = found.outX = found.inX = found.errorReplace = found.discardNull = true;
    found.xonLim = 11;
    found.xoffLim = 22;
    found.xonChar = 0x11;
    found.eofChar = 0x1A;
    found.txContinueOnXoff = true;

    struct Case {
        std::int32_t parity;
        bool flow;
        std::uint8_t rts, dtr;
    };
    for (const Case c : {Case{win32::kParityNone, false, win32::kRtsToggle, win32::kDtrDisable},
                         Case{win32::kParityOdd, false, win32::kRtsToggle, win32::kDtrDisable},
                         Case{win32::kParityEven, true, win32::kRtsHandshake, win32::kDtrEnable}}) {
        const win32::LineSettings s = win32::BuildLineSettings(57600, c.parity, c.flow, found);
        SCOPED_TRACE(c.parity);
        EXPECT_EQ(win32::SpeedOf(s), 57600);
        EXPECT_EQ(win32::ParityOf(s), c.parity);
        EXPECT_EQ(s.parityCheck, c.parity != win32::kParityNone);
        EXPECT_EQ(s.byteSize, 8);
        EXPECT_EQ(s.stopBits, 0);  // ONESTOPBIT
        EXPECT_TRUE(s.binary);
        EXPECT_TRUE(s.abortOnError);
        EXPECT_FALSE(s.outX || s.inX || s.errorReplace || s.discardNull || s.dsrSensitivity || s.outxDsrFlow);
        EXPECT_EQ(s.outxCtsFlow, c.flow);
        EXPECT_EQ(s.rtsControl, c.rts);
        EXPECT_EQ(s.dtrControl, c.dtr);
        // What the table does not name stays as the port had it.
        EXPECT_EQ(s.xonLim, 11);
        EXPECT_EQ(s.xoffLim, 22);
        EXPECT_EQ(s.xonChar, 0x11);
        EXPECT_EQ(s.eofChar, 0x1A);
        EXPECT_TRUE(s.txContinueOnXoff);
    }
}

// Every speed of Wine's list reads back as set. What the driver does not carry must fail,
// never leave the line at settings nobody asked for: under Wine 8 that is a speed outside
// its list, and parity on a pseudo-terminal.
TEST(Win32Port, LineSettingsReadBackFromTheDevice) {
    win32::SerialPort port;
    ASSERT_TRUE(port.Open(kStation)) << "errno " << port.OpenError();
    win32::LineSettings found;
    ASSERT_TRUE(port.GetSettings(found));
    for (const std::int32_t speed : {2400, 9600, 19200, 38400, 57600, 115200, 230400}) {
        ASSERT_TRUE(port.SetSettings(win32::BuildLineSettings(speed, win32::kParityNone, false, found))) << speed;
        win32::LineSettings back;
        ASSERT_TRUE(port.GetSettings(back));
        EXPECT_EQ(win32::SpeedOf(back), speed);
        EXPECT_EQ(win32::ParityOf(back), win32::kParityNone) << speed;
        EXPECT_EQ(back.byteSize, 8) << speed;
        EXPECT_EQ(back.stopBits, 0) << speed;
    }
    const std::pair<std::int32_t, std::int32_t> uncertain[] = {
        {76800, win32::kParityNone}, {19200, win32::kParityOdd}, {19200, win32::kParityEven}};
    for (const auto& [speed, parity] : uncertain) {
        errno = 0;
        if (port.SetSettings(win32::BuildLineSettings(speed, parity, false, found))) {
            win32::LineSettings back;
            ASSERT_TRUE(port.GetSettings(back));
            EXPECT_EQ(win32::SpeedOf(back), speed);
            EXPECT_EQ(win32::ParityOf(back), parity) << speed;
        } else {
            EXPECT_EQ(errno, EINVAL) << speed << " " << parity;
        }
    }
}

TEST(Win32Port, TsiocomExchangesWithTheStationAndSurvivesAReset) {
    Tsiocom sio;
    sio.Open("COM12", 19200, win32::kParityNone, 290, false);
    ASSERT_TRUE(sio.IsOpen());
    const zv::pbt::Request request = MonitorRequest();
    for (int round = 0; round < 2; ++round) {
        std::uint8_t reply[zv::pbt::kMaxReceived] = {};
        const auto start = Clock::now();
        ASSERT_TRUE(sio.Transact(request.frame.data(), request.length, reply, 290)) << round;
        EXPECT_LT(Clock::now() - start, 5s);
        const auto text = zv::pbt::AcceptReply(reply, 100);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, kMonitor);
        sio.Reset();
    }
    EXPECT_EQ(sio.FReplyCount.load(), 2u);
    sio.Close();
    EXPECT_FALSE(sio.IsOpen());
}

TEST(Win32Port, OpenFailuresLeaveThePortClosed) {
    struct Case {
        const char* name;
        std::int32_t speed;
        std::string message;
    };
    const Case cases[] = {
        {"COM29", 19200, zv::msg::PortNelzeVybrat("COM29")},  // no such port
        {"COM13", 19200, zv::msg::PortNelzeVybrat("COM13")},  // mapped, but no device
        {"COM12", 0, zv::msg::NelzeNastavitParametry},        // no speed
    };
    Tsiocom sio;
    for (const Case& c : cases) {
        sio.Open("COM12", 19200, win32::kParityNone, 290, false);
        ASSERT_TRUE(sio.IsOpen());
        try {
            sio.Open(c.name, c.speed, win32::kParityNone, 290, false);
            ADD_FAILURE() << c.name << " opened";
        } catch (const zv::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_FALSE(sio.IsOpen()) << c.name;
    }
    // What Windows said, for the diagnosis of the port.
    for (const auto& [name, error] : {std::pair{"COM29", ENOENT}, std::pair{"COM13", ENOTTY}}) {
        EXPECT_THROW(sio.Open(name, 19200, win32::kParityNone, 290, false), zv::Error);
        EXPECT_EQ(sio.LastOpenError(), error) << name;
    }
}

TEST(Win32Port, AReadTimesOutWithNothingAndAPurgeEmptiesTheQueue) {
    win32::SerialPort port;
    OpenRaw(port, 38400);
    std::uint8_t buf[64];

    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 10, 300), 0);
    auto took = Clock::now() - start;
    EXPECT_GE(took, 280ms);
    EXPECT_LT(took, 5s);
    start = Clock::now();
    EXPECT_EQ(port.Read(buf, 10, 0), 0);
    EXPECT_LT(Clock::now() - start, 2s);

    // The station writes its reply at once: once its first byte is here, the rest waits
    // in the queue. Read on, it comes; purged, it is gone.
    const std::string request = RequestFrame();
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge);
        ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), 1000),
                  static_cast<long>(request.size()));
        ASSERT_EQ(port.Read(buf, 1, 2000), 1);
        EXPECT_EQ(buf[0], zv::pbt::kSD2);
        if (purge) {
            EXPECT_TRUE(port.FlushInput());
        }
        const long rest = port.Read(buf, sizeof buf, 300);
        EXPECT_EQ(rest, purge ? 0 : static_cast<long>(kMonitor.size() + 9));
    }
    EXPECT_FALSE(port.ClearErrors());
}

TEST(Win32Port, AnAbortEndsAWaitingReadAndEveryLaterWaitUntilCleared) {
    win32::SerialPort port;
    OpenRaw(port, 38400);
    std::uint8_t buf[16];
    std::thread aborter([&] {
        // The read's wait has begun by now, most of the time; it passes either way.
        std::this_thread::sleep_for(200ms);
        port.Abort();
    });
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, 60000), 0);
    EXPECT_LT(Clock::now() - start, 10s);
    aborter.join();
    EXPECT_TRUE(port.Aborted());

    start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, 60000), 0);
    EXPECT_LT(Clock::now() - start, 5s);

    port.ClearAbort();
    EXPECT_FALSE(port.Aborted());
    start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, 200), 0);
    EXPECT_GE(Clock::now() - start, 180ms);
}

// The link's abort as the batch front end's stop uses it: an exchange waiting for a reply
// the station is slow to give ends at once as one without a reply, later ones send
// nothing, and after ClearAbort the port works on. A port still there is not gone.
TEST(Win32Port, TsiocomAbortEndsTheExchangeAndHoldsUntilCleared) {
    Tsiocom sio;
    sio.Open("COM12", 19200, win32::kParityNone, 290, false);
    ASSERT_TRUE(sio.IsOpen());
    EXPECT_FALSE(sio.CloseIfGone());
    const zv::pbt::Request request = MonitorRequest();
    std::uint8_t reply[zv::pbt::kMaxReceived] = {};

    // A reply time-out far beyond the test's bounds: only the abort ends the wait. The
    // station answers at once, so the wait must not have begun when the abort comes:
    // the request goes to a station address nobody answers.
    const std::string command = "I000000\r";
    const zv::pbt::Request unanswered = zv::pbt::BuildRequest(
        99, 100, reinterpret_cast<const std::uint8_t*>(command.data()), static_cast<std::int32_t>(command.size()));
    std::thread aborter([&] {
        std::this_thread::sleep_for(300ms);
        sio.Abort();
    });
    auto start = Clock::now();
    EXPECT_FALSE(sio.Transact(unanswered.frame.data(), unanswered.length, reply, 120000));
    EXPECT_LT(Clock::now() - start, 20s);
    aborter.join();
    EXPECT_TRUE(sio.Aborted());

    start = Clock::now();
    EXPECT_FALSE(sio.Transact(request.frame.data(), request.length, reply, 120000));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(sio.FReplyCount.load(), 0u);

    sio.ClearAbort();
    ASSERT_TRUE(sio.Transact(request.frame.data(), request.length, reply, 290));
    EXPECT_EQ(zv::pbt::AcceptReply(reply, 100), kMonitor);
    EXPECT_FALSE(sio.CloseIfGone());
    EXPECT_TRUE(sio.IsOpen());
}

}  // namespace
