/*
 * Local time on POSIX: localtime_r, with the offset read from tm_gmtoff.
 */
#include "common/SystemTime.h"

namespace zv::sys {

std::tm LocalTime(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

long UtcOffsetSeconds(const std::tm& local) { return local.tm_gmtoff; }

}  // namespace zv::sys
