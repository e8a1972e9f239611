// Tsiocom::Transact: one telegram out, at most one reply frame in, under FLock from
// the first look at the port to the end of the reply.
#include <cstring>
#include <span>

#include "common/Error.h"
#include "common/Messages.h"
#include "link/CharTime.h"
#include "link/Pbt.h"
#include "link/PortLock.h"
#include "link/Tsigs.h"

namespace pbt = zv::pbt;

bool Tsiocom::Transact(const std::uint8_t* frame, std::int32_t length, std::uint8_t* reply, std::int32_t replyTimeoutMs,
                       const std::function<void()>& sent) {
    if (!pbt::ValidLength(length)) throw zv::Error(zv::msg::InvalidPbtLength);
    std::uint8_t out[pbt::kMaxSent];
    const std::size_t outLength = pbt::BuildFrame(frame, length, out);

    zv::link::PortLock lock(FLock);
    if (!FHandle.IsOpen()) throw zv::Error(zv::msg::GetCommTimeoutsFailed);

    FTimeouts = zv::link::PortTimeouts(zv::platform::SpeedOf(FDCB),
                                       zv::platform::ParityOf(FDCB) != zv::platform::kParityNone, replyTimeoutMs, 200);

    // A late reply to an earlier request, or the answer to (or the echo of) a command that
    // awaited none, must not be taken for the reply to this one.
    FHandle.FlushInput();
    FHandle.ClearErrors();

    if (FHandle.Write(out, outLength, WriteTimeout(outLength)) < 0) throw zv::Error(zv::msg::WriteFileFailed);
    if (sent) sent();
    if (reply == nullptr) return true;

    // The reply, past any noise before it and the echo of the request (ReceiveReply).
    std::uint8_t in[pbt::kMaxReceived];
    const pbt::Reception got =
        pbt::ReceiveReply(in, std::span<const std::uint8_t>(out, outLength),
                          [&](std::uint8_t* to, std::size_t n) { return FHandle.Read(to, n, ReadTimeout(n)); });
    if (got.lineFailed) throw zv::Error(zv::msg::ReadFileFailed);
    if (got.length == 0) return false;
    // A framing, parity or overrun error during the exchange spoils the frame.
    if (FHandle.ClearErrors()) return false;

    std::memcpy(reply, in, got.length);
    FReplyCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}
