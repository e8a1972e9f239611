// The download's block windowing: a sequence of records, flushes, failed jobs and failing
// sends into zv::BlockWindow, with a fake sender in place of the line. Whatever the
// sequence, no block for the window at 0x000000 and none past 0xFFFFFF is ever sent, and
// every block sent holds exactly the bytes stored since the last block went or was
// dropped: none that no record gave, none lost, each with the last value stored there.
//
// The input is a list of operations, each a byte (its low 2 bits the kind):
//   0  a record: 3 address bytes, a count (up to 251) and that many data bytes
//   1  the end of a download (Send)
//   2  a failed job (Drop)
//   3  the next (following byte % 4) sends fail
#include <cstdint>
#include <map>
#include <optional>

#include "Check.h"
#include "common/Error.h"
#include "engine/BlockWindow.h"
#include "engine/SRecord.h"

namespace {

struct Rig {
    // The bytes stored since the pending window was last emptied, by address.
    std::map<std::int32_t, std::uint8_t> FStored;
    int FFailing = 0;
    std::optional<zv::BlockWindow> FWindow;

    // Every stored byte lies in the window at `base`.
    bool AllIn(std::int32_t base) const {
        for (const auto& [address, byte] : FStored)
            if ((address & ~0x7F) != base) return false;
        return true;
    }

    void Sent(const zv::BlockPayload& payload) {
        const std::int32_t base = FWindow->FBase;
        ZV_FUZZ_CHECK(base > 0 && base < zv::BlockWindow::kAddressSpaceEnd);
        ZV_FUZZ_CHECK(!FStored.empty() && AllIn(base));
        const auto decoded = zv::DecodeBlockPayload(payload.bytes.data(), payload.size);
        ZV_FUZZ_CHECK(decoded.has_value());
        ZV_FUZZ_CHECK(decoded->base == static_cast<std::uint32_t>(base));
        for (int j = 0; j < 128; ++j) {
            const auto stored = FStored.find(base + j);
            const bool present = (decoded->map[static_cast<std::size_t>(j >> 3)] >> (j & 7)) & 1u;
            ZV_FUZZ_CHECK(present == (stored != FStored.end()));
            if (present) ZV_FUZZ_CHECK(decoded->data[static_cast<std::size_t>(j)] == stored->second);
        }
        if (FFailing > 0) {
            --FFailing;
            throw zv::Error("no reply");  // the window stays pending as it was
        }
        FStored.clear();
    }

    void Refused(std::int32_t base) {
        ZV_FUZZ_CHECK(base == 0 || base >= zv::BlockWindow::kAddressSpaceEnd);
        ZV_FUZZ_CHECK(!FStored.empty() && AllIn(base));
        FStored.clear();
    }

    bool Empty() const { return FWindow->FBase == 0 && FWindow->FMap == zv::BlockMap{} && FStored.empty(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig rig;
    rig.FWindow.emplace([&](const zv::BlockPayload& p) { rig.Sent(p); }, [&](std::int32_t b) { rig.Refused(b); });
    zv::BlockWindow& window = *rig.FWindow;

    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        switch (next() & 3) {
        case 0: {
            std::int32_t address = next() << 16;
            address |= next() << 8;
            address |= next();
            const int count = next() % (zv::S2Record::kMaxData + 1);
            for (int k = 0; k < count && i < size; ++k, ++address) {
                const std::uint8_t byte = next();
                try {
                    window.Put(address, byte);
                } catch (const zv::Error&) {
                    break;  // the record's line fails; its rest is not stored
                }
                rig.FStored[address] = byte;
                ZV_FUZZ_CHECK(window.FBase == (address & ~0x7F) && rig.AllIn(window.FBase));
            }
            break;
        }
        case 1:
            try {
                window.Send();
                ZV_FUZZ_CHECK(rig.Empty());
            } catch (const zv::Error&) {
                ZV_FUZZ_CHECK(!rig.FStored.empty());
            }
            break;
        case 2:
            window.Drop();
            rig.FStored.clear();
            ZV_FUZZ_CHECK(rig.Empty());
            break;
        default:
            rig.FFailing = next() % 4;
            break;
        }
        ZV_FUZZ_CHECK(window.Present() == static_cast<int>(rig.FStored.size()));
    }
    return 0;
}
