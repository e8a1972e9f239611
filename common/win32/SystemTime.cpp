#include "common/SystemTime.h"

namespace zv::sys {

std::tm LocalTime(std::time_t when) {
    std::tm t{};
    localtime_s(&t, &when);
    return t;
}

// The C runtime's broken-down time carries no offset: the same fields read once as local
// time and once as UTC are the offset apart.
long UtcOffsetSeconds(const std::tm& local) {
    std::tm asLocal = local;
    std::tm asUtc = local;
    const std::time_t fromLocal = std::mktime(&asLocal);
    const std::time_t fromUtc = _mkgmtime(&asUtc);
    if (fromLocal == static_cast<std::time_t>(-1) || fromUtc == static_cast<std::time_t>(-1)) return 0;
    return static_cast<long>(fromUtc - fromLocal);
}

}  // namespace zv::sys
