#pragma once
// Three pseudo-terminals standing in for COM1..COM3, and a record of every open of
// their devices as the kernel sees it (inotify), so that a test can tell which port
// was opened and how often without looking inside the port object.
#include <asm/termbits.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"
#include "tests/support/PtyPair.h"

namespace zv::test {

class PtyPorts {
public:
    static constexpr int kCount = 3;

    // `missing` lists ports (1-based) whose variable names a device that does not exist.
    explicit PtyPorts(const std::vector<int>& missing = {}) : FWatch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!FWatch.Valid()) throw std::runtime_error("inotify_init1");
        for (int n = 1; n <= kCount; ++n) {
            // Closes are watched too: inotify merges an event with an identical unread
            // one before it, which would hide the second of two opens in a row.
            FWatches[n - 1] = ::inotify_add_watch(FWatch.Get(), Device(n).c_str(), IN_OPEN | IN_CLOSE);
            const bool gone = std::find(missing.begin(), missing.end(), n) != missing.end();
            FEnv.push_back(std::make_unique<ScopedEnv>(
                Variable(n), gone ? "/nonexistent/zavlo384-COM" + std::to_string(n) : Device(n)));
        }
    }

    // The ports opened since the last call, in order ("COM1", "COM3", ...).
    std::vector<std::string> Opens() {
        std::vector<std::string> opened;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FWatch.Get(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                for (int p = 0; p < kCount; ++p)
                    if (FWatches[p] == event->wd && (event->mask & IN_OPEN) != 0)
                        opened.push_back("COM" + std::to_string(p + 1));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

    // The line speed the device was last set to, read from the master side.
    unsigned Speed(int n) const {
        termios2 t{};
        if (::ioctl(FPty[n - 1].Master(), TCGETS2, &t) != 0) return 0;
        return t.c_ospeed;
    }

    const std::string& Device(int n) const { return FPty[n - 1].SlavePath(); }
    int Master(int n) const { return FPty[n - 1].Master(); }

    static std::string Variable(int n) { return "ZAVLO384_COM" + std::to_string(n); }

private:
    std::array<PtyPair, kCount> FPty;
    FileDescriptor FWatch;
    std::array<int, kCount> FWatches{};
    std::vector<std::unique_ptr<ScopedEnv>> FEnv;
};

}  // namespace zv::test
