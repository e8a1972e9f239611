#pragma once
// The character time that scales the port's time-outs, in whole milliseconds: 1 above
// 9600 Bd, else 11000 / speed with parity and 10000 / speed without (rounded down).
#include <cstdint>

#include "link/Platform.h"

namespace zv::link {

constexpr std::int32_t CharTime(std::int32_t speed, bool parity) {
    if (speed > 9600 || speed < 1) return 1;  // below 1 never reaches an open port
    return (parity ? 11000 : 10000) / speed;
}

// The port's time-outs on a line of `speed` and `parity`: a read waits 3t a byte plus
// readMs, a write 2t a byte plus writeMs. Open and each exchange differ only in the
// constants.
constexpr platform::Timeouts PortTimeouts(std::int32_t speed, bool parity, std::int32_t readMs, std::uint32_t writeMs) {
    const auto t = static_cast<std::uint32_t>(CharTime(speed, parity));
    return {.readMultiplier = 3 * t,
            .readConstant = static_cast<std::uint32_t>(readMs),
            .writeMultiplier = 2 * t,
            .writeConstant = writeMs};
}

}  // namespace zv::link
