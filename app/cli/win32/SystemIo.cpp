#include "app/cli/SystemIo.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <utility>

#include "common/win32/SystemError.h"
#include "common/win32/WideText.h"

namespace zv::cli {

namespace {

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

int LastErrno() {
    const DWORD error = GetLastError();
    // A pipe whose reader went away, as EPIPE says on POSIX.
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : win32::ErrnoOf(error);
}

}  // namespace

OutputFile::OutputFile(Standard which)
    : FHandle(GetStdHandle(which == Standard::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)),
      FConsole(IsConsole(Handle(FHandle))) {}

OutputFile::OutputFile(const std::string& path) : FOwned(true) {
    // Append access without write access: the system puts every write at the end of the
    // file, also while other processes append to it. Read access is for the lock (Write).
    const std::wstring wide = win32::Utf8ToWide(path);
    const HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FError = wide.empty() ? ENOENT : LastErrno();
        return;
    }
    FHandle = file;
}

OutputFile::~OutputFile() {
    if (FOwned && FHandle != nullptr) CloseHandle(Handle(FHandle));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)),
      FConsole(other.FConsole),
      FOwned(other.FOwned),
      FError(other.FError) {}

int OutputFile::Write(std::string_view bytes) {
    const HANDLE h = Handle(FHandle);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return EBADF;
    if (FConsole) {
        // A console shows characters, not bytes: in its code page UTF-8 would be mangled.
        const std::wstring text = win32::Utf8ToWide(bytes);
        std::wstring_view rest(text);
        while (!rest.empty()) {
            DWORD done = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
            if (!WriteConsoleW(h, rest.data(), want, &done, nullptr)) return LastErrno();
            rest.remove_prefix(done);
        }
        return 0;
    }
    // Append access alone puts each write at the end on a local disc, but not on every
    // file system (a network share; Wine): appenders of ours also take turns on a byte far
    // past any end, which no reader locks.
    OVERLAPPED turn{};
    turn.Offset = 0xFFFFFFFEu;
    turn.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = FOwned && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    int error = 0;
    while (error == 0 && !bytes.empty()) {
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), DWORD{1} << 30));
        if (WriteFile(h, bytes.data(), want, &done, nullptr))
            bytes.remove_prefix(done);
        else
            error = LastErrno();
    }
    if (locked) UnlockFileEx(h, 0, 1, 0, &turn);
    return error;
}

int OutputFile::Sync() {
    const HANDLE h = Handle(FHandle);
    // A flush of a pipe would wait for its reader: only a file on a disc has a disc.
    if (GetFileType(h) != FILE_TYPE_DISK) return 0;
    return FlushFileBuffers(h) ? 0 : LastErrno();
}

bool OutputFile::IsTerminal() const {
    // Only a console that takes a terminal's control sequences: the progress line draws
    // with them.
    DWORD mode = 0;
    return FConsole && GetConsoleMode(Handle(FHandle), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::size_t OutputFile::Columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!FConsole || !GetConsoleScreenBufferInfo(Handle(FHandle), &info)) return 80;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 1 ? static_cast<std::size_t>(width) : 80;
}

void PrepareProcess() {
    std::setlocale(LC_ALL, "");
    // The progress line's sequences, where the console knows them (Windows 10 and later).
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (IsConsole(err) && GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(win32::WideToUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

StopEvent::StopEvent() : FEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopEvent::~StopEvent() {
    if (FEvent != nullptr) CloseHandle(Handle(FEvent));
}

void StopEvent::Set() {
    if (FEvent != nullptr) SetEvent(Handle(FEvent));
}

// A port that comes would be told by the device notifications (CM_Register_Notification),
// which this program does not take yet on Windows; polling is no way to wait, so
// --wait-port is refused there.
bool StopEvent::CanWaitForDevice() { return false; }

bool StopEvent::WaitForDevice(const std::string&, std::chrono::milliseconds) const { return false; }

}  // namespace zv::cli
