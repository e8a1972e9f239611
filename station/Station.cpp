/*
 * Runs a simulated station on its own thread behind a pseudo-terminal. Run polls the master and an
 * eventfd, feeds the bytes to a FrameReader and passes each frame to Serve, which logs it and has
 * the monitor carry it out. Reply builds the answer, alters it as the set Faults ask and writes
 * it. With pacing on, both directions take as long as their bytes would at the set speed. Public
 * methods on other threads share the log, counters, faults and memory with Run under FMutex and
 * wait on FChanged, while Stop and Vanish reach the thread through the eventfd.
 */
#include "station/Station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/Error.h"
#include "common/FileDescriptor.h"
#include "station/Frame.h"
#include "station/Monitor.h"
#include "station/Pty.h"

namespace zv {

using Clock = std::chrono::steady_clock;

// A leading 0xF5 marks a monitor command and is dropped; other data comes back whole.
std::string Station::Request::Command() const {
    if (!data.empty() && static_cast<std::uint8_t>(data[0]) == 0xF5) return data.substr(1);
    return data;
}

struct Station::Impl {
    explicit Impl(const Config& config)
        : FConfig(config), FPace(config.pace), FParity(config.parity), FSpeed(config.speed) {
        FMonitor.address = config.address;
        // Memory starts with every byte set to 0xFF.
        FMonitor.memory.assign(kMemorySize, 0xFF);
        // Being non-blocking, Run's read of the counter never blocks, and the read resets the
        // counter to zero, so each wake-up is seen once.
        FWake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!FWake.Valid()) throw Error(std::string("eventfd: ") + std::strerror(errno));
    }

    void Run();
    void Serve(const station::Sd2Frame& request, Clock::time_point arrived);
    // `ready`: when the request's last byte crossed the paced line (epoch: not paced).
    void Reply(const station::Sd2Frame& request, const std::string& text, Clock::time_point ready);
    bool WaitUntil(Clock::time_point t);
    bool WriteAll(const std::uint8_t* bytes, std::size_t n);
    Clock::duration CharTime();
    void Wake() {
        const std::uint64_t one = 1;
        // Adding 1 to the counter makes the eventfd readable for Run's poll and for the ppoll in
        // WaitUntil.
        [[maybe_unused]] auto written = write(FWake.Get(), &one, sizeof one);
    }
    void CountSkipped() {
        // The reader's count only grows, so adding the difference since the last look never counts
        // a byte twice.
        const std::uint64_t now = FReader.Skipped();
        std::lock_guard lock(FMutex);
        FCounters.skippedBytes += now - FSkippedSeen;
        FSkippedSeen = now;
    }
    bool Interrupted() const { return FStopping.load() || FVanishing.load(); }

    Config FConfig;
    station::Pty FPty;
    FileDescriptor FWake;  // an eventfd: stop, vanish
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FVanishing{false};

    // Under FMutex; FChanged tells of a new request, a reply written, the master gone.
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    station::MonitorState FMonitor;
    Faults FFaults;
    bool FPace = false;
    bool FParity = false;
    std::int32_t FSpeed = 38400;
    std::vector<Request> FLog;
    Counters FCounters;
    std::size_t FBlocks = 0;      // download blocks since the last ClearLog
    std::string FLastBlockReply;  // the reply to the last block carried out
    bool FVanished = false;
    bool FEnded = false;

    // Used by the station thread only.
    station::FrameReader FReader;
    std::deque<std::pair<std::uint64_t, Clock::time_point>> FChunks;  // stream position, arrival
    std::uint64_t FReceived = 0;
    std::uint64_t FSkippedSeen = 0;
    std::size_t FLogged = 0;  // the log's size after the request being served was added
    // The time the paced receive line is next free, which is the end of the last paced request.
    Clock::time_point FRxFree{};
};

