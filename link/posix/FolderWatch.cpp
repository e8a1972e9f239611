// inotify on the folders around a device path, and the wait for a device on it.
#include "link/posix/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <system_error>

namespace zv::posix {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int kMaxLinks = 40;  // as the kernel follows them

// The folder itself when it exists, else the nearest ancestor that does.
fs::path ExistingFolder(fs::path folder) {
    std::error_code ec;
    while (!fs::is_directory(folder, ec)) {
        if (folder == folder.root_path() || folder.empty()) return folder.root_path();
        folder = folder.parent_path();
    }
    return folder;
}

bool Usable(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

}  // namespace

FolderWatch::FolderWatch() : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool FolderWatch::Arm(const std::vector<std::string>& folders, const std::vector<std::string>& paths) {
    if (!FFd.Valid()) return false;
    std::error_code ec;
    std::set<std::string> wanted;
    for (const std::string& folder : folders) wanted.insert(ExistingFolder(fs::absolute(folder, ec)).string());
    for (const std::string& path : paths) {
        fs::path at = fs::absolute(path, ec).lexically_normal();
        for (int hop = 0; hop < kMaxLinks; ++hop) {
            wanted.insert(ExistingFolder(at.parent_path()).string());
            if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
            const fs::path target = fs::read_symlink(at, ec);
            if (ec) break;
            at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
        }
    }

    // Only what changed: removing a watch queues a notification of its own, which would
    // wake the waiter for nothing.
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(FFd.Get(), it->second);
        it = FWatches.erase(it);
    }
    bool added = false;
    for (const std::string& folder : wanted) {
        if (FWatches.contains(folder)) continue;
        const int wd = ::inotify_add_watch(FFd.Get(), folder.c_str(), kEvents | IN_ONLYDIR);
        if (wd < 0) continue;
        FWatches.emplace(folder, wd);
        added = true;
    }
    return added;
}

bool FolderWatch::Drain() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(FFd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_IGNORED) {
                // The folder went (or its watch was removed): it is watched no more.
                for (auto it = FWatches.begin(); it != FWatches.end(); ++it)
                    if (it->second == event->wd) {
                        FWatches.erase(it);
                        changed = true;
                        break;
                    }
            } else {
                changed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

bool WaitForDevice(const std::string& path, std::chrono::milliseconds timeout, int abortFd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + timeout;
    FolderWatch watch;
    for (;;) {
        // Armed before the look, so that nothing that happens in between goes unseen.
        watch.Arm({}, {path});
        if (Usable(path)) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || watch.Fd() < 0) return false;
        pollfd fds[2] = {{watch.Fd(), POLLIN, 0}, {abortFd, POLLIN, 0}};
        const int ready = ::poll(fds, abortFd >= 0 ? 2 : 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return Usable(path);
        if (abortFd >= 0 && fds[1].revents != 0) return false;
        watch.Drain();
    }
}

}  // namespace zv::posix
