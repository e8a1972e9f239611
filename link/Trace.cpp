/*
 * Formats trace lines and lets TraceLines hold back the line of a valid frame until its verdict is
 * known. Read stores such a frame's bytes and time as pending. The next Written, Read, Refused or
 * Flush takes the pending line, with Refused's reason or with none. Where the event brings a line
 * of its own, the pending line goes out with it in one Emit. All pending state is kept under
 * FMutex.
 */
#include "link/Trace.h"

#include <algorithm>
#include <cstdio>

namespace zv::link {

std::string_view RefusalToken(pbt::Refusal why) {
    switch (why) {
    case pbt::Refusal::None:
        return {};
    case pbt::Refusal::Timeout:
        return "timeout";
    case pbt::Refusal::NoStart:
        return "no-start";
    case pbt::Refusal::Fcs:
        return "fcs";
    case pbt::Refusal::LeLer:
        return "le-ler";
    case pbt::Refusal::Short:
        return "short";
    case pbt::Refusal::NoEnd:
        return "no-end";
    case pbt::Refusal::Address:
        return "address";
    case pbt::Refusal::Function:
        return "function";
    case pbt::Refusal::LineError:
        return "line-error";
    case pbt::Refusal::Echo:
        return "echo";
    }
    return {};
}

std::string TraceLine(std::chrono::microseconds since, char direction, std::span<const std::uint8_t> bytes,
                      pbt::Refusal why) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A negative span is shown as zero; 1234 µs prints as "+0.001234".
    const auto us = static_cast<unsigned long long>(std::max<std::int64_t>(since.count(), 0));
    char head[48];
    const int n = std::snprintf(head, sizeof head, "+%llu.%06llu %c ", us / 1000000, us % 1000000, direction);
    std::string line(head, static_cast<std::size_t>(n));
    // Each byte takes three hex characters plus one ASCII character.
    line.reserve(line.size() + bytes.size() * 4 + 16);
    for (const std::uint8_t b : bytes) {
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
        line += ' ';
    }
    line += '|';
    for (const std::uint8_t b : bytes) line += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    line += '|';
    if (const std::string_view token = RefusalToken(why); !token.empty()) {
        line += ' ';
        line += token;
    }
    line += '\n';
    return line;
}

TraceLines::TraceLines() : FStart(std::chrono::steady_clock::now()) {}

std::chrono::microseconds TraceLines::Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FStart);
}

std::string TraceLines::TakePending(pbt::Refusal why) {
    if (!FPending) return {};
    FPending = false;
    // The stored time is the time of the read, not the time the verdict came.
    return TraceLine(FPendingTime, '<', std::span(FPendingBytes.data(), FPendingLength), why);
}

// The line that waited goes out with the next one, in one Emit: one write for both.
void TraceLines::Written(std::span<const std::uint8_t> bytes) {
    const auto now = Now();
    std::lock_guard lock(FMutex);
    std::string lines = TakePending(pbt::Refusal::None);
    lines += TraceLine(now, '>', bytes, pbt::Refusal::None);
    Emit(lines);
}

void TraceLines::Read(std::span<const std::uint8_t> bytes, pbt::Refusal why) {
    const auto now = Now();
    std::lock_guard lock(FMutex);
    // Any earlier pending frame received no Refused, so it is written as passed.
    std::string lines = TakePending(pbt::Refusal::None);
    // Lines with a reason, and frames too large for the pending buffer, are written at once.
    if (why != pbt::Refusal::None || bytes.size() > FPendingBytes.size()) {
        lines += TraceLine(now, '<', bytes, why);
        Emit(lines);
        return;
    }
    // The previous line goes out alone, and this frame becomes the one that waits.
    if (!lines.empty()) Emit(lines);
    FPending = true;
    FPendingTime = now;
    FPendingLength = bytes.size();
    std::copy(bytes.begin(), bytes.end(), FPendingBytes.begin());
}

void TraceLines::Refused(pbt::Refusal why) {
    std::lock_guard lock(FMutex);
    // With nothing pending, the reason is dropped and no line is written.
    if (const std::string line = TakePending(why); !line.empty()) Emit(line);
}

void TraceLines::Flush() {
    std::lock_guard lock(FMutex);
    if (const std::string line = TakePending(pbt::Refusal::None); !line.empty()) Emit(line);
}

}  // namespace zv::link
