// The wire trace of real jobs: every frame the port wrote and every byte it read, one
// group a line, and for each reply it did not take the reason, read back from the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/Trace.h"
#include "tests/faults/FaultRig.h"
#include "tests/support/WireTrace.h"

namespace {

using namespace zv::faulttest;
using zv::test::TraceEvent;

const std::string kMonitor = "ZV384 monitor 1.0, stanice 127\r";

class RecordedTrace final : public zv::link::TraceLines {
public:
    // Every line so far, the one waiting for its verdict included.
    std::vector<std::string> Lines() {
        Flush();
        std::lock_guard lock(FMutex);
        return std::exchange(FLines, {});
    }

private:
    // Whole lines only: each piece ends with a line feed.
    void Emit(std::string_view lines) override {
        std::lock_guard lock(FMutex);
        EXPECT_TRUE(lines.ends_with('\n')) << lines;
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = std::min(lines.find('\n', at), lines.size() - 1);
            FLines.emplace_back(lines.substr(at, end + 1 - at));
            at = end + 1;
        }
    }

    std::mutex FMutex;
    std::vector<std::string> FLines;
};

class WireTrace : public FaultRig {
protected:
    void SetUp() override {
        FaultRig::SetUp();
        FPort.SetTrace(&FTrace);
    }
    void TearDown() override {
        FaultRig::TearDown();
        FPort.SetTrace(nullptr);
    }

    // The trace's lines since the last call, parsed; a line out of form fails the test.
    std::vector<TraceEvent> Events() {
        std::vector<TraceEvent> events;
        double last = 0;
        for (const std::string& line : FTrace.Lines()) {
            const auto event =
                line.ends_with('\n') ? zv::test::ParseTraceLine(line.substr(0, line.size() - 1)) : std::nullopt;
            if (!event) {
                ADD_FAILURE() << "not a trace line: " << line;
                continue;
            }
            EXPECT_LE(last, event->seconds) << line;
            last = event->seconds;
            events.push_back(*event);
        }
        return events;
    }

    RecordedTrace FTrace;
};

TEST_F(WireTrace, ACommandAndItsReply) {
    EXPECT_EQ(LineJob("I000000").back(), kDone);
    const std::vector<TraceEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].direction, '>');
    EXPECT_EQ(events[0].bytes.size(), 18u);
    EXPECT_EQ(events[0].bytes, zv::test::Request("I000000\r"));
    EXPECT_EQ(events[1].direction, '<');
    EXPECT_EQ(events[1].bytes, zv::test::Reply(kMonitor));
    EXPECT_EQ(events[1].reason, "");
}

// Each attempt's request, then what was read for it: the groups passed over on the way
// and how the wait ended. A reply that is not taken says why, on its own line.
TEST_F(WireTrace, EachReplyNotTakenSaysWhy) {
    using Reads = std::vector<std::pair<zv::test::Bytes, std::string>>;
    const zv::test::Bytes reply = zv::test::Reply(kMonitor), request = zv::test::Request("I000000\r");
    const std::string noise("\x00\xFF\x55\x16", 4);
    // The reply with one byte changed, and its check sum made right again when `sum`.
    auto spoilt = [&](std::size_t at, int value, bool sum = false) {
        zv::test::Bytes b = reply;
        b[at] = static_cast<std::uint8_t>(value);
        if (sum) {
            unsigned fcs = 0;
            for (std::size_t i = 4; i + 2 < b.size(); ++i) fcs += b[i];
            b[b.size() - 2] = static_cast<std::uint8_t>(fcs);
        }
        return b;
    };
    const struct {
        const char* name;
        F faults;
        Reads reads;  // of each attempt
        bool taken;
    } cases[] = {
        {"no reply", With([](F& f) { f.dropAll = true; }), {{{}, "timeout"}}, false},
        {"wrong FCS",
         With([](F& f) { f.badFcs = true; }),
         {{spoilt(reply.size() - 2, reply[reply.size() - 2] + 1), "fcs"}},
         false},
        {"LE differs from LEr",
         With([](F& f) { f.leMismatch = true; }),
         {{{reply[0], reply[1], static_cast<std::uint8_t>(reply[2] + 1), reply[3]}, "le-ler"}},
         false},
        {"no end byte", With([](F& f) { f.noEndByte = true; }), {{spoilt(reply.size() - 1, 0x00), "no-end"}}, false},
        {"cut short", With([](F& f) { f.cutShort = 3; }), {{{reply.begin(), reply.end() - 3}, "short"}}, false},
        {"for another address",
         With([](F& f) { f.wrongDa = true; }),
         {{zv::test::Reply(kMonitor, 101), "address"}},
         false},
        {"wrong function code", With([](F& f) { f.wrongFc = true; }), {{spoilt(6, 0x08, true), "function"}}, false},
        {"SC frame", With([](F& f) { f.form = F::Form::Sc; }), {{{0xE5}, "function"}}, false},
        {"noise first",
         With([&](F& f) { f.garbageFirst = noise; }),
         {{{noise.begin(), noise.end()}, "no-start"}, {reply, ""}},
         true},
        {"echo", With([](F& f) { f.echo = true; }), {{request, "echo"}, {reply, ""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewStation();
        Events();
        station().SetFaults(c.faults);
        FLink.FTimeoutMs = c.taken ? 500 : 30;
        EXPECT_EQ(LineJob("I000000").back(), c.taken ? kDone : kInterrupted);

        std::vector<std::pair<char, std::pair<zv::test::Bytes, std::string>>> expected, traced;
        for (int attempt = 0; attempt < (c.taken ? 1 : 3); ++attempt) {
            expected.push_back({'>', {request, ""}});
            for (const auto& read : c.reads) expected.push_back({'<', read});
        }
        for (const TraceEvent& e : Events()) traced.push_back({e.direction, {e.bytes, e.reason}});
        EXPECT_EQ(traced, expected);
    }
}

}  // namespace
