#pragma once
// Local time through one replaceable function, so that closing lines, the clock
// command and the production record can be tested with a fixed time.
#include <ctime>
#include <functional>
#include <string>

namespace zv {

// The current local time, broken down.
std::tm LocalNow();

// Replaces the source of LocalNow(); an empty function restores the system clock.
void SetLocalTimeSource(std::function<std::tm()> source);

// The current local time with its milliseconds, from one reading of the system clock; with
// a replaced source, the source's time with the system clock's milliseconds.
struct LocalTimeMs {
    std::tm time;
    int milliseconds;
};
LocalTimeMs LocalNowMs();

// ISO 8601 with milliseconds and the offset from UTC: "2026-12-11T18:20:01.123+01:00".
std::string Iso8601(const LocalTimeMs& t);

// The user's short date and long time ("%x" and "%X" of the current C locale).
std::string ShortDate(const std::tm& t);
std::string LongTime(const std::tm& t);

}  // namespace zv
