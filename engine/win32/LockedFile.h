#pragma once
// engine/LockedFile.h's class on Windows, over the file seam of common/: the same calls,
// with the open flags of <fcntl.h> as the commands give them.
#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/SystemFile.h"

namespace zv {

class LockedFile {
public:
    enum class Kind { Any, Regular };

    // `path` in UTF-8; `flags` are O_RDONLY, O_WRONLY or O_RDWR with O_APPEND, and never
    // create or truncate. False when the file cannot be opened, is a pipe (with
    // Kind::Regular: anything but a file on a disc), or another holder has it locked.
    bool Open(const std::string& path, int flags, Kind kind = Kind::Any) {
        const sys::Access access = (flags & O_APPEND) != 0              ? sys::Access::Append
                                   : (flags & (O_WRONLY | O_RDWR)) != 0 ? sys::Access::Write
                                                                        : sys::Access::Read;
        return FFile.Open(path, access, kind == Kind::Regular ? sys::Accept::Regular : sys::Accept::AnyButFifo) &&
               FFile.Lock(std::chrono::milliseconds::zero());
    }

    bool WriteAll(const void* data, std::size_t n) { return FFile.Write(data, n); }

    // The whole buffer at the end of the file, on the disc, or nothing of it.
    bool AppendWhole(const void* data, std::size_t n) {
        const std::int64_t before = FFile.Size();
        if (before < 0) return false;
        if (FFile.Write(data, n) && FFile.Sync()) return true;
        FFile.Truncate(before);
        return false;
    }

    // Up to `n` bytes, fewer only at the end of the file; -1 on failure.
    std::int64_t ReadUpTo(void* data, std::size_t n) { return FFile.Read(data, n); }

private:
    sys::File FFile;
};

}  // namespace zv
