/*
 * Tests Tsiocom::Transact on COM1 over the fixture's pseudo-terminal. The tests check how the
 * caller's request layout goes onto the wire as SD2, SD1 or a single byte, that lengths are judged
 * first, and how replies are validated and counted in FReplyCount. They also cover the four waits
 * when nothing comes, stale bytes dropped before a request, an adapter's echo passed over once,
 * and failures on closed or vanished devices. A helper thread plays the far station: it reads the
 * request from the master side and writes the answer while the test thread sits in Transact.
 */
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Frames.h"
#include "LinkFixture.h"
#include "common/Error.h"
#include "link/posix/SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// The caller's side of a request: DA, SA, FC 0x47, 0xF5 and the command at their offsets.
Bytes Request(const std::string& command, std::uint8_t da = 127, std::uint8_t sa = 100) {
    // The first four bytes are left for the frame head. Request("I000000") is 17 bytes, and its LE
    // on the wire is 17 - 6 = 11 (0x0B), counting DA through the command.
    Bytes b{0, 0, 0, 0, da, sa, 0x47, 0xF5};
    b.insert(b.end(), command.begin(), command.end());
    b.resize(b.size() + 2);  // room for FCS and end, as the frame has
    return b;
}
// Transact takes the length as std::int32_t.
std::int32_t Length(const Bytes& request) { return static_cast<std::int32_t>(request.size()); }

std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const zv::Error& e) {
        return e.what();
    }
    return "(no error)";
}

class TransactTest : public ::testing::Test {
protected:
    // Every test begins with COM1 open at 19200 Bd without parity.
    void SetUp() override { FSio.Open("COM1", 19200, zv::posix::kParityNone, 290, false); }

    // One exchange with the far end answering `answer` once the request is in.
    bool Exchange(const Bytes& request, const Bytes& answer, std::uint8_t* reply, int timeoutMs) {
        // The station waits for the whole request before answering, so no answer can precede it;
        // an empty answer means silence. It is joined before returning because the lambda holds
        // references to the arguments.
        std::thread station([&] {
            FPty.Receive(request.size());
            if (!answer.empty()) FPty.Send(answer);
        });
        const bool ok = FSio.Transact(request.data(), Length(request), reply, timeoutMs);
        station.join();
        return ok;
    }

    Pty FPty;
    Tsiocom FSio;
};

// An SD1 FCS is 0x7F + 0x64 + 0x49 = 300, which modulo 256 is 0x2C. The empty SD2 sums 0x7F + 0x64
// + 0x47 + 0xF5 = 543, giving 0x1F. A null reply and timeout 0 mean nothing is read, and Silent
// checks that nothing beyond each frame was written.
TEST_F(TransactTest, FramesGoOutByteForByte) {
    Bytes sd1(6, 0);
    sd1[1] = 0x7F;
    sd1[2] = 0x64;
    sd1[3] = 0x49;
    const std::pair<Bytes, Bytes> cases[] = {
        {Request("I000000"),
         {0x68, 0x0B, 0x0B, 0x68, 0x7F, 0x64, 0x47, 0xF5, 0x49, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x88, 0x16}},
        {Request(""), {0x68, 0x04, 0x04, 0x68, 0x7F, 0x64, 0x47, 0xF5, 0x1F, 0x16}},
        {sd1, {0x10, 0x7F, 0x64, 0x49, 0x2C, 0x16}},
        {Bytes{0x00}, {0xE5}},
    };
    for (const auto& [request, wire] : cases) {
        EXPECT_TRUE(FSio.Transact(request.data(), Length(request), nullptr, 0));
        EXPECT_EQ(FPty.Receive(wire.size()), wire);
    }
    EXPECT_TRUE(FPty.Silent(20));
}

