/*
 * Gathers bytes into one pending 128-byte window, aligned to its base, with a bitmap of the
 * offsets that hold data. The window is handed to the sender as a block payload, or to the refusal
 * callback when its base lies outside the sendable range.
 */
#include "engine/BlockWindow.h"

#include <bit>
#include <utility>

namespace zv {

namespace {

// Clears the low seven bits: address 0x123456 falls in the window based at 0x123400, at offset
// 0x56, which is map byte 10, bit 6.
constexpr std::int32_t kWindowMask = ~std::int32_t{0x7F};

}  // namespace

BlockWindow::BlockWindow(Sender send, Refused refused) : FSend(std::move(send)), FRefused(std::move(refused)) {
    // Fills FData with 0xFF and the map with zeros from the start.
    Drop();
}

void BlockWindow::Put(std::int32_t address, std::uint8_t byte) {
    const std::int32_t base = address & kWindowMask;
    if (base != FBase) {
        Send();  // a failure leaves the pending window as it was; this byte is not stored
        FBase = base;
    }
    const auto j = static_cast<std::size_t>(address & 0x7F);
    FData[j] = byte;
    FMap[j >> 3] = static_cast<std::uint8_t>(FMap[j >> 3] | (1u << (j & 7)));
}

void BlockWindow::Send() {
    if (FMap == BlockMap{}) {
        Drop();
        return;
    }
    if (FBase <= 0 || FBase >= kAddressSpaceEnd) {
        // Said rather than lost silently.
        const std::int32_t base = FBase;
        // The window is emptied before the callback runs, so it stays empty even if FRefused
        // raises.
        Drop();
        FRefused(base);
        return;
    }
    BlockPayload payload;
    BuildBlockPayload(FBase, FMap, FData, payload);
    FSend(payload);
    // Reached only when FSend returns; if FSend raises, the window stays pending unchanged for
    // another attempt.
    Drop();
}

void BlockWindow::Drop() {
    FBase = 0;
    FMap.fill(0);
    FData.fill(0xFF);
}

int BlockWindow::Present() const {
    int n = 0;
    for (const std::uint8_t bits : FMap) n += std::popcount(bits);
    return n;
}

}  // namespace zv