Clock::duration Station::Impl::CharTime() {
    std::int32_t baud;
    bool parity;
    {
        std::lock_guard lock(FMutex);
        baud = FSpeed;
        parity = FParity;
    }
    // A speed of zero or below is timed as 38400.
    if (baud <= 0) baud = 38400;
    // A character is ten bits, eleven with parity: at 38400 baud that is 10 * 1e9 / 38400 = 260416
    // ns, or 286458 ns with parity.
    return std::chrono::nanoseconds((parity ? 11 : 10) * 1'000'000'000LL / baud);
}

bool Station::Impl::WaitUntil(Clock::time_point t) {
    for (;;) {
        // A stop or vanish ends the wait early with false. Wake makes the ppoll below return at
        // once, so the check here sees it.
        if (Interrupted()) return false;
        const auto now = Clock::now();
        if (now >= t) return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - now).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd wake{FWake.Get(), POLLIN, 0};
        // Returns at the deadline or on a wake, and the loop checks again.
        ppoll(&wake, 1, &ts, nullptr);
    }
}

bool Station::Impl::WriteAll(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        // A full queue on the non-blocking master gives EAGAIN, which is handled below by waiting
        // for room.
        const ssize_t written = write(FPty.Master(), bytes, n);
        if (written > 0) {
            bytes += written;
            n -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return false;
        // The host is not reading: wait for room, or for a stop.
        pollfd fds[2] = {{FPty.Master(), POLLOUT, 0}, {FWake.Get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (Interrupted()) return false;
    }
    return true;
}

void Station::Impl::Run() {
    // Pacing sleeps to the microsecond; the default slack of 50 us a sleep would stretch
    // every paced exchange by a few percent at the highest speeds.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::uint8_t buf[4096];
    for (;;) {
        pollfd fds[2] = {{FWake.Get(), POLLIN, 0}, {FPty.Master(), POLLIN, 0}};
        // Once the master is closed (a negative descriptor), only the eventfd is watched.
        const nfds_t watched = FPty.Master() >= 0 ? 2 : 1;
        if (poll(fds, watched, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Draining the counter lets the next poll block again.
            [[maybe_unused]] auto got = read(FWake.Get(), &count, sizeof count);
        }
        // Stop is checked before vanishing, so it ends the loop even after the line has vanished.
        if (FStopping) break;
        if (FVanishing) {
            // Closed under the lock: whoever sees the line gone and then asks sees it vanished.
            std::lock_guard lock(FMutex);
            FPty.CloseMaster();
            FVanished = true;
            FChanged.notify_all();
            continue;
        }
        // A wake-up without line input goes back to the poll.
        if (watched < 2 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = read(FPty.Master(), buf, sizeof buf);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
            // Not expected while the station holds the slave open; stop reading the line.
            FPty.CloseMaster();
            continue;
        }
        const auto now = Clock::now();
        bool echo;
        {
            std::lock_guard lock(FMutex);
            echo = FFaults.echo;
        }
        // A failed echo means the host is gone; the next read tells.
        if (echo) WriteAll(buf, static_cast<std::size_t>(got));
        // Each chunk records the stream position of its first byte and its arrival: 100 bytes and
        // then 40 give (0, t1) and (100, t2).
        FChunks.emplace_back(FReceived, now);
        FReceived += static_cast<std::uint64_t>(got);
        FReader.Push(buf, static_cast<std::size_t>(got));
        while (auto frame = FReader.Next()) {
            CountSkipped();
            auto arrived = now;
            for (const auto& [pos, t] : FChunks)
                if (pos <= frame->start) arrived = t;
            Serve(*frame, arrived);
            // After a stop or vanish, frames still buffered are left unserved.
            if (Interrupted()) break;
        }
        CountSkipped();
        // This is the stream position of the first byte the reader still holds. A chunk is dropped
        // only once the next one starts at or before it, so chunks at 0, 100 and 200 with base 150
        // keep 100 and 200.
        const std::uint64_t base = FReceived - FReader.Pending();
        while (FChunks.size() > 1 && FChunks[1].first <= base) FChunks.pop_front();
    }
    std::lock_guard lock(FMutex);
    FEnded = true;
    FChanged.notify_all();
}

void Station::Impl::Serve(const station::Sd2Frame& request, Clock::time_point arrived) {
    bool paced;
    {
        std::lock_guard lock(FMutex);
        paced = FPace;
        // A frame for another address is only counted; it is neither logged nor answered.
        if (request.da != FMonitor.address) {
            ++FCounters.otherAddress;
            return;
        }
    }
    Clock::time_point ready{};
    if (paced) {
        // The request is complete only when its last byte would have crossed the line.
        const auto start = std::max(arrived, FRxFree);
        // A request that arrives while the one before is still crossing starts after it. A 12-byte
        // request at 38400 baud without parity takes 12 * 260416 ns = 3.125 ms.
        FRxFree = start + CharTime() * static_cast<long>(request.length);
        // When a stop or vanish interrupts the wait, the request is dropped without being logged.
        if (!WaitUntil(FRxFree)) return;
        ready = FRxFree;
    }
    std::optional<std::string> reply;
    bool vanish = false;
    {
        std::lock_guard lock(FMutex);
        const bool command =
            request.fc == 0x47 && !request.data.empty() && static_cast<std::uint8_t>(request.data[0]) == 0xF5;
        // Pulled out as the request comes in: logged, never carried out.
        vanish = FFaults.vanishAfter > 0 && FCounters.requests >= FFaults.vanishAfter;
        const bool block = command && request.data.size() > 1 && (request.data[1] == 's' || request.data[1] == 'n');
        // After this increment FBlocks is at least 1, so a lateAckBlock of 0 never matches.
        if (block) ++FBlocks;
        if (block && !vanish && FBlocks == FFaults.lateAckBlock) {
            // That block gets the previous block's reply and is not carried out: with lateAckBlock
            // 3, the third block since ClearLog gets the second's acknowledgment and its data
            // never reaches memory.
            reply = FLastBlockReply;
        } else if (command && !vanish) {
            reply = station::Execute(FMonitor, request.data.substr(1));
            if (block && reply) FLastBlockReply = *reply;
            if (FMonitor.newSpeed) {
                // The new speed is set under the same lock, so the next request's pacing already
                // uses it.
                FSpeed = *FMonitor.newSpeed;
                FMonitor.newSpeed.reset();
            }
        } else if (!command) {
            ++FCounters.notCommand;
        }
        // Every request to this address is counted and logged here, vanishing ones included.
        ++FCounters.requests;
        FCounters.requestBytes += request.length;
        FLog.push_back(Request{request.da, request.sa, request.fc, request.data, arrived, {}});
        // This tells Reply which log entry to mark with the time of its reply.
        FLogged = FLog.size();
        FChanged.notify_all();
    }
    if (vanish) {
        // No reply is sent; Run closes the master on its next pass.
        FVanishing = true;
        Wake();
        return;
    }
    if (reply) Reply(request, *reply, ready);
}

void Station::Impl::Reply(const station::Sd2Frame& request, const std::string& text, Clock::time_point ready) {
    Faults faults;
    bool paced;
    {
        std::lock_guard lock(FMutex);
        // Each dropped reply uses up one of dropNext, and the request's log entry gets no reply
        // time.
        if (FFaults.dropNext > 0) {
            --FFaults.dropNext;
            return;
        }
        if (FFaults.dropAll) return;
        // The copy lets the frame be built without holding the lock.
        faults = FFaults;
        paced = FPace;
    }
    const std::uint8_t da = faults.wrongDa ? static_cast<std::uint8_t>(request.sa + 1) : request.sa;
    const std::uint8_t fc = faults.wrongFc ? 0x08 : 0x07;
    std::vector<std::uint8_t> frame;
    if (faults.form == Faults::Form::Sc) {
        frame = {station::kSc};
    } else if (faults.form == Faults::Form::Sd1) {
        frame = station::BuildSd1(da, FConfig.address, fc);
    } else {
        std::string data(1, static_cast<char>(faults.wrongF5 ? 0xF4 : 0xF5));
        data += faults.replyText.value_or(text);
        // The data is cut to 252 bytes because BuildSd2 throws on anything longer.
        if (data.size() > station::kMaxSd2Data) data.resize(station::kMaxSd2Data);
        frame = station::BuildSd2(da, FConfig.address, fc, data);
        // Only the second LE byte changes, so the two no longer agree.
        if (faults.leMismatch) frame[2] = static_cast<std::uint8_t>(frame[2] + 1);
    }
    // In SD1 and SD2 frames the byte before the last is the FCS; the one-byte SC form is left
    // alone.
    if (faults.badFcs && frame.size() >= 2)
        frame[frame.size() - 2] = static_cast<std::uint8_t>(frame[frame.size() - 2] + 1);
    if (faults.noEndByte && frame.size() >= 2) frame.back() = 0x00;
    // min keeps the cut within the frame, so a cut longer than the frame leaves it empty.
    frame.resize(frame.size() - std::min(faults.cutShort, frame.size()));
    std::vector<std::uint8_t> out(faults.garbageFirst.begin(), faults.garbageFirst.end());
    out.insert(out.end(), frame.begin(), frame.end());

    if (faults.delayMs > 0 && !WaitUntil(Clock::now() + std::chrono::milliseconds(faults.delayMs))) return;

    // Paced replies go out in 16-byte pieces unless splitWrites gives a size; unpaced ones go in
    // one write.
    std::size_t piece = faults.splitWrites > 0 ? faults.splitWrites : (paced ? 16 : out.size());
    const auto charTime = paced ? CharTime() : Clock::duration{};
    // The reply follows the request on the line without a gap: its bytes are due from the
    // moment the request ended, so a late wake-up of this thread is made up and does not
    // stretch the line. A reply delayed on purpose starts when the delay is over.
    const auto start = paced && faults.delayMs <= 0 && ready != Clock::time_point{} ? ready : Clock::now();
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t len = std::min(piece, out.size() - done);
        // Each piece waits until its last byte would have crossed, so at 38400 baud the first
        // 16-byte piece goes out 16 * 260416 ns, about 4.17 ms, after start.
        if (paced && !WaitUntil(start + charTime * static_cast<long>(done + len))) return;
        // On a failed or interrupted write the reply is not counted and the log entry gets no
        // reply time.
        if (!WriteAll(out.data() + done, len)) return;
        done += len;
    }
    const auto written = Clock::now();
    std::lock_guard lock(FMutex);
    ++FCounters.replies;
    FCounters.replyBytes += out.size();
    // A ClearLog since Serve can leave the log shorter than FLogged, and this test covers that
    // case.
    if (FLogged != 0 && FLogged <= FLog.size()) FLog[FLogged - 1].replied = written;
    FChanged.notify_all();
}

Station::Station() : Station(Config{}) {}

Station::Station(Config config) : FImpl(std::make_unique<Impl>(config)) {
    // The thread starts only after Impl is fully built.
    FImpl->FThread = std::thread([this] { FImpl->Run(); });
}

Station::~Station() { Stop(); }

void Station::Stop() {
    // A second Stop, or the destructor after a Stop, finds the thread already joined and returns.
    if (!FImpl->FThread.joinable()) return;
    FImpl->FStopping = true;
    FImpl->Wake();
    FImpl->FThread.join();
}

const std::string& Station::SlavePath() const { return FImpl->FPty.SlavePath(); }
std::uint8_t Station::Address() const { return FImpl->FConfig.address; }

void Station::SetFaults(const Faults& faults) {
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FFaults = faults;
}
Station::Faults Station::GetFaults() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FFaults;
}

void Station::SetPacing(bool on) {
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FPace = on;
}
bool Station::Pacing() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FPace;
}
void Station::SetSpeed(std::int32_t baud) {
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FSpeed = baud;
}
void Station::SetParity(bool on) {
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FParity = on;
}
std::int32_t Station::Speed() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FSpeed;
}

