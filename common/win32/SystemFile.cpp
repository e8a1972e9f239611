#include "common/SystemFile.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/win32/SystemError.h"
#include "common/win32/WideText.h"

namespace zv::sys {
namespace {

constexpr DWORD kChunk = DWORD{1} << 30;  // one ReadFile or WriteFile at most

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

// One overlapped request at `offset`, with an event of its own, so that its wait is for
// this request alone.
class Request {
public:
    explicit Request(std::int64_t offset) {
        FOverlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        FOverlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        FOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Request() {
        if (FOverlapped.hEvent != nullptr) CloseHandle(FOverlapped.hEvent);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Writes at the end of the file, whatever its size then.
    void AtEnd() { FOverlapped.Offset = FOverlapped.OffsetHigh = 0xFFFFFFFFu; }
    bool Valid() const { return FOverlapped.hEvent != nullptr; }
    OVERLAPPED* Get() { return &FOverlapped; }
    HANDLE Event() const { return FOverlapped.hEvent; }

    // The outcome of a call that took the request: the byte count, or false with the
    // system's error kept for GetLastError.
    bool Finish(HANDLE file, BOOL started, DWORD& done) {
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        return GetOverlappedResult(file, &FOverlapped, &done, TRUE) != 0;
    }

private:
    OVERLAPPED FOverlapped{};
};

// Whether a name stands for a device: NUL, COM1, CON and \\.\ paths, as Windows
// resolves them.
bool IsDeviceName(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    const DWORD used = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (used == 0 || used >= n) return false;
    return std::wstring_view(full.data(), used).starts_with(L"\\\\.\\");
}

}  // namespace

bool File::Fail() {
    FError = win32::ErrnoOf(GetLastError());
    return false;
}

bool File::Open(const std::string& path, Access access, Accept accept) {
    Close();
    FError = 0;
    const std::wstring wide = win32::Utf8ToWide(path);
    if (wide.empty()) {
        FError = ENOENT;
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        FError = EISDIR;
        return false;
    }
    if (accept == Accept::Regular) {
        if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
        if (IsDeviceName(wide)) {
            FError = ENODEV;
            return false;
        }
    }
    // Shared like a POSIX file: what keeps other holders out is the lock.
    const HANDLE file = CreateFileW(wide.c_str(), access == Access::Read ? GENERIC_READ : GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail();
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_PIPE || (accept == Accept::Regular && type != FILE_TYPE_DISK)) {
        CloseHandle(file);
        FError = ENODEV;
        return false;
    }
    FHandle = file;
    FPosition = 0;
    FAppend = access == Access::Append;
    return true;
}

bool File::IsOpen() const { return FHandle != nullptr; }

void File::Close() {
    if (FHandle != nullptr) CloseHandle(Handle(FHandle));
    FHandle = nullptr;
}

WaitCancel::WaitCancel() : FEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WaitCancel::~WaitCancel() {
    if (FEvent != nullptr) CloseHandle(Handle(FEvent));
}

void WaitCancel::Raise() { SetEvent(Handle(FEvent)); }

void WaitCancel::Lower() { ResetEvent(Handle(FEvent)); }

bool File::Lock(std::chrono::milliseconds wait, const WaitCancel* cancel) {
    const HANDLE file = Handle(FHandle);
    DWORD done = 0;
    {
        Request once(0);
        if (!once.Valid()) return Fail();
        const BOOL started =
            LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, once.Get());
        if (once.Finish(file, started, done)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return Fail();
    }
    FError = EWOULDBLOCK;
    if (wait <= std::chrono::milliseconds::zero()) return false;

    // A waiting lock request that ends when the holder gives the file up, and a timed
    // wait for its end.
    Request waiting(0);
    if (!waiting.Valid()) return Fail();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, waiting.Get())) {
        FError = 0;
        return true;
    }
    if (GetLastError() != ERROR_IO_PENDING) return Fail();
    const auto ms = std::min<std::chrono::milliseconds::rep>(wait.count(), INFINITE - 1);
    const HANDLE events[2] = {waiting.Event(), cancel != nullptr ? Handle(cancel->FEvent) : nullptr};
    const DWORD woken = WaitForMultipleObjects(events[1] != nullptr ? 2 : 1, events, FALSE, static_cast<DWORD>(ms));
    if (woken == WAIT_OBJECT_0) {
        if (!GetOverlappedResult(file, waiting.Get(), &done, FALSE)) return Fail();
        FError = 0;
        return true;
    }
    if (woken == WAIT_OBJECT_0 + 1) FError = ECANCELED;
    // Time is up, or the wait was cancelled. A request still pending ends now, refused, or granted a moment before
    // the cancel: that lock is taken. A request that cannot be cancelled has ended
    // already, its event set, or was never queued: Wine does not queue a waiting lock,
    // sets no event and leaves the OVERLAPPED as it was, which must not read as granted.
    const bool pending = CancelIoEx(file, waiting.Get()) != 0;
    const bool ended = pending || WaitForSingleObject(waiting.Event(), 0) == WAIT_OBJECT_0;
    if (ended && GetOverlappedResult(file, waiting.Get(), &done, TRUE)) {
        FError = 0;
        return true;
    }
    return false;
}

std::int64_t File::Read(void* data, std::size_t n) {
    const HANDLE file = Handle(FHandle);
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        Request request(FPosition);
        if (!request.Valid()) {
            Fail();
            return -1;
        }
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, kChunk));
        DWORD done = 0;
        if (!request.Finish(file, ReadFile(file, p + got, want, nullptr, request.Get()), done)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            Fail();
            return -1;
        }
        if (done == 0) break;
        got += done;
        FPosition += done;
    }
    return static_cast<std::int64_t>(got);
}

bool File::Write(const void* data, std::size_t n) {
    const HANDLE file = Handle(FHandle);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        Request request(FPosition);
        if (!request.Valid()) return Fail();
        if (FAppend) request.AtEnd();
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, kChunk));
        DWORD done = 0;
        if (!request.Finish(file, WriteFile(file, p, want, nullptr, request.Get()), done)) return Fail();
        if (done == 0) {
            FError = ENOSPC;
            return false;
        }
        p += done;
        n -= done;
        FPosition += done;
    }
    return true;
}

std::int64_t File::Size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(FHandle), &size)) {
        Fail();
        return -1;
    }
    return size.QuadPart;
}

bool File::Truncate(std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(Handle(FHandle), FileEndOfFileInfo, &end, sizeof end) != 0 || Fail();
}

bool File::Sync() { return FlushFileBuffers(Handle(FHandle)) != 0 || Fail(); }

}  // namespace zv::sys
