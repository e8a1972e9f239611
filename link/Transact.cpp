// Tsiocom::Transact: one telegram out, at most one reply frame in, under FLock from
// the first look at the port to the end of the reply.
#include <cstring>
#include <span>

#include "common/Error.h"
#include "common/Messages.h"
#include "link/CharTime.h"
#include "link/Pbt.h"
#include "link/PortLock.h"
#include "link/Trace.h"
#include "link/Tsigs.h"

namespace pbt = zv::pbt;

bool Tsiocom::Transact(const std::uint8_t* frame, std::int32_t length, std::uint8_t* reply, std::int32_t replyTimeoutMs,
                       const std::function<void()>& sent) {
    if (!pbt::ValidLength(length)) throw zv::Error(zv::msg::InvalidPbtLength);
    std::uint8_t out[pbt::kMaxSent];
    const std::size_t outLength = pbt::BuildFrame(frame, length, out);

    zv::link::PortLock lock(FLock);
    // Aborted: nothing more goes out, not even on a port that has been closed meanwhile.
    if (FHandle.Aborted()) return false;
    if (!FHandle.IsOpen()) throw zv::Error(zv::msg::GetCommTimeoutsFailed);

    FTimeouts = zv::link::PortTimeouts(zv::platform::SpeedOf(FDCB),
                                       zv::platform::ParityOf(FDCB) != zv::platform::kParityNone, replyTimeoutMs, 200);

    // A late reply to an earlier request, or the answer to (or the echo of) a command that
    // awaited none, must not be taken for the reply to this one.
    FHandle.FlushInput();
    FHandle.ClearErrors();

#if ZAVLO384_TRACE_HOOK
    if (zv::link::Trace* const trace = FTrace.load(std::memory_order_acquire))
        return TransactLocked<true>(out, outLength, reply, sent, trace);
#endif
    return TransactLocked<false>(out, outLength, reply, sent, nullptr);
}

template <bool kTraced>
bool Tsiocom::TransactLocked(const std::uint8_t* out, std::size_t outLength, std::uint8_t* reply,
                             const std::function<void()>& sent, [[maybe_unused]] zv::link::Trace* trace) {
    const long written = FHandle.Write(out, outLength, WriteTimeout(outLength));
    if constexpr (kTraced) {
        if (written > 0) trace->Written(std::span<const std::uint8_t>(out, static_cast<std::size_t>(written)));
    }
    if (written < 0) throw zv::Error(zv::msg::WriteFileFailed);
    if (sent) sent();
    if (FHandle.Aborted()) return false;
    if (reply == nullptr) return true;

    // The reply, past any noise before it and the echo of the request (ReceiveReply).
    std::uint8_t in[pbt::kMaxReceived];
    const std::span<const std::uint8_t> request(out, outLength);
    const auto read = [&](std::uint8_t* to, std::size_t n) { return FHandle.Read(to, n, ReadTimeout(n)); };
    pbt::Reception got;
    if constexpr (kTraced) {
        got = pbt::ReceiveReply(in, request, read, [trace](std::span<const std::uint8_t> bytes, pbt::Refusal why) {
            trace->Read(bytes, why);
        });
        // How the wait ended: the frame that came, spoilt or not, or the wait that brought
        // nothing. After noise that used up the frame's worth, the noise said it all; after
        // an abort, an empty wait is no time-out.
        const bool said = got.held == 0 && (got.why == pbt::Refusal::NoStart || FHandle.Aborted());
        if (got.length == 0 && !said) trace->Read(std::span<const std::uint8_t>(in, got.held), got.why);
    } else {
        got = pbt::ReceiveReply(in, request, read);
    }
    if (got.lineFailed) throw zv::Error(zv::msg::ReadFileFailed);
    if (got.length == 0) return false;
    // A framing, parity or overrun error during the exchange spoils the frame.
    const bool lineError = FHandle.ClearErrors();
    if constexpr (kTraced) {
        trace->Read(std::span<const std::uint8_t>(in, got.length),
                    lineError ? pbt::Refusal::LineError : pbt::Refusal::None);
    }
    if (lineError) return false;

    std::memcpy(reply, in, got.length);
    FReplyCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Tsiocom::SetTrace(zv::link::Trace* trace) {
    zv::link::PortLock lock(FLock);
    FTrace.store(trace, std::memory_order_release);
}

void Tsiocom::Refused(pbt::Refusal why) {
#if ZAVLO384_TRACE_HOOK
    if (zv::link::Trace* const trace = FTrace.load(std::memory_order_acquire)) trace->Refused(why);
#else
    (void)why;
#endif
}