std::vector<Station::Request> Station::Requests() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FLog;
}
Station::Counters Station::GetCounters() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FCounters;
}
void Station::ClearLog() {
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FLog.clear();
    // Clearing the counters restarts the vanishAfter count, and clearing FBlocks restarts the
    // lateAckBlock count.
    FImpl->FCounters = Counters{};
    FImpl->FBlocks = 0;
}
bool Station::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(FImpl->FMutex);
    // The predicate is checked again on each notify from FChanged, and the call returns true once
    // n requests are logged.
    return FImpl->FChanged.wait_for(lock, timeout, [&] { return FImpl->FLog.size() >= n; });
}

bool Station::WaitForReplies(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(FImpl->FMutex);
    return FImpl->FChanged.wait_for(lock, timeout, [&] { return FImpl->FCounters.replies >= n; });
}

bool Station::WaitForHostInput(std::size_t bytes, std::chrono::milliseconds timeout) const {
    // The station's own slave descriptor shares the host's input queue; it is only
    // looked at here, never read. The kernel signals no change of the queue's level once
    // it holds something, so the level is looked at again every millisecond.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int waiting = 0;
        // FIONREAD gives the number of bytes waiting in the queue.
        if (::ioctl(FImpl->FPty.Slave(), FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= bytes)
            return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        ::poll(nullptr, 0, 1);
    }
}

