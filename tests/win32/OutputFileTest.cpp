// The batch front end's appended files on Windows: processes that append to one log or
// record at once must never lose or mix a line. Threads with a handle each stand in for
// the processes; the handles are as independent as those of two programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/SystemIo.h"

namespace {

std::string TempPath(const char* name) {
    char folder[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    return std::string(folder, n) + name;
}

TEST(Win32OutputFile, ConcurrentAppendersKeepEveryLineWhole) {
    const std::string path = TempPath("zavlo384-append-test.log");
    DeleteFileA(path.c_str());
    {
        zv::cli::OutputFile existing(path);  // created when missing
        ASSERT_EQ(existing.Error(), 0);
        ASSERT_EQ(existing.Write("first\n"), 0);
    }
    constexpr int kWriters = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&path, w] {
            zv::cli::OutputFile file(path);
            for (int i = 0; i < kLines; ++i) {
                // Long enough that a write at a stale end would overwrite a neighbour's.
                const std::string line = "writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                                         std::string(static_cast<std::size_t>(50 + i % 40), 'x') + "\n";
                EXPECT_EQ(file.Write(line), 0);
            }
            EXPECT_EQ(file.Sync(), 0);
        });
    for (std::thread& t : writers) t.join();

    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size_t{kWriters * kLines + 1});
    EXPECT_EQ(lines.front(), "first");
    std::set<std::string> seen;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        const std::size_t x = line.find(" x");
        ASSERT_NE(x, std::string::npos) << line;
        const int i = std::stoi(line.substr(line.find(" line ") + 6));
        EXPECT_EQ(line.size() - x - 1, static_cast<std::size_t>(50 + i % 40)) << line;
        EXPECT_TRUE(seen.insert(line.substr(0, x)).second) << line;
    }
    DeleteFileA(path.c_str());
}

TEST(Win32OutputFile, AFileThatCannotBeOpenedSaysWhy) {
    const zv::cli::OutputFile file(TempPath("zavlo384-no-such-folder\\log.txt"));
    EXPECT_EQ(file.Error(), ENOENT);
}

}  // namespace
