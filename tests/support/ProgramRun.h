#pragma once
// Runs a built program as its own process, stdin from /dev/null, and collects what it
// writes to stdout and stderr until it ends. For the tests and benchmarks that judge
// zavlo384-cli from the outside.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zv::test {

struct ProgramRun {
    int status = -1;           // exit status, 128 + signal; -1 when it could not be run
    std::string out, err;      // what it wrote, unless RunOptions::discard
    long peakResidentKiB = 0;  // its own peak resident set (ru_maxrss)
    double cpuSeconds = 0;     // its own user and system time
    std::string problem;       // why it could not be run or did not end in time; "" when it did

    std::vector<std::string> OutLines() const { return Lines(out); }
    std::vector<std::string> ErrLines() const { return Lines(err); }
    // The text's lines without their line ends; a last line without one counts.
    static std::vector<std::string> Lines(const std::string& text);
};

struct RunOptions {
    // The program is killed when it has not ended by then.
    std::chrono::seconds limit{60};
    // Sees stdout each time it grew, with the program's pid.
    std::function<void(pid_t, const std::string&)> onOutput;
    // Becomes the program's stderr instead of a pipe, when given.
    int errFd = -1;
    // stdout and stderr are read and dropped, for a program that writes more than is worth keeping.
    bool discard = false;
};

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace zv::test

#ifdef ZAVLO384_CLI
#include <gtest/gtest.h>

namespace zv::test {

// zavlo384-cli, in the targets that are given its path; a run that went wrong fails the test.
inline ProgramRun RunCli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    ProgramRun run = RunProgram(ZAVLO384_CLI, args, options);
    if (!run.problem.empty()) ADD_FAILURE() << run.problem;
    return run;
}

}  // namespace zv::test
#endif
