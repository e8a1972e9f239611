// The resident memory of the batch front end while it downloads a 40 MB S-record file
// (about 512,000 records of 32 data bytes, nearly the whole 24-bit address space) to a
// station that acknowledges every block at once, without and with --verify (which keeps
// every byte the records set until it has read them back); and while it runs a script file of one
// 200 MB line, as a text command and as an S-record, each of which fails. The program runs
// as its own process, so that its peak resident set (ru_maxrss) is its own and not the
// station's or this one's. (A line that long cannot come from the command line: Linux
// takes no argument over 128 KiB.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace zv::bench;

constexpr std::uint32_t kStart = 0x000080;        // the window at 0 is never sent
constexpr std::uint64_t kDataBytes = 16'400'000;  // 40 MB of record text

// Arg 0: the download alone; arg 1: with --verify.
void BM_BigFileResidentMemory(benchmark::State& state) {
    const bool verify = state.range(0) != 0;
    state.SetLabel(verify ? "--verify" : "download");
    TempDir dir;
    const std::string image = dir / "big.s24";
    const double fileMiB = static_cast<double>(WriteImage(image, kStart, kDataBytes)) / (1 << 20);
    zv::test::PtyStation pty;
    pty.Export();

    double peakMiB = 0;
    for (auto _ : state) {
        pty.station().ClearLog();
        zv::test::RunOptions options;
        options.limit = std::chrono::hours(1);
        options.discard = true;  // a report line for every block: tens of megabytes
        std::vector<std::string> args = {"b384000", "#" + image};
        if (verify) args.insert(args.begin(), "--verify");
        const zv::test::ProgramRun run = zv::test::RunProgram(ZAVLO384_CLI, args, options);
        if (!run.problem.empty()) {
            state.SkipWithError(run.problem.c_str());
            return;
        }
        if (run.status != 0) {
            state.SkipWithError(verify ? "the download did not verify" : "the download did not end as done");
            return;
        }
        peakMiB = static_cast<double>(run.peakResidentKiB) / 1024;
    }
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["rss_per_file_size"] = peakMiB / fileMiB;
    state.counters["blocks"] = static_cast<double>(pty.station().GetCounters().requests);
}
BENCHMARK(BM_BigFileResidentMemory)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

constexpr std::size_t kHugeLine = 200'000'000;

// Arg 0: a text command ("Invalid PBT length."); arg 1: an S-record line ("Vadný řádek: ").
void BM_HugeLineResidentMemory(benchmark::State& state) {
    TempDir dir;
    const std::string script = dir / "huge.cmd";
    {
        std::ofstream f(script, std::ios::binary);
        const std::string head = state.range(0) == 0 ? "I" : "S2";
        f << head;
        const std::string chunk(1 << 20, state.range(0) == 0 ? 'A' : '0');
        const std::size_t body = kHugeLine - head.size();
        for (std::size_t i = 0; i < body / chunk.size(); ++i) f << chunk;
        f << chunk.substr(0, body % chunk.size());
        f << "\r\n";
    }
    state.SetLabel(state.range(0) == 0 ? "text command" : "S-record");
    zv::test::PtyStation pty;
    pty.Export();

    double peakMiB = 0;
    std::size_t longestOutput = 0;
    for (auto _ : state) {
        zv::test::RunOptions options;
        options.limit = std::chrono::minutes(10);
        const zv::test::ProgramRun run = zv::test::RunProgram(ZAVLO384_CLI, {"#" + script}, options);
        if (!run.problem.empty()) {
            state.SkipWithError(run.problem.c_str());
            return;
        }
        if (run.status != 1) {
            state.SkipWithError("the job did not end as interrupted");
            return;
        }
        peakMiB = static_cast<double>(run.peakResidentKiB) / 1024;
        for (const auto& line : run.OutLines()) longestOutput = std::max(longestOutput, line.size());
    }
    const double lineMiB = static_cast<double>(kHugeLine) / (1 << 20);
    state.counters["line_MiB"] = lineMiB;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["rss_per_line_size"] = peakMiB / lineMiB;
    state.counters["longest_output_line"] = static_cast<double>(longestOutput);
}
BENCHMARK(BM_HugeLineResidentMemory)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
