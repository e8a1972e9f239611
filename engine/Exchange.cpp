// One request telegram to the station and, unless no reply is awaited, its reply.
#include <array>

#include "common/Error.h"
#include "common/Messages.h"
#include "engine/Prikazy.h"
#include "link/Pbt.h"

namespace pbt = zv::pbt;

bool TPrikaz::Exchange(const std::uint8_t* data, std::int32_t n) {
    const pbt::Request request = pbt::BuildRequest(FLink.StationAddress(), FLink.SourceAddress(), data, n);

    // Lines reported quietly on the way here reach the reader while the line carries the
    // request, not before it.
    const std::function<void()> sent = [this] { FReports.WakeReader(); };
    // An aborted exchange is no reply; the job ends there as stopped, also where its
    // attempts do not look at the stop request (a download block's).
    if (FNoReply) {
        if (!FPort.Transact(request.frame.data(), request.length, nullptr, 0, sent) && FPort.Aborted())
            throw zv::Error(zv::msg::Zastaven);
        return true;
    }

    std::array<std::uint8_t, pbt::kMaxReceived> reply{};
    if (!FPort.Transact(request.frame.data(), request.length, reply.data(), FLink.ReplyTimeout(), sent)) {
        if (FPort.Aborted()) throw zv::Error(zv::msg::Zastaven);
        return false;
    }
    // The source address is read again: a change made during the exchange counts.
    pbt::Refusal why = pbt::Refusal::None;
    std::optional<std::string> text = pbt::AcceptReply(reply, FLink.SourceAddress(), &why);
    if (!text) {
        FPort.Refused(why);
        return false;
    }
    FResponse = std::move(*text);
    return true;
}
