// Read-back of a download: at the end of a job that downloaded something, every byte its
// records set is read from the controller as "@binget" reads it and compared with the
// byte that was sent.
#include "engine/Verify.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "common/Error.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "engine/BlockWindow.h"
#include "engine/Prikazy.h"
#include "engine/SpecialLines.h"

namespace zv {

namespace {

// A run stops growing here and the next bytes open a touching one: a vector that grows
// copies itself, and for a moment holds its bytes twice, which for one run of a whole
// image would be megabytes.
constexpr std::size_t kRunLimit = 1 << 20;

}  // namespace

void ImageRuns::Add(std::int64_t address, const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    const std::int64_t end = address + static_cast<std::int64_t>(n);
    if (FLast != FRuns.end() && End(FLast) == address && FLast->second.size() + n <= kRunLimit) {
        const auto next = std::next(FLast);
        if (next == FRuns.end() || next->first >= end) {
            FLast->second.insert(FLast->second.end(), bytes, bytes + n);
            return;
        }
    }

    auto it = FRuns.upper_bound(address);
    if (it != FRuns.begin() && End(std::prev(it)) > address) --it;
    for (std::int64_t pos = address; pos < end;) {
        const std::uint8_t* from = bytes + (pos - address);
        if (it != FRuns.end() && it->first <= pos) {
            const std::int64_t stop = std::min(end, End(it));
            std::copy(from, from + (stop - pos), it->second.begin() + (pos - it->first));
            FLast = it++;
            pos = stop;
            continue;
        }
        const std::int64_t stop = it == FRuns.end() ? end : std::min(end, it->first);
        const std::size_t gap = static_cast<std::size_t>(stop - pos);
        if (it != FRuns.begin() && End(std::prev(it)) == pos && std::prev(it)->second.size() + gap <= kRunLimit) {
            FLast = std::prev(it);
            FLast->second.insert(FLast->second.end(), from, from + gap);
        } else {
            FLast = FRuns.emplace_hint(it, pos, std::vector<std::uint8_t>(from, from + gap));
        }
        pos = stop;
    }
}

void ImageRuns::Clear() {
    FRuns.clear();
    FLast = FRuns.end();
}

std::uint64_t ImageRuns::CountIn(std::int64_t from, std::int64_t to) const {
    std::uint64_t n = 0;
    auto it = FRuns.upper_bound(from);
    if (it != FRuns.begin()) --it;
    for (; it != FRuns.end() && it->first < to; ++it) {
        const std::int64_t a = std::max(from, it->first), b = std::min(to, End(it));
        if (a < b) n += static_cast<std::uint64_t>(b - a);
    }
    return n;
}

void ImageRuns::ForEachPiece(std::int64_t from, std::int64_t to, std::size_t maxPiece, const Piece& piece) const {
    std::array<std::uint8_t, 64> buffer{};
    maxPiece = std::clamp<std::size_t>(maxPiece, 1, buffer.size());
    std::int64_t start = 0;
    std::size_t have = 0;
    auto it = FRuns.upper_bound(from);
    if (it != FRuns.begin()) --it;
    for (; it != FRuns.end() && it->first < to; ++it) {
        const std::int64_t a = std::max(from, it->first), b = std::min(to, End(it));
        if (a >= b) continue;
        if (have > 0 && start + static_cast<std::int64_t>(have) != a) {
            piece(start, buffer.data(), have);
            have = 0;
        }
        for (std::int64_t pos = a; pos < b; ++pos) {
            if (have == 0) start = pos;
            buffer[have++] = it->second[static_cast<std::size_t>(pos - it->first)];
            if (have == maxPiece) {
                piece(start, buffer.data(), have);
                have = 0;
            }
        }
    }
    if (have > 0) piece(start, buffer.data(), have);
}

}  // namespace zv

namespace {

constexpr std::size_t kPiece = 64;
// The windows that are never sent: the one at 0x000000 (base 0 stands for none), and
// everything past the 24-bit address space.
constexpr std::int64_t kFirstSent = 0x80;
constexpr std::int64_t kSentEnd = zv::BlockWindow::kAddressSpaceEnd;

}  // namespace

void TPrikaz::VerifyImage() {
    using Limits = std::numeric_limits<std::int64_t>;
    const std::uint64_t leftOut = FImage.CountIn(Limits::min(), kFirstSent) + FImage.CountIn(kSentEnd, Limits::max());
    std::uint64_t verified = 0;
    FImage.ForEachPiece(
        kFirstSent, kSentEnd, kPiece, [&](std::int64_t address, const std::uint8_t* sent, std::size_t n) {
            // Read as "@binget" reads, so that the command's attempts, reports, judgement and
            // stop are a text command's.
            ExecuteLine("R" + zv::Hex(static_cast<std::uint64_t>(address), 6) + "," + zv::Hex(n, 2) + "\n");
            std::uint8_t read[kPiece];
            zv::DecodeReadReply(FResponse, static_cast<int>(n), read);
            const auto differs = std::mismatch(sent, sent + n, read).first;
            if (differs != sent + n) {
                const std::int64_t at = address + (differs - sent);
                throw zv::Error(
                    zv::msg::PametNesouhlasi(static_cast<std::uint32_t>(at), *differs, read[differs - sent]));
            }
            verified += n;
        });
    Report(zv::msg::Overeno(verified, leftOut));
}
