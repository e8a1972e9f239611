#pragma once
// The block download's windowing, no I/O: the bytes of "S2" records collected into one
// aligned 128-byte window of the address space, the pending block, which goes to a sender
// when a byte for another window arrives or when it is sent at the end of a download.
#include <cstdint>
#include <functional>

#include "engine/SRecord.h"

namespace zv {

class BlockWindow {
public:
    // Sends a window's payload and judges the acknowledgement; raises when the block did
    // not get through, which leaves the window pending as it was.
    using Sender = std::function<void(const BlockPayload&)>;
    // Told of a window whose bytes are dropped instead of sent, by its base.
    using Refused = std::function<void(std::int32_t base)>;

    // Windows from here on lie past the 24-bit address space.
    static constexpr std::int32_t kAddressSpaceEnd = 0x1000000;

    BlockWindow(Sender send, Refused refused);

    // Stores the byte at `address`. A byte for another window sends the pending one
    // first; when that fails, the byte is not stored.
    void Put(std::int32_t address, std::uint8_t byte);
    // Sends the pending window, if any bytes were collected, and empties it. The window
    // at 0x000000 (base 0 stands for "none") and the windows past 0xFFFFFF (their address
    // would travel as its low 24 bits, over other data) are dropped and refused instead.
    void Send();
    // Empties the pending window unsent.
    void Drop();
    // How many bytes the pending window holds.
    int Present() const;

    std::int32_t FBase = 0;  // of the pending window; 0 when none is pending
    BlockMap FMap{};         // bit j: the byte at FBase + j holds data
    BlockData FData{};       // 0xFF where nothing was stored

private:
    Sender FSend;
    Refused FRefused;
};

}  // namespace zv
