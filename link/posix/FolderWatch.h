#pragma once
// Notifications of devices that come and go: an inotify instance on the folders that
// decide whether a path can be reached, and the wait for a device to appear built on it.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"

namespace zv::posix {

class FolderWatch {
public:
    FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Readable when something changed; -1 when the system gave no inotify instance.
    int Fd() const { return FFd.Get(); }

    // Watches each of `folders` (or, while it is missing, its nearest existing ancestor)
    // for entries that come, go or change, and for each of `paths` the folders that decide
    // whether it can be reached: the one that holds it (or its nearest existing ancestor)
    // and, along a symbolic link, those of its target. Replaces what was watched before;
    // call it again after a change, as a folder may have come or gone. True when a folder
    // is watched now that was not: what happened in it before is to be looked at.
    bool Arm(const std::vector<std::string>& folders, const std::vector<std::string>& paths);
    // Reads the waiting notifications; true when one of them told of a change.
    bool Drain();

private:
    FileDescriptor FFd;
    std::map<std::string, int> FWatches;  // folder -> watch descriptor
};

// Waits until `path` can be opened for reading and writing (it exists, through symbolic
// links, and we may use it), on FolderWatch's notifications: no polling. False when
// `timeout` passed first or `abortFd` (when not negative) became readable.
bool WaitForDevice(const std::string& path, std::chrono::milliseconds timeout, int abortFd = -1);

}  // namespace zv::posix
