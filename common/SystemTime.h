#pragma once
// The system's side of the local time: posix/ and win32/ each give these.
#include <ctime>

namespace zv::sys {

// `when` broken down in the local time zone.
std::tm LocalTime(std::time_t when);

// How far the local time `local` (as LocalTime gives it) is ahead of UTC, in seconds;
// negative west of Greenwich.
long UtcOffsetSeconds(const std::tm& local);

}  // namespace zv::sys
