#pragma once
// The platform layer beneath Tsiocom by one name: zv::platform is link/posix/ on Linux and
// link/win32/ on Windows. Each gives SerialPort, LineSettings, Timeouts, the parity values,
// BuildLineSettings, SpeedOf and ParityOf, with the same meaning.
#if defined(_WIN32)
#include "link/win32/SerialPort.h"
namespace zv {
namespace platform = win32;
}  // namespace zv
#else
#include "link/posix/SerialPort.h"
namespace zv {
namespace platform = posix;
}  // namespace zv
#endif