// 245 command bytes make the 255-byte request, the longest accepted, since 256 is refused: LE =
// 255 - 6 = 249, and the FCS is the byte sum of offsets 4 to 252 modulo 256.
TEST_F(TransactTest, TheLongestFrameGoesOutWhole) {
    std::string command(245, '\0');
    // The body starts with 0x68 and runs through many values, so bytes equal to the delimiters
    // must pass unaltered.
    for (std::size_t i = 0; i < command.size(); ++i) command[i] = static_cast<char>(0x68 + i * 37);
    const Bytes request = Request(command);
    ASSERT_EQ(request.size(), 255u);
    ASSERT_TRUE(FSio.Transact(request.data(), 255, nullptr, 0));
    const Bytes wire = FPty.Receive(255);
    ASSERT_EQ(wire.size(), 255u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0x68, 249, 249, 0x68}));
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.end() - 2), Bytes(request.begin() + 4, request.end() - 2));
    unsigned sum = 0;
    for (std::size_t i = 4; i < 253; ++i) sum += request[i];
    EXPECT_EQ(wire[253], static_cast<std::uint8_t>(sum));
    EXPECT_EQ(wire[254], 0x16);
}

// Lengths 0, 2 to 5, 256 and up, and negatives are refused. A never-opened Tsiocom raises the same
// error, nothing is written, and the lock is left free.
TEST_F(TransactTest, InvalidLengthsRaiseBeforeAnythingElse) {
    const Bytes big(1000, 0);
    Tsiocom closed;  // the length is judged before the port is looked at
    for (std::int32_t length : {0, 2, 3, 4, 5, 256, -1, 1000}) {
        EXPECT_EQ(Raised([&] { FSio.Transact(big.data(), length, nullptr, 0); }), "Invalid PBT length.") << length;
        EXPECT_EQ(Raised([&] { closed.Transact(big.data(), length, nullptr, 0); }), "Invalid PBT length.") << length;
    }
    EXPECT_TRUE(FPty.Silent(30));
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
}

