// The batch front end as a production tool, judged from the outside: its record (--json),
// its log (--log), the line rule of its output, and what it does when an output fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/SRecordLine.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/TempDir.h"

namespace {

using zv::test::ScopedCwd;

using namespace std::chrono_literals;
// Ordered, so that the fields are checked in the order the file has them.
using json = nlohmann::ordered_json;
using zv::test::ProgramRun;
using zv::test::PtyStation;
using zv::test::RunCli;
using zv::test::ScopedEnv;
using zv::test::TempDir;
using Lines = std::vector<std::string>;

// Four data records of 16 bytes at 0x010000 and an end record. Its SHA-256, as
// `sha256sum` gives it, is in kImageSha256.
const char kImage[] =
    "S214010000000102030405060708090A0B0C0D0E0F72\r\n"
    "S214010010101112131415161718191A1B1C1D1E1F62\r\n"
    "S214010020202122232425262728292A2B2C2D2E2F52\r\n"
    "S214010030303132333435363738393A3B3C3D3E3F42\r\n"
    "S804010000FA\r\n";
const char kImageSha256[] = "0bd936591118789bef66d2099b3b19159fb162c2ec45ab501ed2ece11975de55";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every line of a JSON Lines file, parsed; a line that does not parse fails the test.
std::vector<json> ReadRecord(const std::string& path) {
    const std::string text = ReadFile(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last object is not ended";
    std::vector<json> objects;
    for (const std::string& line : ProgramRun::Lines(text)) {
        try {
            objects.push_back(json::parse(line));
        } catch (const json::exception& e) {
            ADD_FAILURE() << e.what() << ": " << line;
        }
    }
    return objects;
}

// Seconds since the epoch of a local time in ISO 8601 with milliseconds and offset
// ("2026-12-11T18:20:01.123+01:00"); none when the text is not of that form.
std::optional<double> ParseTime(const std::string& text) {
    static const std::regex form(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})([+-])(\d\d):(\d\d))");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    const int offset = (m[8] == "-" ? -1 : 1) * (std::stoi(m[9]) * 3600 + std::stoi(m[10]) * 60);
    return static_cast<double>(::timegm(&t) - offset) + std::stoi(m[7]) / 1000.0;
}

double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

const std::vector<std::string> kJobFields = {
    "job",          "line",          "port",    "device", "speed",       "station",    "started",
    "ended",        "seconds",       "result",  "error",  "lines_total", "lines_done", "bytes_downloaded",
    "image_sha256", "serial_number", "verified"};

Lines Keys(const json& object) {
    Lines keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

void ExpectSkipped(const json& job, int number, const std::string& line) {
    SCOPED_TRACE(job.dump());
    EXPECT_EQ(job["job"], number);
    EXPECT_EQ(job["line"], line);
    EXPECT_EQ(job["result"], "skipped");
    EXPECT_EQ(job["error"], "");
    for (const char* field : {"started", "ended", "seconds", "lines_total", "lines_done", "bytes_downloaded"})
        EXPECT_TRUE(job[field].is_null()) << field;
    EXPECT_EQ(job["image_sha256"], json::array());
    EXPECT_TRUE(job["serial_number"].is_null());
    EXPECT_TRUE(job["verified"].is_null());
}

// One object per script line, in order, for an ok, a failed and a skipped job, and the
// log's lines: stdout's, each after its time.
TEST(CliRecord, OneObjectPerLineAndATimedLog) {
    PtyStation pty;
    pty.Export();
    TempDir dir;
    ScopedCwd cwd(dir.Path().string());
    dir.Write("image.s24", kImage);
    dir.Write("rexa01.prn", "");
    const std::string record = dir / "run.jsonl", log = dir / "run.log";

    const double before = Now();
    const ProgramRun run = RunCli({"--json", record, "--log=" + log, "b19200", "I000000", "#image.s24",
                                   "@SSN00012345 Line A;lot 7", "!no such reply", "I000001"});
    const double after = Now();
    EXPECT_EQ(run.status, 1) << run.err;

    const std::vector<json> objects = ReadRecord(record);
    ASSERT_EQ(objects.size(), 6u) << ReadFile(record);
    for (int i = 0; i < 5; ++i) {
        const json& job = objects[std::size_t(i)];
        SCOPED_TRACE(job.dump());
        EXPECT_EQ(Keys(job), kJobFields);
        EXPECT_EQ(job["job"], i + 1);
        EXPECT_EQ(job["port"], "COM1");
        EXPECT_EQ(job["device"], pty.Path());
        EXPECT_EQ(job["speed"], 19200);
        EXPECT_EQ(job["station"], 127);
        if (i == 4) continue;
        const auto started = ParseTime(job["started"]), ended = ParseTime(job["ended"]);
        ASSERT_TRUE(started && ended);
        EXPECT_LE(before - 1, *started);
        EXPECT_LE(*started, *ended);
        EXPECT_LE(*ended, after + 1);
        EXPECT_GE(job["seconds"].get<double>(), 0.0);
        EXPECT_LE(job["seconds"].get<double>(), *ended - *started + 0.01);
    }

    const json &command = objects[0], &image = objects[1], &serial = objects[2], &check = objects[3];
    EXPECT_EQ(command["line"], "I000000");
    EXPECT_EQ(command["result"], "ok");
    EXPECT_EQ(command["error"], "");
    EXPECT_EQ(command["lines_total"], 0);
    EXPECT_EQ(command["bytes_downloaded"], 0);
    EXPECT_EQ(command["image_sha256"], json::array());
    EXPECT_TRUE(command["serial_number"].is_null());

    EXPECT_EQ(image["result"], "ok");
    EXPECT_EQ(image["lines_total"], 5);
    EXPECT_EQ(image["lines_done"], 5);
    EXPECT_EQ(image["bytes_downloaded"], 64);
    EXPECT_EQ(image["image_sha256"], json::array({kImageSha256}));

    EXPECT_EQ(serial["line"], "@SSN00012345 Line A;lot 7");
    EXPECT_EQ(serial["result"], "ok");
    EXPECT_EQ(serial["serial_number"], "00012345");

    EXPECT_EQ(check["result"], "failed");
    const Lines out = run.OutLines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(check["error"], out[out.size() - 2]);  // as stdout shows it
    EXPECT_EQ(check["error"].get<std::string>().rfind("Nesprávná odpověď: ", 0), 0u) << check["error"];

    ExpectSkipped(objects[4], 5, "I000001");
    const json& summary = objects[5];
    EXPECT_EQ(summary, json::parse(R"({"summary": true, "jobs": 5, "ok": 3, "failed": 1, "stopped": 0,
        "skipped": 1, "exit_status": 1, "started": )" +
                                   summary["started"].dump() + R"(, "ended": )" + summary["ended"].dump() + "}"));
    EXPECT_TRUE(ParseTime(summary["started"]) && ParseTime(summary["ended"]));

    // The log: stdout's lines, in order, each after a time that does not go back.
    const Lines logged = ProgramRun::Lines(ReadFile(log));
    ASSERT_EQ(logged.size(), out.size());
    double last = before - 1;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(logged[i]);
        const std::size_t blank = logged[i].find(' ');
        ASSERT_NE(blank, std::string::npos);
        const auto time = ParseTime(logged[i].substr(0, blank));
        ASSERT_TRUE(time);
        EXPECT_LE(last, *time);
        EXPECT_LE(*time, after + 1);
        last = *time;
        EXPECT_EQ(logged[i].substr(blank + 1), out[i]);
    }
}

