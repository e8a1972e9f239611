#pragma once
// The wire trace: every frame the port writes and every byte it reads, for a person
// looking for what went wrong on the line. The port calls a Trace when one is set, and
// pays one test of a pointer per exchange when none is.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "link/Pbt.h"

// Built with 0, the port has no trace hook at all: the reference against which the link
// benchmark measures what the hook costs.
#ifndef ZAVLO384_TRACE_HOOK
#define ZAVLO384_TRACE_HOOK 1
#endif

namespace zv::link {

// The word a trace line ends with for a reason ("fcs", "le-ler", ...); empty for None.
std::string_view RefusalToken(pbt::Refusal why);

// The observer of the line. Called on the thread of the exchange, in the order of the line.
class Trace {
public:
    virtual ~Trace() = default;
    // A frame written to the line, as much of it as went out.
    virtual void Written(std::span<const std::uint8_t> bytes) = 0;
    // Bytes read as one group: a frame, valid or spoilt, or the noise before one, with the
    // reason they are no reply. A valid frame comes with None; that it is no reply to the
    // request may follow (Refused).
    virtual void Read(std::span<const std::uint8_t> bytes, pbt::Refusal why) = 0;
    // The valid frame read last is no reply to the request (Address, Function, Short).
    virtual void Refused(pbt::Refusal why) = 0;
};

// One line of the trace, its line feed included:
//   +0.001234 > 68 04 04 68 7F 64 47 F5 1F 16 |h..h.dG...|
//   +0.301877 < 68 04 04 68 64 7F 07 F5 E2 16 |h..hd.....| fcs
// the time since the trace began in seconds to the microsecond, the direction (">"
// written, "<" read), the bytes in upper-case hex, the same bytes between bars with "."
// for each one that is not printable ASCII, and the reason when there is one. A wait that
// brought nothing has no bytes: "+0.302000 < || timeout".
std::string TraceLine(std::chrono::microseconds since, char direction, std::span<const std::uint8_t> bytes,
                      pbt::Refusal why);

// A trace as text lines, handed whole to Emit. The line of a valid frame waits for its
// verdict until the next event, the verdict or Flush, and then goes with the next event's
// line in one Emit. Events may come from any thread.
class TraceLines : public Trace {
public:
    TraceLines();  // the trace's clock starts here

    void Written(std::span<const std::uint8_t> bytes) override;
    void Read(std::span<const std::uint8_t> bytes, pbt::Refusal why) override;
    void Refused(pbt::Refusal why) override;
    // Writes the line that still waits for its verdict, as a frame that passed.
    void Flush();

protected:
    // One or two whole lines, their line feeds included; called under the trace's lock.
    virtual void Emit(std::string_view lines) = 0;

private:
    std::chrono::microseconds Now() const;
    // The line that waits for its verdict, given `why`; empty when none waits. FMutex held.
    std::string TakePending(pbt::Refusal why);

    std::mutex FMutex;
    const std::chrono::steady_clock::time_point FStart;
    bool FPending = false;  // a valid frame read last, its line not yet written
    std::chrono::microseconds FPendingTime{};
    std::array<std::uint8_t, pbt::kMaxReceived> FPendingBytes{};
    std::size_t FPendingLength = 0;
};

}  // namespace zv::link
