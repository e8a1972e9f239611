#pragma once
// The system's side of the files that commands read and write: an existing file opened
// without waiting on it, locked against every other holder with a bounded wait, read,
// written and cut. posix/ and win32/ each give File.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::sys {

// How an existing file is opened; none of these creates or truncates it.
enum class Access { Read, Write, Append };
// What may be opened: a regular file only, or anything but a FIFO (a device such as
// /dev/null or NUL too).
enum class Accept { Regular, AnyButFifo };

// A stop that a waiting lock watches besides its time: once raised, a Lock under way or
// to come gives up at once (Error() ECANCELED) until it is lowered again. Raised and
// lowered from any thread.
class WaitCancel {
public:
    WaitCancel();
    ~WaitCancel();
    WaitCancel(const WaitCancel&) = delete;
    WaitCancel& operator=(const WaitCancel&) = delete;

    void Raise();
    void Lower();

private:
    friend class File;
#if defined(_WIN32)
    void* FEvent = nullptr;  // a manual-reset event's HANDLE
#else
    int FFd = -1;  // an eventfd, readable while raised
#endif
};

class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` (UTF-8). A FIFO or pipe without its other end does not hold the call,
    // and a regular-only open refuses a device before opening it, as opening one can act
    // on it. False on failure, with nothing left open and Error() saying why.
    bool Open(const std::string& path, Access access, Accept accept);
    bool IsOpen() const;
    void Close();
    // The errno value of the last failure: ENOENT, EACCES, EISDIR, ENODEV for a kind
    // refused, EWOULDBLOCK for a lock that stayed held, ECANCELED for a
    // wait that was cancelled, ...
    int Error() const { return FError; }

    // An exclusive lock on the whole file against every other holder, in this program or
    // another. While another holds it, waits up to `wait` (zero: not at all) for it to
    // be given up, or until `cancel` (when given) is raised. Given back by Close.
    bool Lock(std::chrono::milliseconds wait, const WaitCancel* cancel = nullptr);

    // Up to n bytes from where the last read ended (at first, the start of the file),
    // fewer only at the end; -1 on failure.
    std::int64_t Read(void* data, std::size_t n);
    // All n bytes after the last ones written (at first, the start of the file), or at
    // the end of the file with Access::Append; false on failure.
    bool Write(const void* data, std::size_t n);
    // The file's size in bytes, -1 on failure.
    std::int64_t Size();
    // Cuts the file to `size` bytes (or extends it with zero bytes).
    bool Truncate(std::int64_t size);
    // What was written, on the disc.
    bool Sync();

private:
    bool Fail();  // records the system's error; false

#if defined(_WIN32)
    void* FHandle = nullptr;  // the file's HANDLE, or none
    // Where the next read or write begins: the handle is opened for overlapped I/O, so
    // that a lock can be waited for with a time limit, and such a handle keeps none.
    std::int64_t FPosition = 0;
    bool FAppend = false;
#else
    int FFd = -1;
#endif
    int FError = 0;
};

}  // namespace zv::sys
