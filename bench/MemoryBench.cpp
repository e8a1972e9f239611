// The resident memory of the batch front end while it downloads a 40 MB S-record file
// (about 512,000 records of 32 data bytes, nearly the whole 24-bit address space) to a
// station that acknowledges every block at once. The program runs as its own process, so
// that its peak resident set (ru_maxrss) is its own and not the station's or this one's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace zv::bench;

constexpr std::uint32_t kStart = 0x000080;        // the window at 0 is never sent
constexpr std::uint64_t kDataBytes = 16'400'000;  // 40 MB of record text

void BM_BigFileResidentMemory(benchmark::State& state) {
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
        const zv::test::ProgramRun run = zv::test::RunProgram(ZAVLO384_CLI, {"b384000", "#" + image}, options);
        if (!run.problem.empty()) {
            state.SkipWithError(run.problem.c_str());
            return;
        }
        if (run.status != 0) {
            state.SkipWithError("the download did not end as done");
            return;
        }
        peakMiB = static_cast<double>(run.peakResidentKiB) / 1024;
    }
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["rss_per_file_size"] = peakMiB / fileMiB;
    state.counters["blocks"] = static_cast<double>(pty.station().GetCounters().requests);
}
BENCHMARK(BM_BigFileResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