// A reply's carriage returns and line feeds, and a command's line feed, leave one report
// one line, on stdout and in the log alike.
TEST(CliRecord, OneReportIsOneLine) {
    PtyStation pty;
    pty.Export();
    TempDir dir;
    const std::string dump = dir.Write("dump.bin", "");
    const std::string log = dir / "run.log";
    zv::Station::Faults faults;
    faults.replyText = "=AB\r\nCD\n\r\n";
    pty.station().SetFaults(faults);

    const ProgramRun run = RunCli({"--log", log, "@binget010000,000001>" + dump});
    EXPECT_EQ(run.status, 0) << run.out;
    const Lines out = run.OutLines();
    ASSERT_EQ(out.size(), 3u) << run.out;
    // The read command goes out with its line feed; the reply's three line ends become
    // two blanks, the last one is dropped.
    EXPECT_EQ(out[0], "Odesílá se příkaz: R010000,01");
    EXPECT_EQ(out[1], "Odpověď: =AB CD ");
    const Lines logged = ProgramRun::Lines(ReadFile(log));
    ASSERT_EQ(logged.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(logged[i].substr(logged[i].find(' ') + 1), out[i]);
}

// An output that cannot be written stops the download like a stop request: exit 1, one
// word on stderr, the record says "stopped", and the station holds exactly the blocks
// that were acknowledged.
TEST(CliRecord, LostOutputStopsTheDownload) {
    struct {
        const char* name;
        const char* shell;  // runs the program as "$0" with its arguments "$@"
        const char* told;   // stderr's one line begins so
        bool logToFull;
        bool acknowledged;  // a block is surely acknowledged before the output fails
    } const cases[] = {
        {"stdout full", R"(exec "$0" "$@" > /dev/full)", "Nelze zapisovat na standardní výstup: ", false, false},
        // The reader takes a block's report and its acknowledgement before it goes.
        {"stdout reader gone", R"("$0" "$@" | head -n 3 > /dev/null; exit "${PIPESTATUS[0]}")",
         "Nelze zapisovat na standardní výstup: ", false, true},
        {"log full", R"(exec "$0" "$@" > /dev/null)", "Nelze zapisovat do souboru /dev/full: ", true, false},
    };
    std::vector<std::uint8_t> bytes;
    std::string records;
    for (std::uint32_t address = 0x010000; address < 0x012000; address += 16) {
        std::vector<std::uint8_t> data;
        data.reserve(16);
        for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(address / 16 + i * 7));
        bytes.insert(bytes.end(), data.begin(), data.end());
        records += zv::test::Rec(address, data) + "\r\n";
    }
    TempDir dir;
    const std::string image = dir.Write("image.s24", records);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyStation pty;
        pty.Export();
        zv::Station::Faults slow;
        slow.delayMs = 2;  // 64 blocks: far longer than any of the stops takes
        pty.station().SetFaults(slow);
        const std::string record = dir / (std::string(c.name) + ".jsonl");
        Lines args = {"-c", c.shell, ZAVLO384_CLI, "--json", record};
        if (c.logToFull) args.insert(args.end(), {"--log", "/dev/full"});
        args.insert(args.end(), {"#" + image, "I000000"});

        const ProgramRun run = zv::test::RunProgram("/bin/bash", args);
        EXPECT_EQ(run.status, 1) << run.err;  // not killed by SIGPIPE, no crash
        const Lines err = run.ErrLines();
        ASSERT_EQ(err.size(), 1u) << run.err;
        EXPECT_EQ(err[0].rfind(c.told, 0), 0u) << err[0];

        const std::vector<json> objects = ReadRecord(record);
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0]["result"], "stopped");
        const auto acknowledged = objects[0]["bytes_downloaded"].get<std::size_t>();
        EXPECT_LT(acknowledged, bytes.size());
        if (c.acknowledged) {
            EXPECT_GE(acknowledged, 128u);
        }
        ExpectSkipped(objects[1], 2, "I000000");
        EXPECT_EQ(objects[2]["exit_status"], 1);
        EXPECT_EQ(objects[2]["stopped"], 1);

        const auto memory = pty.station().ReadMemory(0x010000, acknowledged + 128);
        EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + std::ptrdiff_t(acknowledged), bytes.begin()));
        EXPECT_TRUE(std::all_of(memory.begin() + std::ptrdiff_t(acknowledged), memory.end(), [](std::uint8_t b) {
            return b == 0xFF;
        })) << "a block went out that was never acknowledged";
    }
}

