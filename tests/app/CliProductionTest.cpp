// The batch front end on a production line: a download read back with --verify and its
// verdict in the record, and several processes, one per board, sharing the record file
// and the production record file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/PtyStation.h"
#include "tests/support/SRecordLine.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/TempDir.h"

namespace {

using zv::test::ScopedCwd;

using json = nlohmann::json;
using zv::test::ProgramRun;
using zv::test::PtyStation;
using zv::test::RunCli;
using zv::test::TempDir;
using Lines = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<json> ReadRecord(const std::string& path) {
    std::vector<json> objects;
    for (const std::string& line : ProgramRun::Lines(ReadFile(path))) {
        try {
            objects.push_back(json::parse(line));
        } catch (const json::exception& e) {
            ADD_FAILURE() << e.what() << ": " << line;
        }
    }
    return objects;
}

// Four windows of data from 0x020000, in records of 32 bytes, and an end record.
std::string Image() {
    std::string text;
    for (std::uint32_t a = 0; a < 512; a += 32) {
        std::vector<std::uint8_t> data(32);
        for (std::uint32_t i = 0; i < 32; ++i) data[i] = static_cast<std::uint8_t>((a + i) * 7 + 1);
        text += zv::test::Rec(0x020000 + a, data) + "\r\n";
    }
    return text + "S804020000F9\r\n";
}

// A good download verifies; against a station that loses a block behind a late
// acknowledgement the same download fails, where without --verify it ended as done.
TEST(CliVerify, TheRecordSaysWhetherTheDownloadReadBackRight) {
    TempDir dir;
    const std::string image = dir.Write("fw.s24", Image()), record = dir / "run.jsonl";
    PtyStation pty;

    const ProgramRun good = RunCli({"--verify", "--json", record, "--port", pty.Path(), "#" + image, "I000000"});
    EXPECT_EQ(good.status, 0) << good.err;
    const Lines out = good.OutLines();
    EXPECT_NE(std::find(out.begin(), out.end(), "Ověřeno bajtů: 512."), out.end()) << good.out;

    pty.station().FillMemory(0xFF);
    pty.station().ClearLog();
    zv::Station::Faults late;
    late.lateAckBlock = 3;
    pty.station().SetFaults(late);
    const ProgramRun unverified = RunCli({"--json", record, "--port", pty.Path(), "#" + image});
    EXPECT_EQ(unverified.status, 0) << "every block seemed acknowledged";

    pty.station().FillMemory(0xFF);
    pty.station().ClearLog();
    const ProgramRun bad = RunCli({"--verify", "--json", record, "--port", pty.Path(), "#" + image});
    EXPECT_EQ(bad.status, 1);

    const std::vector<json> objects = ReadRecord(record);
    ASSERT_EQ(objects.size(), 7u);  // a summary after each run
    EXPECT_EQ(objects[0]["verified"], true);
    EXPECT_TRUE(objects[1]["verified"].is_null()) << "a job that downloaded nothing";
    EXPECT_TRUE(objects[3]["verified"].is_null()) << "not asked to";
    EXPECT_EQ(objects[3]["result"], "ok");
    EXPECT_EQ(objects[5]["verified"], false);
    EXPECT_EQ(objects[5]["result"], "failed");
    EXPECT_NE(objects[5]["error"].get<std::string>().find("Paměť nesouhlasí na adrese 0x020100"), std::string::npos)
        << objects[5]["error"];
}

// Eight boards at once, one process each with its own station and log, all appending to
// one record file and one production record file: every line whole, none lost.
TEST(CliProduction, EightProcessesShareTheRecordFiles) {
    constexpr int kBoards = 8;
    TempDir dir;
    ScopedCwd cwd(dir.Path().string());
    const std::string image = dir.Write("fw.s24", Image()), record = dir / "run.jsonl";
    dir.Write("rexa01.prn", "");
    std::vector<std::unique_ptr<PtyStation>> stations;
    stations.reserve(kBoards);
    for (int i = 0; i < kBoards; ++i) stations.push_back(std::make_unique<PtyStation>());

    std::vector<ProgramRun> runs(kBoards);
    std::vector<std::thread> threads;
    threads.reserve(kBoards);
    for (int i = 0; i < kBoards; ++i)
        threads.emplace_back([&, i] {
            runs[std::size_t(i)] =
                RunCli({"--verify", "--json", record, "--log", dir / ("board" + std::to_string(i) + ".log"), "--port",
                        stations[std::size_t(i)]->Path(), "b384000", "#" + image,
                        "@SSN0000000" + std::to_string(i) + " lot 7;board " + std::to_string(i)});
        });
    for (std::thread& t : threads) t.join();
    for (const ProgramRun& run : runs) EXPECT_EQ(run.status, 0) << run.out << run.err;

    const Lines lines = ProgramRun::Lines(ReadFile(dir / "rexa01.prn"));
    ASSERT_EQ(lines.size(), std::size_t(kBoards)) << ReadFile(dir / "rexa01.prn");
    const std::regex whole(R"re("","","lot 7","0000000(\d)","","board (\d)","\d{4}/\d\d/\d\d,\d\d:\d\d"\r)re");
    std::set<std::string> boards;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[1], m[2]);
        boards.insert(m[1]);
    }
    EXPECT_EQ(boards.size(), std::size_t(kBoards));

    const std::vector<json> objects = ReadRecord(record);
    ASSERT_EQ(objects.size(), std::size_t(3 * kBoards));
    int verified = 0, serials = 0;
    for (const json& o : objects) {
        if (o.contains("verified") && o["verified"] == true) ++verified;
        if (o.contains("serial_number") && o["serial_number"].is_string()) ++serials;
    }
    EXPECT_EQ(verified, kBoards);
    EXPECT_EQ(serials, kBoards);
}

}  // namespace
