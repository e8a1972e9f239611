// The read-back of a download, and several boards at once.
//
// BM_PacedVerify: a 256 KiB image downloaded with the read-back on, the station pacing
// both directions at 384000 Bd. The read-back's time, from the end of the download's
// last reply to the end of the last read's reply, is compared with the wire time of its
// read commands and their replies (10 bits a byte), and with its floor: the same reads
// sent by a test port that writes the next one as soon as a reply frame is in, to a
// second pacing station. Also the whole job's time against the same job without the
// read-back, the two run in turn.
//
// BM_ParallelDownloads: eight zavlo384-cli processes at once, each downloading a 256 KiB
// image to a station of its own pacing at 384000 Bd, against one process alone in the
// same run: the ratio of the slowest of the eight to the one alone, and the CPU time per
// process. The stations run in this process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchRig.h"
#include "common/FileDescriptor.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace zv::bench;

constexpr std::uint32_t kImageStart = 0x010000;
constexpr std::uint64_t kImageBytes = 256 * 1024;
constexpr std::int32_t kWireSpeed = 384000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

zv::Station::Config Paced() {
    zv::Station::Config config;
    config.pace = true;
    config.speed = kWireSpeed;
    return config;
}

void BM_PacedVerify(benchmark::State& state) {
    TempDir dir;
    const std::string image = dir / "image.s24";
    WriteImage(image, kImageStart, kImageBytes);
    LineRig rig(Paced());
    zv::test::PtyStation floorPty(Paced());
    zv::test::RawPort floorPort(floorPty.Path());

    double verifyTook = 0, verifyWire = 0, withTook = 0, withoutTook = 0, floorTook = 0;
    std::size_t reads = 0;
    for (auto _ : state) {
        std::string error;
        rig.worker().FVerify = false;
        withoutTook += Seconds(rig.FileJob(image, error));
        rig.station().ClearLog();
        rig.worker().FVerify = true;
        withTook += Seconds(rig.FileJob(image, error));
        if (!error.empty() || rig.worker().FVerified != TPrikaz::Verdict::Passed) {
            state.SkipWithError(error.empty() ? "not verified" : error.c_str());
            return;
        }
        const auto log = rig.station().Requests();
        const auto first = std::find_if(log.begin(), log.end(), [](const auto& r) {
            const std::string c = r.Command();
            return !c.empty() && c[0] == 'R';
        });
        if (first == log.begin() || first == log.end()) {
            state.SkipWithError("no read-back in the station's log");
            return;
        }
        verifyTook += Seconds(log.back().replied - std::prev(first)->replied);
        for (auto r = first; r != log.end(); ++r) {
            // "R%06X,%02X\n\r" after 0xF5 in a frame of 9 more bytes; the reply "=", two
            // digits a byte and CR after 0xF5, in the same frame.
            const std::string c = r->Command();
            const auto n = std::strtoul(c.substr(8, 2).c_str(), nullptr, 16);
            verifyWire += static_cast<double>((r->data.size() + 9) + (2 * n + 3 + 9)) * 10.0 / kWireSpeed;
            ++reads;
        }
        const auto floorStart = Clock::now();
        for (auto r = first; r != log.end(); ++r) {
            floorPort.Write(zv::test::Request(r->Command(), r->da, r->sa));
            if (floorPort.ReadFrame().empty()) {
                state.SkipWithError("the floor's station did not answer");
                return;
            }
        }
        floorTook += Seconds(Clock::now() - floorStart);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["verify_s"] = verifyTook / runs;
    state.counters["verify_wire_s"] = verifyWire / runs;
    state.counters["verify_per_wire"] = verifyTook / verifyWire;
    state.counters["floor_per_wire"] = floorTook / verifyWire;
    state.counters["job_s"] = withTook / runs;
    state.counters["job_without_verify_s"] = withoutTook / runs;
    state.counters["job_ratio"] = withTook / withoutTook;
    state.counters["reads"] = static_cast<double>(reads) / runs;
}
BENCHMARK(BM_PacedVerify)->Unit(benchmark::kSecond)->Iterations(3);

void BM_ParallelDownloads(benchmark::State& state) {
    constexpr int kProcesses = 8;
    TempDir dir;
    const std::string image = dir / "image.s24";
    WriteImage(image, kImageStart, kImageBytes);
    std::vector<std::unique_ptr<zv::test::PtyStation>> stations;
    stations.reserve(kProcesses);
    for (int i = 0; i < kProcesses; ++i) stations.push_back(std::make_unique<zv::test::PtyStation>(Paced()));
    auto run = [&](int i) {
        return zv::test::RunProgram(ZAVLO384_CLI, {"--port", stations[std::size_t(i)]->Path(), "b384000", "#" + image});
    };

    double alone = 0, slowest = 0, cpuAlone = 0, cpuEach = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const zv::test::ProgramRun one = run(0);
        alone += Seconds(Clock::now() - start);
        cpuAlone += one.cpuSeconds;
        if (one.status != 0) {
            state.SkipWithError("the download alone did not end as done");
            return;
        }

        std::vector<zv::test::ProgramRun> runs(kProcesses);
        std::vector<double> took(kProcesses);
        std::vector<std::thread> threads;
        threads.reserve(kProcesses);
        for (int i = 0; i < kProcesses; ++i)
            threads.emplace_back([&, i] {
                const auto s = Clock::now();
                runs[std::size_t(i)] = run(i);
                took[std::size_t(i)] = Seconds(Clock::now() - s);
            });
        for (std::thread& t : threads) t.join();
        for (const zv::test::ProgramRun& r : runs)
            if (r.status != 0) {
                state.SkipWithError("a download of the eight did not end as done");
                return;
            }
        slowest += *std::max_element(took.begin(), took.end());
        for (const zv::test::ProgramRun& r : runs) cpuEach += r.cpuSeconds / kProcesses;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["alone_s"] = alone / n;
    state.counters["slowest_of_8_s"] = slowest / n;
    state.counters["ratio"] = slowest / alone;
    state.counters["cpu_alone_s"] = cpuAlone / n;
    state.counters["cpu_per_process_s"] = cpuEach / n;
}
BENCHMARK(BM_ParallelDownloads)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

// Takes --hold-idle, as LinkBench does.
int main(int argc, char** argv) { return zv::bench::RunBenchmarks(argc, argv); }