// A stop by signal: the running job is "stopped", the rest "skipped"; SIGHUP (a closed
// terminal) stops like SIGTERM.
TEST(CliRecord, SignalStopsTheJob) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "I000000\r\n";
    const std::string script = dir.Write("long.cmd", lines);

    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        PtyStation pty;
        pty.Export();
        zv::Station::Faults slow;
        slow.delayMs = 5;
        pty.station().SetFaults(slow);
        const std::string record = dir / ("signal" + std::to_string(signal) + ".jsonl");
        bool signalled = false;
        zv::test::RunOptions options;
        options.onOutput = [&](pid_t pid, const std::string& out) {
            if (!signalled && out.find("Odpověď: ") != std::string::npos) {
                ::kill(pid, signal);
                signalled = true;
            }
        };
        const ProgramRun run = RunCli({"--json", record, "#" + script, "I000001"}, options);
        EXPECT_TRUE(signalled);
        EXPECT_EQ(run.status, 1);

        const std::vector<json> objects = ReadRecord(record);
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0]["result"], "stopped");
        EXPECT_NE(objects[0]["error"].get<std::string>().find("Zastaven."), std::string::npos);
        EXPECT_EQ(objects[0]["lines_total"], 5000);
        EXPECT_LT(objects[0]["lines_done"].get<int>(), 5000);
        ExpectSkipped(objects[1], 2, "I000001");
        EXPECT_EQ(objects[2]["exit_status"], 1);
    }
}

// A port that cannot be opened: every line skipped, the summary says 2. A record, log or
// trace that cannot be opened: exit 2 before the port is opened.
TEST(CliRecord, NothingRunsWithoutPortOrRecord) {
    TempDir dir;
    {
        ScopedEnv env("ZAVLO384_COM1", "/nonexistent/zavlo384-tty");
        const std::string record = dir / "noport.jsonl";
        const ProgramRun run = RunCli({"--json", record, "I000000", "D5", "#x.cmd"});
        EXPECT_EQ(run.status, 2);
        const std::vector<json> objects = ReadRecord(record);
        ASSERT_EQ(objects.size(), 3u);
        ExpectSkipped(objects[0], 1, "I000000");
        ExpectSkipped(objects[1], 2, "#x.cmd");
        EXPECT_EQ(objects[2]["exit_status"], 2);
        EXPECT_EQ(objects[2]["skipped"], 2);
    }
    {
        PtyStation pty;
        pty.Export();
        for (const Lines& args : {Lines{"--json", dir / "missing/run.jsonl"}, Lines{"--log", dir.Path().string()},
                                  Lines{"--trace", dir / "missing/wire.trace"}}) {
            Lines all = args;
            all.push_back("I000000");
            const ProgramRun run = RunCli(all);
            EXPECT_EQ(run.status, 2);
            ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
            EXPECT_EQ(run.ErrLines()[0].rfind("Soubor " + args[1] + " nelze otevřít pro zápis: ", 0), 0u) << run.err;
        }
        EXPECT_TRUE(pty.station().Requests().empty());
    }
}

}  // namespace
