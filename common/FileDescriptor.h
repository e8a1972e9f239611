#pragma once
// The owner of one file descriptor: closed when the owner goes, on every path. Moves
// hand the descriptor on; a negative value owns nothing.
#include <unistd.h>

#include <utility>

namespace zv {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.FFd, -1));
        return *this;
    }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Closes what is owned and takes `fd` instead.
    void Reset(int fd = -1) {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd = -1;
};

}  // namespace zv
