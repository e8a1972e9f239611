// A running job's pace, one rule for both front ends: the rate of the acknowledged download
// bytes and the time left from the lines done; and the batch front end's progress line,
// which puts it after the share of lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/JobPace.h"
#include "app/cli/Progress.h"
#include "common/Cp1250.h"

namespace {

using zv::app::EstimatePace;

std::string Shown(const zv::app::JobPace& pace) { return zv::Cp1250ToUtf8(zv::app::PaceText(pace)); }

TEST(JobPace, ShowsWhatCanBeEstimated) {
    const struct {
        const char* what;
        std::int32_t done, total;
        std::uint64_t bytes;
        double elapsed;
        const char* shown;
    } cases[] = {
        {"download under way", 10, 40, 12800, 2.0, "6400 B/s  zbývá 0:06"},
        {"rate cut to whole bytes", 1, 1, 1000, 3.0, "333 B/s"},
        {"no line done yet", 0, 40, 1000, 0.5, "2000 B/s"},
        {"last line done", 40, 40, 1000, 4.0, "250 B/s"},
        {"script without a download", 1, 3, 0, 1.0, "zbývá 0:02"},
        {"rounded up to the minute", 1, 2, 0, 59.6, "zbývá 1:00"},
        {"an hour and more left", 1, 4000, 0, 1.0, "zbývá 1:06:39"},
        {"one line, nothing sent", 0, 0, 0, 1.0, ""},
        {"no time yet", 0, 0, 512, 0.0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Shown(EstimatePace(c.done, c.total, c.bytes, c.elapsed)), c.shown) << c.what;
}

// The pace is the job's own: bytes acknowledged before it and the time before it count not.
TEST(JobPace, MeterTakesTheJobFromItsStart) {
    const auto start = zv::app::JobMeter::Clock::now();
    zv::app::JobMeter meter;
    meter.Start(50000, start);
    const zv::app::JobPace pace = meter.Pace(2, 4, 52000, start + std::chrono::seconds(2));
    EXPECT_EQ(pace.bytesPerSecond, 1000u);
    ASSERT_TRUE(pace.secondsLeft);
    EXPECT_DOUBLE_EQ(*pace.secondsLeft, 2.0);
    EXPECT_FALSE(meter.Pace(0, 0, 50000, start + std::chrono::seconds(1)).bytesPerSecond);
}

TEST(JobPace, ProgressLineKeepsItsForm) {
    EXPECT_EQ(zv::cli::Progress::Text("I000000", 0, 0, EstimatePace(0, 0, 0, 1.0)), "I000000");
    EXPECT_EQ(zv::cli::Progress::Text("#fw.s24", 10, 40, EstimatePace(10, 40, 12800, 2.0)),
              "25 %  6400 B/s  zbývá 0:06");
    EXPECT_EQ(zv::cli::Progress::Text("#fw.s24", 0, 40, EstimatePace(0, 40, 0, 1.0)), "0 %");
}

}  // namespace