std::vector<std::uint8_t> Station::ReadMemory(std::uint32_t address, std::size_t n) const {
    std::lock_guard lock(FImpl->FMutex);
    std::vector<std::uint8_t> out(n);
    // Addresses wrap at kMemorySize.
    for (std::size_t i = 0; i < n; ++i) out[i] = FImpl->FMonitor.memory[(address + i) % kMemorySize];
    return out;
}
void Station::WriteMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(FImpl->FMutex);
    for (std::size_t i = 0; i < bytes.size(); ++i) FImpl->FMonitor.memory[(address + i) % kMemorySize] = bytes[i];
}
std::vector<std::uint8_t> Station::MemoryImage() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FMonitor.memory;
}
void Station::FillMemory(std::uint8_t value) {
    std::lock_guard lock(FImpl->FMutex);
    std::fill(FImpl->FMonitor.memory.begin(), FImpl->FMonitor.memory.end(), value);
}

void Station::LoadMemory(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open file " + path);
    // Only a hard read error fails, so a file shorter than memory fills its start and the rest
    // stays 0xFF.
    std::vector<std::uint8_t> image(kMemorySize, 0xFF);
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (in.bad()) throw Error("Cannot read file " + path);
    std::lock_guard lock(FImpl->FMutex);
    FImpl->FMonitor.memory = std::move(image);
}
void Station::SaveMemory(const std::string& path) const {
    // The image is copied under the lock and written without holding it.
    const auto image = MemoryImage();
    // Written beside the file and renamed over it once whole: a save cut short leaves
    // the image that was there, not a short one that a later load would take.
    const std::string part = path + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("Cannot create file " + path);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out || std::rename(part.c_str(), path.c_str()) != 0) {
        // The partial file is removed, leaving any earlier image at path as it was.
        std::remove(part.c_str());
        throw Error("Cannot write file " + path);
    }
}

std::string Station::ClockText() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FMonitor.clock;
}
std::optional<std::array<std::uint8_t, 8>> Station::SerialNumber() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FMonitor.serial;
}

void Station::Vanish() {
    FImpl->FVanishing = true;
    FImpl->Wake();
    std::unique_lock lock(FImpl->FMutex);
    // FEnded also ends the wait, so Vanish returns even when the thread has already stopped.
    FImpl->FChanged.wait(lock, [&] { return FImpl->FVanished || FImpl->FEnded; });
}
bool Station::Vanished() const {
    std::lock_guard lock(FImpl->FMutex);
    return FImpl->FVanished;
}

}  // namespace zv
