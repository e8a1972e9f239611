// "@speed", "@SRTC" and "@SSN" over the pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>

#include "common/Clock.h"
#include "common/FileDescriptor.h"
#include "common/Messages.h"
#include "link/posix/SerialPort.h"
#include "tests/engine/DownloadRig.h"

namespace {

using namespace zv::dltest;
namespace msg = zv::msg;

// The weekday is passed in, not computed, because the clock command reads tm_wday as given.
std::tm At(int year, int month, int day, int hour, int minute, int second, int weekday) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = weekday;
    return t;
}

class ServiceCommands : public StationRig {
protected:
    // A second descriptor on the pseudo-terminal reads back the line speed the port actually set.
    zv::FileDescriptor FProbe;  // the same device, to read its line settings back

    void SetUp() override {
        // Opened before the port takes the device for itself.
        FProbe.Reset(::open(FPty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        // An ASSERT here stops the test before the rig opens the port.
        ASSERT_TRUE(FProbe.Valid());
        StationRig::SetUp();
    }
    void TearDown() override {
        StationRig::TearDown();
        // The base rig is torn down first; then an empty time source replaces any fixed time a
        // test installed.
        zv::SetLocalTimeSource({});
    }

    // EXPECT rather than ASSERT: if the read fails, the test is marked failed and the speed is
    // still taken from whatever s holds.
    std::int32_t DeviceSpeed() {
        zv::posix::LineSettings s;
        EXPECT_TRUE(zv::posix::ReadLineSettings(FProbe.Get(), s));
        return zv::posix::SpeedOf(s);
    }
};

// Each row gives the starting speed index, the key after "@speed", the index expected afterwards
// and the code written to the station. Keys 1 to 5 lead to indexes 13 down to 9, and 'n' leads to
// 7 with code 0A.
TEST_F(ServiceCommands, SpeedSwitchesTheStationThenTheLink) {
    const struct {
        int from;
        char key;
        int to;
        const char* code;
    } cases[] = {
        {7, '5', 9, "05"},   {9, '1', 13, "01"},  {10, '2', 12, "02"},
        {11, '3', 11, "03"}, {12, '4', 10, "04"}, {13, 'n', 7, "0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("from ") + std::to_string(kSpeeds[c.from]) + " with " + c.key);
        // The port is reopened at the row's start speed, and the selection and apply records are
        // cleared so that only this run's effects are counted.
        FLink.FSpeedIndex = c.from;
        FPort.Close();
        FLink.Open();
        ASSERT_EQ(DeviceSpeed(), kSpeeds[c.from]);
        FLink.FSelected.clear();
        FLink.FApplied = 0;
        station().ClearLog();
        Reports();

        ASSERT_EQ(Run(std::string("@speed") + c.key), "");
        // The new speed is selected exactly once and applied exactly once.
        EXPECT_EQ(FLink.FSelected, std::vector<int>{c.to});
        EXPECT_EQ(FLink.FApplied, 1);
        // No reply is awaited, so the station may take the command a moment later.
        ASSERT_TRUE(station().WaitForRequests(1, std::chrono::seconds(10)));
        EXPECT_EQ(Commands(), Lines{std::string("W00004F<") + c.code + "\r"});
        // Sent without awaiting a reply, then the port reopened at the new speed.
        EXPECT_EQ(Reports(), (Lines{msg::OdesilaSePrikaz + "~W00004F<" + c.code, msg::Odpoved + "ok"}));
        EXPECT_EQ(DeviceSpeed(), kSpeeds[c.to]);
        EXPECT_EQ(station().Speed(), kSpeeds[c.to]);
        // The next command goes at the new speed and is answered.
        EXPECT_EQ(Run("I000000"), "");
    }
}

TEST_F(ServiceCommands, SpeedRefusesBeforeTouchingAnything) {
    struct Case {
        int from;
        std::string line, error;
    };
    // The start speed is checked before the key, so {8, "@speed6"} reports the start speed and not
    // the key. Indexes 0 to 6, 8 and -1 refuse; the accepted rows above start at 7 and at 9 to 13.
    std::vector<Case> cases = {
        {7, "@speed", msg::ChybnyPrikazSpeed},
        {7, "@speed55", msg::ChybnyPrikazSpeed},
        {3, "@speed", msg::ChybnyPrikazSpeed},
        {7, "@speed6", msg::ChybneUrceniRychlosti},
        {13, "@speedN", msg::ChybneUrceniRychlosti},
        {8, "@speed6", msg::NevhodnaVychoziRychlost},   // the start speed is checked first
        {-1, "@speed5", msg::NevhodnaVychoziRychlost},  // no speed selected
    };
    for (int from : {0, 1, 2, 3, 4, 5, 6, 8}) cases.push_back({from, "@speed1", msg::NevhodnaVychoziRychlost});

    for (const auto& c : cases) {
        FLink.FSpeedIndex = c.from;
        EXPECT_EQ(Run(c.line), c.error) << c.line << " from index " << c.from;
    }
    // No case changed the link or the station, so the device keeps the rig's 38400.
    EXPECT_TRUE(FLink.FSelected.empty());
    EXPECT_EQ(FLink.FApplied, 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(DeviceSpeed(), 38400);
}

// The expected command reads G, then year, month, day, a comma, then hour, minute, second and a
// two-digit weekday, then :FF0040. For example, 2005-03-14 13:45:09 on a Monday (1) gives
// G20050314,13450901.
TEST_F(ServiceCommands, ClockCommandFromTheLocalTime) {
    const struct {
        std::tm time;
        std::string command;
    } cases[] = {
        {At(2005, 3, 14, 13, 45, 9, 1), "G20050314,13450901:FF0040\r"},  // Monday
        {At(2005, 3, 13, 8, 7, 6, 0), "G20050313,08070600:FF0040\r"},    // Sunday
        {At(1999, 12, 31, 23, 59, 59, 5), "G19991231,23595905:FF0040\r"},
    };
    for (const auto& c : cases) {
        // The time is captured by value, so each row's source keeps returning that row's time.
        zv::SetLocalTimeSource([t = c.time] { return t; });
        station().ClearLog();
        EXPECT_EQ(Run("@SRTC"), "");
        EXPECT_EQ(Commands(), Lines{c.command});
        // The simulated station stores the clock text without the carriage return.
        EXPECT_EQ(station().ClockText() + "\r", c.command);
    }
}

// The record file is looked up by a bare name in the current folder, so each test moves the
// process into a fresh temporary folder.
class SerialNumber : public ServiceCommands {
protected:
    TempDir FDir;
    std::filesystem::path FOldDir;
    std::string FRecord;  // the record file, "rexa01.prn" in the current folder

    void SetUp() override {
        ServiceCommands::SetUp();
        FOldDir = std::filesystem::current_path();
        std::filesystem::current_path(FDir.Path());
        FRecord = FDir / "rexa01.prn";
        // A fixed time makes the stamp on every record predictable; only minutes reach the record.
        zv::SetLocalTimeSource([] { return At(2005, 3, 14, 13, 45, 9, 1); });
    }
    void TearDown() override {
        // The old folder is restored before the base teardown, so the temporary folder is left
        // before it is removed.
        std::filesystem::current_path(FOldDir);
        ServiceCommands::TearDown();
    }
    std::string RecordText() {
        const Bytes b = ReadFile(FRecord);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(SerialNumber, WritesTheNumberAndAppendsItsRecord) {
    // The record line for 13:45:09 keeps the date and the minutes and ends in CR LF.
    const std::string stamp = "\"2005/03/14,13:45\"\r\n";
    // Only 300 of these characters reach the record.
    const std::string longText(310, 'x');
    const struct {
        std::string line, write, entry;
    } cases[] = {
        {"@SSNAB12CD34 first;second", "W700000<4142313243443334",
         "\"\",\"\",\"first\",\"AB12CD34\",\"\",\"second\"," + stamp},
        {"@SSNAB12CD34 whole text", "W700000<4142313243443334",
         "\"\",\"\",\"whole text\",\"AB12CD34\",\"\",\"\"," + stamp},
        {"@SSN00000001_a;b;c", "W700000<3030303030303031", "\"\",\"\",\"a\",\"00000001\",\"\",\"b;c\"," + stamp},
        // A line end inside the text would forge a second record: control bytes become
        // blanks in every field, the serial number's too, which the controller still gets
        // as it stands.
        {"@SSN00012345 "
         "A\",\"\",\"x\",\"2020/01/01,00:00\"\r\n\"\",\"\",\"B\",\"99999999\",\"\",\"\",\"2020/01/01,00:00",
         "W700000<3030303132333435",
         "\"\",\"\",\"A\",\"\",\"x\",\"2020/01/01,00:00\"  \"\",\"\",\"B\",\"99999999\",\"\",\"\",\"2020/01/01,00:00\","
         "\"00012345\",\"\",\"\"," +
             stamp},
        {std::string("@SSN\t0\n\x7F\x1F\x00\x80\x9F \x01;\r", 16), "W700000<09300A7F1F00809F",
         "\"\",\"\",\" \",\" 0    \x80\x9F\",\"\",\" \"," + stamp},
        {"@SSN\x8A"
         "0 \"q\"1 _say \"hi\";\xE8",
         "W700000<8A30202271223120",
         "\"\",\"\",\"say \"hi\"\",\"\x8A"
         "0 \"q\"1 \",\"\",\"\xE8\"," +
             stamp},
        {"@SSN12345678", "W700000<3132333435363738", "\"\",\"\",\"\",\"12345678\",\"\",\"\"," + stamp},
        {"@SSN12345678 " + longText, "W700000<3132333435363738",
         "\"\",\"\",\"" + std::string(300, 'x') + "\",\"12345678\",\"\",\"\"," + stamp},
    };
    // The serial number is the 8 bytes after "@SSN", written as the hex of each byte (A → 41). The
    // ninth character is a separator and is dropped, whether it is a blank or '_'. The rest splits
    // at its first ';' into the third field and the sixth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(FRecord, std::string("older line\r\n"));
        station().ClearLog();
        ASSERT_EQ(Run(c.line), "");
        // Each run sends the write first, then a fixed second command that the test expects
        // verbatim.
        EXPECT_EQ(Commands(), (Lines{c.write + "\r", "G00700000,00000008,00FFFE17:FF0014\r"}));
        EXPECT_EQ(RecordText(), "older line\r\n" + c.entry);
    }
    // The station keeps the number from the last row, "12345678".
    ASSERT_TRUE(station().SerialNumber().has_value());
    EXPECT_EQ((*station().SerialNumber())[0], '1');
}

TEST_F(SerialNumber, RefusedBeforeAnythingIsSent) {
    // The length check comes first, so a short number fails even though no record file exists.
    EXPECT_EQ(Run("@SSN1234567"), msg::ChybnyPrikazSsn) << "checked before the record file";
    EXPECT_EQ(Run("@SSN12345678 x"), msg::AccessDenied) << "no record file";
    EXPECT_FALSE(std::filesystem::exists(FRecord)) << "never created";

    WriteFile(FRecord, std::string("kept\r\n"));
    EXPECT_EQ(Run("@SSN1234567"), msg::ChybnyPrikazSsn);
    {
        // Another process keeps the file longer than "@SSN" waits for it (3 s).
        HeldLock other(FRecord);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run("@SSN12345678 x"), msg::AccessDenied);
        const auto waited = std::chrono::steady_clock::now() - start;
        // The time-out is 3 s; this allows 100 ms of timer slack below it.
        EXPECT_GE(waited, std::chrono::milliseconds(2900));
        EXPECT_LT(waited, std::chrono::seconds(30));
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(RecordText(), "kept\r\n");
}

// Another process appends its own line meanwhile: "@SSN" waits for it and then appends.
TEST_F(SerialNumber, WaitsForARecordFileThatIsHeldForAMoment) {
    WriteFile(FRecord, std::string("kept\r\n"));
    // The promise makes sure the other thread holds the lock before "@SSN" starts waiting.
    std::promise<void> held;
    std::thread other([&] {
        HeldLock lock(FRecord);
        held.set_value();
        // The lock is held for 200 ms, well within the 3 s bound, so the append then succeeds.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    held.get_future().wait();
    EXPECT_EQ(Run("@SSN12345678 x"), "");
    other.join();
    EXPECT_EQ(RecordText(), "kept\r\n\"\",\"\",\"x\",\"12345678\",\"\",\"\",\"2005/03/14,13:45\"\r\n");
}

// A stop request while "@SSN" waits for a held record file ends the wait at once, as a
// stop: nothing is sent, nothing written, and the next job waits again.
TEST_F(SerialNumber, AStopEndsTheWaitForAHeldRecordFile) {
    WriteFile(FRecord, std::string("kept\r\n"));
    HeldLock other(FRecord);
    std::thread stopper([&] {
        // The stop arrives 300 ms into a wait that would otherwise last 3 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the user's moment
        TheWorker().FStop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("@SSN12345678 x"), msg::Zastaven);
    const auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "the 3 s bound ran out instead";
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(RecordText(), "kept\r\n");

    TheWorker().FStop = false;  // as the next job's start does
    // With the stop cleared and the lock still held, the wait runs out and ends as AccessDenied.
    EXPECT_EQ(Run("@SSN12345678 x"), msg::AccessDenied);
}

TEST_F(SerialNumber, TheCallReplyDecidesWhetherARecordIsWritten) {
    const struct {
        const char* reply;
        std::string error;
    } cases[] = {
        {">00000000xyz\r", ""},
        {">00000000", ""},
        {">0000000\r", msg::NegativeResponse},
        {">0000001\r", msg::NegativeResponse},
        {"*00000000\r", msg::NegativeResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        WriteFile(FRecord, std::string());
        zv::Station::Faults f;
        f.replyText = c.reply;
        station().SetFaults(f);
        EXPECT_EQ(Run("@SSN12345678 t"), c.error);
        // A record is appended only when the reply was accepted.
        EXPECT_EQ(RecordText().empty(), !c.error.empty());
    }
}

TEST_F(SerialNumber, ARecordThatCannotBeWrittenFailsTheLine) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    // Writing to /dev/full fails with no space left, so appending the record fails.
    std::filesystem::create_symlink("/dev/full", FRecord);
    EXPECT_EQ(Run("@SSN12345678 t"), msg::NelzeZapsatRekord);
    // Both commands have already gone to the station when the write fails, so the record is
    // written after the exchange.
    EXPECT_EQ(Commands().size(), 2u);
}

}  // namespace
