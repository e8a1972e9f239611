/*
 * Tests for Tsiocom, the POSIX serial port, run against the fixture's pseudo-terminal, which COM1
 * reaches, as the checks on the slave's termios show. The tests cover how COMn names map to
 * devices, opening, resetting and closing with the terminal given back as found, refused opens, a
 * port held by another process, speeds and per-byte timeouts, the raw settings built from a cooked
 * terminal, and the undoing of parity marks. Each TEST_F gets a fresh Pty and Tsiocom.
 */
#include <sys/wait.h>
#include <cerrno>

#include "LinkFixture.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "link/posix/SerialPort.h"

namespace {

namespace posix = zv::posix;

// Only zv::Error is caught, so any other exception still fails the test; a successful Open yields
// "(no error)" so a table of expected messages can be compared.
std::string OpenError(Tsiocom& sio, const std::string& name, std::int32_t speed, std::int32_t parity) {
    try {
        sio.Open(name, speed, parity, 290, false);
    } catch (const zv::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// A non-empty ZAVLO384_COMn overrides the name, matched without regard to case (com4); unset or
// empty falls back to /dev/ttyS(n-1), so COM3 gives ttyS2 and COM5 gives ttyS4; COM10, COM0 and
// paths stay as given.
TEST(DeviceForPort, ComNamesGoThroughTheEnvironmentOrTtyS) {
    setenv("ZAVLO384_COM4", "/dev/pts/77", 1);
    unsetenv("ZAVLO384_COM3");
    setenv("ZAVLO384_COM5", "", 1);
    const std::pair<const char*, const char*> cases[] = {
        {"COM4", "/dev/pts/77"}, {"com4", "/dev/pts/77"}, {"COM3", "/dev/ttyS2"}, {"COM5", "/dev/ttyS4"},
        {"COM1", "/dev/ttyS0"},  {"COM10", "COM10"},      {"COM0", "COM0"},       {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    // Cleared so the COM1 case checks the ttyS0 fallback whatever an earlier test left set.
    unsetenv("ZAVLO384_COM1");
    for (const auto& [name, device] : cases) EXPECT_EQ(DeviceForPort(name), device) << name;
    // Restored so later tests do not see these names.
    unsetenv("ZAVLO384_COM4");
    unsetenv("ZAVLO384_COM5");
}

// FSio is declared after FPty, so it is destroyed before the pseudo-terminal.
class PortTest : public ::testing::Test {
protected:
    Pty FPty;
    Tsiocom FSio;
};

TEST_F(PortTest, OpenResetCloseAndTheSettingsGiveBack) {
    // This baseline makes the next check meaningful: only Open can have cleared ICANON.
    ASSERT_TRUE(FPty.SlaveTermios().c_lflag & ICANON);  // a fresh terminal is cooked

    FSio.Open("COM1", 19200, posix::kParityNone, 290, false);
    EXPECT_TRUE(FSio.IsOpen());
    // The lock is held only for the length of Open.
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
    EXPECT_FALSE(FPty.SlaveTermios().c_lflag & ICANON);
    EXPECT_EQ(posix::SpeedOf(TsiocomProbe::Device(FSio)), 19200);

    // Reset keeps the port open at its speed.
    FSio.Reset();
    EXPECT_TRUE(FSio.IsOpen());
    EXPECT_EQ(posix::SpeedOf(TsiocomProbe::Device(FSio)), 19200);

    FSio.Close();
    EXPECT_FALSE(FSio.IsOpen());
    // Close restores the termios saved at Open.
    EXPECT_TRUE(FPty.SlaveTermios().c_lflag & ICANON);  // given back as found
    FSio.Close();                                       // nothing to do, nothing raised
    // A Reset on a closed port raises nothing either.
    FSio.Reset();
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));

    FSio.Open("COM1", 9600, posix::kParityEven, 290, true);  // and again
    EXPECT_TRUE(FSio.IsOpen());
}

// Each round starts with COM1 open, so a failure also proves the old port was closed first. ENOENT
// comes from a missing path whether given directly or through ZAVLO384_COM9; /dev/null opens but
// has no terminal settings (ENOTTY); a zero or negative speed or a parity outside 0..2 gives
// reason 0, no system error.
TEST_F(PortTest, FailedOpenLeavesThePortClosedAndTheLockFree) {
    setenv("ZAVLO384_COM9", "/nonexistent/tty", 1);
    struct Case {
        const char* name;
        std::int32_t speed, parity;
        std::string message;
        int reason;  // the system's, kept for a diagnosis of the device
    } const cases[] = {
        {"/nonexistent/tty", 19200, 0, "Port /nonexistent/tty nelze vybrat.", ENOENT},
        {"COM9", 19200, 0, "Port COM9 nelze vybrat.", ENOENT},
        {"/dev/null", 19200, 0, zv::msg::Cp("Nelze získat nastavení portu /dev/null."), ENOTTY},
        {"COM1", 0, 0, "Nelze nastavit parametry.", 0},
        {"COM1", -9600, 0, "Nelze nastavit parametry.", 0},
        {"COM1", 9600, 3, "Nelze nastavit parametry.", 0},
        {"COM1", 9600, -1, "Nelze nastavit parametry.", 0},
    };
    for (const auto& c : cases) {
        FSio.Open("COM1", 19200, 0, 290, false);  // an open port is closed first
        ASSERT_TRUE(FSio.IsOpen());
        EXPECT_EQ(OpenError(FSio, c.name, c.speed, c.parity), c.message) << c.name;
        EXPECT_EQ(FSio.LastOpenError(), c.reason) << c.name;
        // Whatever failed, the port ends up closed and the lock free.
        EXPECT_FALSE(FSio.IsOpen()) << c.name;
        EXPECT_TRUE(TsiocomProbe::LockFree(FSio)) << c.name;
    }
    unsetenv("ZAVLO384_COM9");
}

// The up pipe carries the child's outcome ('y' if it opened COM1), and the down pipe keeps the
// child holding the port until the parent closes its write end and the child's read returns at end
// of file. The child closes its own copy of down[1], or that end of file would never come.
TEST_F(PortTest, APortHeldByAnotherProgramCannotBeTaken) {
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // another program holding the port until told to end
        close(down[1]);
        Tsiocom other;
        char c = 'n';
        try {
            other.Open("COM1", 19200, 0, 290, false);
            c = 'y';
        } catch (...) {
        }
        (void)!write(up[1], &c, 1);
        (void)!read(down[0], &c, 1);
        // _exit leaves the child without running the parent's test teardown or exit handlers.
        _exit(0);
    }
    char held = 0;
    // Blocks until the child has either taken the port or failed.
    ASSERT_EQ(read(up[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(OpenError(FSio, "COM1", 19200, 0), "Port COM1 nelze vybrat.");
    // Held through its lock, or (for a user other than root) refused by exclusive mode.
    EXPECT_TRUE(FSio.LastOpenError() == EWOULDBLOCK || FSio.LastOpenError() == EBUSY) << FSio.LastOpenError();
    EXPECT_FALSE(FSio.IsOpen());
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
    close(down[1]);
    int status = -1;
    // The port is free only after the child has ended.
    waitpid(child, &status, 0);

    // Free again once the other program has ended; now we hold it.
    FSio.Open("COM1", 19200, 0, 290, false);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Tsiocom other;
        try {
            other.Open("COM1", 19200, 0, 290, false);
        } catch (const zv::Error& e) {
            // Exit 0 means refused with the expected message, 3 means some other error and 2 means
            // the child took a port the parent holds.
            _exit(std::string(e.what()) == "Port COM1 nelze vybrat." ? 0 : 3);
        }
        _exit(2);
    }
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(up[0]);
    close(up[1]);
    close(down[0]);
}

// Odd parity throughout; both directions must carry the exact rate, including rates that lie
// between the usual ones such as 7200 and 76800.
TEST_F(PortTest, EverySpeedOfTheListReachesTheDevice) {
    for (std::int32_t speed :
         {2400, 4800, 7200, 9600, 14400, 19200, 28800, 38400, 57600, 76800, 96000, 128000, 192000, 384000}) {
        FSio.Open("COM1", speed, posix::kParityOdd, 290, false);
        const posix::LineSettings d = TsiocomProbe::Device(FSio);
        EXPECT_EQ(d.ospeed, static_cast<std::uint32_t>(speed));
        EXPECT_EQ(d.ispeed, static_cast<std::uint32_t>(speed));
    }
}

// The multipliers are in ms per byte. At 2400 Bd they are 12 and 8, they double as the speed
// halves, and from 7200 Bd up they stay at 3 and 2. At 1200 Bd odd parity raises them to 27 and
// 18, while even parity at 2400 leaves 12 and 8. readConstant is the value passed to Open;
// writeConstant is 500 in every case here.
TEST_F(PortTest, TimeoutsFollowTheCharacterTime) {
    struct Case {
        std::int32_t speed, parity;
        std::uint32_t readPerByte, writePerByte;
    } const cases[] = {
        {2400, 0, 12, 8}, {2400, 2, 12, 8}, {1200, 0, 24, 16}, {1200, 1, 27, 18}, {4800, 0, 6, 4},
        {7200, 0, 3, 2},  {9600, 2, 3, 2},  {19200, 0, 3, 2},  {384000, 1, 3, 2},
    };
    for (const auto& c : cases) {
        FSio.Open("COM1", c.speed, c.parity, 123, false);
        const posix::Timeouts t = TsiocomProbe::Timeouts(FSio);
        EXPECT_EQ(t.readMultiplier, c.readPerByte) << c.speed << "/" << c.parity;
        EXPECT_EQ(t.writeMultiplier, c.writePerByte) << c.speed << "/" << c.parity;
        EXPECT_EQ(t.readConstant, 123u);
        EXPECT_EQ(t.writeConstant, 500u);
    }
}

// The starting settings are cooked with every flag raw mode must clear. For each parity (0 none, 1
// odd, 2 even) and flow choice the result needs 8 data bits and one stop bit, INPCK|PARMRK only
// with parity, CRTSCTS only with flow, and CREAD, CLOCAL and HUPCL set. VMIN 1 with VTIME 0 makes
// a read wait for at least one byte. The speed 76800 is carried in ispeed/ospeed with CBAUDEX in
// cflag.
TEST(LineSettings, ParityAndFlowControlFlags) {
    posix::LineSettings cooked;
    cooked.iflag = ICRNL | IXON | IXOFF | ISTRIP | IGNPAR | IGNBRK | BRKINT;
    cooked.oflag = OPOST | ONLCR;
    cooked.lflag = ICANON | ECHO | ISIG | IEXTEN;
    cooked.cflag = CSTOPB | CS7 | PARENB | PARODD | CRTSCTS | HUPCL | B9600;
    cooked.ispeed = cooked.ospeed = 9600;
    for (std::int32_t parity : {0, 1, 2}) {
        for (bool flow : {false, true}) {
            const posix::LineSettings s = posix::BuildLineSettings(76800, parity, flow, cooked);
            SCOPED_TRACE(::testing::Message() << "parity " << parity << " flow " << flow);
            EXPECT_EQ(posix::ParityOf(s), parity);
            EXPECT_EQ((s.cflag & PARENB) != 0, parity != 0);
            EXPECT_EQ((s.cflag & PARODD) != 0, parity == 1);
            EXPECT_EQ(s.iflag & (INPCK | PARMRK), parity != 0 ? (INPCK | PARMRK) : 0u);
            EXPECT_EQ((s.cflag & CRTSCTS) != 0, flow);
            EXPECT_EQ(s.cflag & CSIZE, static_cast<std::uint32_t>(CS8));
            EXPECT_EQ(s.cflag & (CSTOPB | CIBAUD), 0u);
            EXPECT_EQ(s.cflag & CBAUD, static_cast<std::uint32_t>(CBAUDEX));  // speed in ospeed
            EXPECT_EQ(s.cflag & (CREAD | CLOCAL | HUPCL), static_cast<std::uint32_t>(CREAD | CLOCAL | HUPCL));
            EXPECT_EQ(s.iflag & (ICRNL | IXON | IXOFF | ISTRIP | IGNPAR | IGNBRK | BRKINT), 0u);
            EXPECT_EQ(s.oflag & OPOST, 0u);
            EXPECT_EQ(s.lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
            EXPECT_EQ(s.cc[VMIN], 1);
            EXPECT_EQ(s.cc[VTIME], 0);
            EXPECT_EQ(posix::SpeedOf(s), 76800);
            EXPECT_EQ(s.ispeed, 76800u);
        }
    }
}

// With PARMRK a data byte 0xFF arrives as FF FF and a byte with a parity error as FF 00 x. Decode
// rewrites the chunk in place, returns how many good bytes lead it, and carries a mark split
// between reads into the next call. A marked byte is dropped and latches Error(): FF 00 41 42
// yields only 42.
TEST(ParityMarks, MarksAreUndoneAcrossReads) {
    struct Case {
        std::vector<Bytes> chunks;
        Bytes data;
        bool error;
    } const cases[] = {
        {{{0x41, 0xFF, 0xFF, 0x42}}, {0x41, 0xFF, 0x42}, false},
        {{{0x41, 0xFF}, {0xFF, 0x42}}, {0x41, 0xFF, 0x42}, false},
        {{{0xFF, 0x00, 0x41, 0x42}}, {0x42}, true},
        {{{0xFF}, {0x00}, {0x41}, {0x00}}, {0x00}, true},
        {{{0x00, 0x16, 0x68}}, {0x00, 0x16, 0x68}, false},
    };
    for (const auto& c : cases) {
        posix::ParityMarkDecoder d;
        Bytes out;
        // Each chunk is taken by copy because Decode writes into it.
        for (Bytes chunk : c.chunks) {
            const std::size_t n = d.Decode(chunk.data(), chunk.size());
            out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(out, c.data);
        EXPECT_EQ(d.Error(), c.error);
    }
}

}  // namespace
