#pragma once
#if defined(_WIN32)
#include "engine/win32/LockedFile.h"
#else
// A file the memory and service commands hold for the length of one command: opened
// without creating it, locked against every other holder, closed on every path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "common/FileDescriptor.h"

namespace zv {

class LockedFile {
public:
    enum class Kind { Any, Regular };

    // `path` in the file system's encoding; `flags` never create or truncate. False when
    // the file cannot be opened, is a FIFO (with Kind::Regular: anything but a regular
    // file), or another holder has it locked. A FIFO without its other end would block
    // open() for ever, where no stop reaches it, so the open does not block and a FIFO is
    // refused.
    bool Open(const std::string& path, int flags, Kind kind = Kind::Any) {
        struct stat st {};
        // A device that is refused is not opened either: opening one can act on it.
        if (kind == Kind::Regular && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
        FileDescriptor file(::open(path.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || S_ISFIFO(st.st_mode) ||
            (kind == Kind::Regular && !S_ISREG(st.st_mode)) || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
            return false;
        FFile = std::move(file);
        return true;
    }

    int Fd() const { return FFile.Get(); }

    // The whole buffer, across short writes; false on any failure.
    bool WriteAll(const void* data, std::size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::write(Fd(), p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    // The whole buffer at the end of the file, on the disc, or nothing of it: a write that
    // fails or stops short (a full disc), or a flush that fails, cuts the file back to its
    // size before, under the lock that keeps every other holder out meanwhile.
    bool AppendWhole(const void* data, std::size_t n) {
        struct stat before {};
        if (::fstat(Fd(), &before) != 0) return false;
        if (WriteAll(data, n) && ::fsync(Fd()) == 0) return true;
        // Where the cut fails too there is nothing better left to do than to say so.
        [[maybe_unused]] const int cut = ::ftruncate(Fd(), before.st_size);
        return false;
    }

    // Up to `n` bytes, fewer only at the end of the file; -1 on failure.
    ssize_t ReadUpTo(void* data, std::size_t n) {
        char* p = static_cast<char*>(data);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(Fd(), p + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<ssize_t>(got);
    }

private:
    FileDescriptor FFile;
};

}  // namespace zv
#endif
