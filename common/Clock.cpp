/*
 * Local time comes from one replaceable source guarded by a mutex. LocalNow and LocalNowMs call
 * the source set by SetLocalTimeSource when it is set, and the system clock otherwise. Iso8601 and
 * the strftime wrappers then format the result.
 */
#include "common/Clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/SystemTime.h"

namespace zv {
namespace {

std::mutex g_mutex;
std::function<std::tm()> g_source;

// strftime returns 0 when the text does not fit in 128 bytes, so a format that is too long gives
// an empty string.
std::string Format(const char* fmt, const std::tm& t) {
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, fmt, &t);
    return std::string(buf, n);
}

}  // namespace

std::tm LocalNow() {
    {
        std::lock_guard lock(g_mutex);
        // The source runs while the mutex is held, so a source that calls LocalNow or
        // SetLocalTimeSource would lock it again.
        if (g_source) return g_source();
    }
    return sys::LocalTime(std::time(nullptr));
}

LocalTimeMs LocalNowMs() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // One reading is split into whole seconds and the rest, so the milliseconds match the second
    // they belong to: 5.234 s gives 5 s and 234 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    LocalTimeMs t{};
    t.milliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count());
    {
        std::lock_guard lock(g_mutex);
        if (g_source) {
            t.time = g_source();
            return t;
        }
    }
    const std::time_t now = static_cast<std::time_t>(seconds.count());
    t.time = sys::LocalTime(now);
    return t;
}

std::string Iso8601(const LocalTimeMs& t) {
    // The sign is taken first and the magnitude split after it: -330 minutes prints as "-05:30".
    const long offset = sys::UtcOffsetSeconds(t.time) / 60;  // minutes east of UTC
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", t.time.tm_year + 1900,
                  t.time.tm_mon + 1, t.time.tm_mday, t.time.tm_hour, t.time.tm_min, t.time.tm_sec, t.milliseconds,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return buf;
}

void SetLocalTimeSource(std::function<std::tm()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

std::string ShortDate(const std::tm& t) { return Format("%x", t); }
std::string LongTime(const std::tm& t) { return Format("%X", t); }

}  // namespace zv