// Each mutant breaks one field of a good SD2: a flipped FCS bit, LEr (offset 2) off by one, a
// wrong end byte, FCS and end cut off, or a wrong second start byte. The SD1 FCS is 100 + 127 + 7
// = 234 = 0xEA.
TEST_F(TransactTest, RepliesAreValidatedAndCounted) {
    Bytes le255body(255);
    for (std::size_t i = 0; i < le255body.size(); ++i) le255body[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes good = Reply("*\r");
    Bytes badFcs = good;
    badFcs[badFcs.size() - 2] ^= 0x01;
    Bytes leNotLer = good;
    leNotLer[2] += 1;
    Bytes noEnd = good;
    noEnd.back() = 0x17;
    const Bytes cut(good.begin(), good.end() - 2);
    Bytes secondStart = good;
    secondStart[3] = 0x69;

    struct Case {
        const char* what;
        Bytes answer;
        bool valid;
    } const cases[] = {
        {"SC", {0xE5}, true},
        {"SD1", {0x10, 100, 127, 0x07, 0xEA, 0x16}, true},
        {"SD1 wrong FCS", {0x10, 100, 127, 0x07, 0xEB, 0x16}, false},
        {"SD1 no end", {0x10, 100, 127, 0x07, 0xEA, 0x15}, false},
        {"SD2 text", good, true},
        {"SD2 LE 0", {0x68, 0x00, 0x00, 0x68, 0x00, 0x16}, true},
        {"SD2 LE 255", Sd2(le255body), true},
        {"SD2 wrong FCS", badFcs, false},
        {"SD2 LE != LEr", leNotLer, false},
        {"SD2 second start byte", secondStart, false},
        {"SD2 no end byte", noEnd, false},
        {"SD2 cut short", cut, false},
        {"unknown first byte", {0x55, 0x16}, false},
    };
    const Bytes request = Request("I000000");
    for (const auto& c : cases) {
        std::uint8_t reply[300];
        // The 0xAA fill shows whether anything was copied past the frame's end.
        std::memset(reply, 0xAA, sizeof reply);
        const std::uint32_t before = FSio.FReplyCount;
        EXPECT_EQ(Exchange(request, c.answer, reply, 100), c.valid) << c.what;
        // Only a valid reply advances FReplyCount.
        EXPECT_EQ(FSio.FReplyCount - before, c.valid ? 1u : 0u) << c.what;
        if (c.valid) {
            EXPECT_EQ(Bytes(reply, reply + c.answer.size()), c.answer) << c.what;
            EXPECT_EQ(reply[c.answer.size()], 0xAA) << c.what << ": copied past the frame";
        }
    }
    // 255 body bytes plus six bytes of framing is 261, the longest reply, which fits the 300-byte
    // buffers used here.
    ASSERT_EQ(Sd2(le255body).size(), 261u);
}

// Even parity turns on parity marking; the body holds FF FF and 00 FF, which must reach the reply
// unchanged.
TEST_F(TransactTest, BytesThatLookLikeParityMarksArriveIntact) {
    FSio.Open("COM1", 9600, zv::posix::kParityEven, 290, false);
    const Bytes answer = Sd2({100, 127, 0x07, 0xF5, 0xFF, 0xFF, 0x00, 0xFF, 0x41});
    std::uint8_t reply[300];
    ASSERT_TRUE(Exchange(Request("R000000,04"), answer, reply, 200));
    EXPECT_EQ(Bytes(reply, reply + answer.size()), answer);
}

TEST_F(TransactTest, NoAnswerReadsFourTimesThenGivesUp) {
    const Bytes request = Request("I000000");
    std::uint8_t reply[300];
    const std::uint32_t before = FSio.FReplyCount;
    const auto start = Clock::now();
    EXPECT_FALSE(Exchange(request, {}, reply, 30));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Each wait for a single byte is the 30 ms constant plus the 3 ms per-byte multiplier at 19200
    // Bd, with 4 ms slack on the total; the upper bound only catches a hang.
    EXPECT_GE(ms, 4 * 33 - 4);  // four reads of 30 + 3 ms
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(FSio.FReplyCount, before);
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
}

// After the timed-out exchange, a reply sent late sits in the input queue. The next Transact must
// drop it before sending, or "late" would be taken for "now".
TEST_F(TransactTest, ALateReplyIsNotTakenForTheNextOne) {
    const Bytes request = Request("I000000");
    std::uint8_t reply[300];
    ASSERT_FALSE(Exchange(request, {}, reply, 30));
    const Bytes late = Reply("late\r");
    FPty.Send(late);
    ASSERT_TRUE(FPty.Queued(static_cast<int>(late.size())));

    const Bytes now = Reply("now\r");
    ASSERT_TRUE(Exchange(request, now, reply, 200));
    EXPECT_EQ(Bytes(reply, reply + now.size()), now);
}

// An adapter that hears its own transmission hands every request back before the reply.
class EchoTest : public TransactTest {
protected:
    // The far end answers in pieces, each its own write, `pauseMs` before each one.
    bool Answer(const Bytes& sent, const std::vector<Bytes>& pieces, int pauseMs, std::uint8_t* reply, int timeoutMs) {
        std::thread station([&] {
            FPty.Receive(sent.size());
            for (const Bytes& piece : pieces) {
                if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                FPty.Send(piece);
            }
        });
        const bool ok = FSio.Transact(sent.data(), Length(sent), reply, timeoutMs);
        station.join();
        return ok;
    }

    const Bytes FRequest = Request("I000000");
    // The echo is the request framed as on the wire, the same size as the caller's layout.
    const Bytes FEcho = Sd2(Bytes(FRequest.begin() + 4, FRequest.end() - 2));  // as it went out
    const Bytes FGood = Reply("ZV\r");
};

TEST_F(EchoTest, TheRequestComingBackFirstIsPassedOverOnce) {
    ASSERT_EQ(FEcho.size(), FRequest.size());
    // One bit off and the FCS made good again: a valid frame, but not the request.
    const Bytes other = Request("H000000");
    const Bytes garbled = Sd2(Bytes(other.begin() + 4, other.end() - 2));
    Bytes badFcs = FEcho;
    badFcs[badFcs.size() - 2] ^= 0x01;
    std::vector<Bytes> bytewise;
    for (std::uint8_t b : FEcho) bytewise.push_back({b});
    bytewise.push_back(FGood);

    // A valid frame that is not the request, or a second echo, is taken as the reply. A broken
    // echo fails the exchange even with a good reply behind it, and an echo followed by silence
    // fails too.
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        int pauseMs;
        std::optional<Bytes> taken;  // the frame Transact takes and counts
    } const cases[] = {
        {"echo, then the reply", {FEcho, FGood}, 0, FGood},
        {"echo byte by byte, then the reply", bytewise, 2, FGood},
        {"noise, echo, noise, reply", {{0x00, 0xFF}, FEcho, {0x55, 0x16}, FGood}, 0, FGood},
        {"echo twice: the second is read as a reply would be", {FEcho, FEcho, FGood}, 0, FEcho},
        {"garbled echo, valid: read as a reply would be", {garbled, FGood}, 0, garbled},
        {"garbled echo, wrong FCS", {badFcs, FGood}, 0, std::nullopt},
        {"echo cut short", {Bytes(FEcho.begin(), FEcho.end() - 2), FGood}, 0, std::nullopt},
        {"echo, then nothing", {FEcho}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        std::uint8_t reply[300];
        std::memset(reply, 0xAA, sizeof reply);
        const std::uint32_t before = FSio.FReplyCount;
        EXPECT_EQ(Answer(FRequest, c.pieces, c.pauseMs, reply, 100), c.taken.has_value()) << c.what;
        EXPECT_EQ(FSio.FReplyCount - before, c.taken ? 1u : 0u) << c.what;
        if (c.taken) {
            EXPECT_EQ(Bytes(reply, reply + c.taken->size()), *c.taken) << c.what;
        }
    }
}

// The reply's four waits for its first byte start again once the echo is in: an echo in
// the fourth wait and a reply in the second wait after it are taken; counted on from the
// request, the waits would have run out 150 ms before the reply.
TEST_F(EchoTest, TheReplysWaitsStartAgainAfterTheEcho) {
    const int timeoutMs = 300;  // a wait is 303 ms at 19200 Bd
    std::uint8_t reply[300];
    const auto start = Clock::now();
    std::thread station([&] {
        FPty.Receive(FRequest.size());
        // 1060 ms falls in the fourth 303 ms wait, which runs from 909 to 1212 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1060));
        FPty.Send(FEcho);
        // 455 ms after the echo lands in the second wait counted from it, which runs from 303 to
        // 606 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(455));
        FPty.Send(FGood);
    });
    const bool ok = FSio.Transact(FRequest.data(), Length(FRequest), reply, timeoutMs);
    station.join();
    EXPECT_TRUE(ok) << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
                    << " ms";
    EXPECT_EQ(Bytes(reply, reply + FGood.size()), FGood);
}

// Without a reply awaited nothing is read: the echo waits in the queue, and the next
// exchange empties it before its own request goes out.
TEST_F(EchoTest, TheEchoOfARequestThatAwaitsNoReplyIsDroppedByTheNext) {
    const std::uint32_t before = FSio.FReplyCount;
    // With a null reply the echo is never read. If the next exchange did not flush it, the old
    // echo would be the one passed over and the new one taken as the reply, as in the echo-twice
    // case.
    ASSERT_TRUE(FSio.Transact(FRequest.data(), Length(FRequest), nullptr, 0));
    ASSERT_EQ(FPty.Receive(FRequest.size()).size(), FRequest.size());
    FPty.Send(FEcho);
    ASSERT_TRUE(FPty.Queued(static_cast<int>(FEcho.size())));
    std::uint8_t reply[300];
    ASSERT_TRUE(Answer(FRequest, {FEcho, FGood}, 0, reply, 100));
    EXPECT_EQ(Bytes(reply, reply + FGood.size()), FGood);
    // The exchange without a reply did not count.
    EXPECT_EQ(FSio.FReplyCount - before, 1u);
}

// A port never opened raises this message and releases the lock. A failed Open closes the port
// SetUp opened, so FSio raises the same, and nothing reaches the line.
TEST_F(TransactTest, AClosedPortRaisesGetCommTimeoutsWithTheLockFree) {
    const Bytes request = Request("I000000");
    std::uint8_t reply[300];
    Tsiocom never;
    EXPECT_EQ(Raised([&] { never.Transact(request.data(), Length(request), reply, 30); }), "GetCommTimeouts failed.");
    EXPECT_TRUE(TsiocomProbe::LockFree(never));

    try {
        FSio.Open("/nonexistent/tty", 19200, 0, 290, false);
    } catch (const zv::Error&) {
    }
    EXPECT_EQ(Raised([&] { FSio.Transact(request.data(), Length(request), nullptr, 0); }), "GetCommTimeouts failed.");
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
    EXPECT_TRUE(FPty.Silent(20));
}

// Closing the master while Transact waits fails the read. The port is still open afterwards, but
// the next write fails, and the lock is released both times.
TEST_F(TransactTest, AVanishedDeviceFailsTheWriteOrTheRead) {
    const Bytes request = Request("I000000");
    std::uint8_t reply[300];
    {
        std::thread station([&] {
            FPty.Receive(request.size());
            FPty.CloseMaster();  // pulled out while we wait for the reply
        });
        EXPECT_EQ(Raised([&] { FSio.Transact(request.data(), Length(request), reply, 2000); }), "ReadFile failed.");
        station.join();
    }
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
    EXPECT_TRUE(FSio.IsOpen());
    EXPECT_EQ(Raised([&] { FSio.Transact(request.data(), Length(request), reply, 30); }), "WriteFile failed.");
    EXPECT_TRUE(TsiocomProbe::LockFree(FSio));
}

// Once the request has arrived the worker holds the lock, so the Open from the ui thread blocks
// until the reply ends the exchange. readConstant 123 then shows that the reopen applied
// afterwards.
TEST_F(TransactTest, AnOpenDuringAnExchangeWaitsForItsEnd) {
    const Bytes request = Request("I000000");
    const Bytes answer = Reply("*\r");
    std::uint8_t reply[300];
    bool ok = false;
    std::thread worker([&] { ok = FSio.Transact(request.data(), Length(request), reply, 5000); });
    ASSERT_EQ(FPty.Receive(request.size()).size(), request.size());  // now waiting for the reply
    EXPECT_FALSE(TsiocomProbe::LockFree(FSio));

    TSAutoEvent reopened;
    std::thread ui([&] {
        FSio.Open("COM1", 19200, 0, 123, false);
        reopened.Set();
    });
    EXPECT_FALSE(reopened.WaitFor(100));  // held up by the exchange
    FPty.Send(answer);
    worker.join();
    EXPECT_TRUE(reopened.WaitFor(5000));
    ui.join();
    EXPECT_TRUE(ok);  // the port was not reopened under the exchange
    EXPECT_EQ(Bytes(reply, reply + answer.size()), answer);
    EXPECT_EQ(TsiocomProbe::Timeouts(FSio).readConstant, 123u);
}

// Transact sets the timeouts itself: after an exchange with 200 ms both constants read 200,
// whatever Open set.
TEST_F(TransactTest, ExchangesWorkAfterReset) {
    FSio.Reset();
    const Bytes answer = Reply("*\r");
    std::uint8_t reply[300];
    EXPECT_TRUE(Exchange(Request("I000000"), answer, reply, 200));
    const zv::posix::Timeouts t = TsiocomProbe::Timeouts(FSio);
    EXPECT_EQ(t.readConstant, 200u);
    EXPECT_EQ(t.writeConstant, 200u);
    EXPECT_EQ(t.readMultiplier, 3u);
}

}  // namespace
