#pragma once
// What of the system the batch front end uses besides the port and the engine: its
// standard streams and the files it appends to, its arguments, and the stop event that
// ends a wait for the port's device. posix/ and win32/ each give these.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zv::cli {

// Where reports go: stdout, stderr, or a file opened for appending, created when missing,
// that other processes may append to at once. Each Write is one system call with no
// buffer of ours in between, so that lines appended at once never mix within a line.
class OutputFile {
public:
    enum class Standard { Out, Err };
    // stdout or stderr: not ours to close.
    explicit OutputFile(Standard which);
    // `path` in UTF-8; Error() says why when it could not be opened.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The errno value of a failed open; 0 when it is open.
    int Error() const { return FError; }
    bool Owned() const { return FOwned; }

    // All the bytes; text to a standard stream is UTF-8, which a Windows console is given
    // as its characters whatever its code page. 0, or the errno value of the failure.
    int Write(std::string_view bytes);
    // What was written, on the disc; what cannot be synced (a terminal, a pipe) passes.
    // 0, or the errno value of the failure.
    int Sync();
    // A terminal that takes a terminal's control sequences (on Windows, a console with
    // them on), and its width in columns (80 when it does not say).
    bool IsTerminal() const;
    std::size_t Columns() const;

private:
#if defined(_WIN32)
    void* FHandle = nullptr;  // a HANDLE
    bool FConsole = false;
#else
    int FFd = -1;
#endif
    bool FOwned = false;
    int FError = 0;
};

// Once at the start: the locale for the C library's texts, and a reader that went away
// told as a failed write, not a signal that ends the program mid-download.
void PrepareProcess();

// The program's arguments after its name, in UTF-8: on Windows taken from the wide
// command line, so that names in any script survive whatever the code page.
std::vector<std::string> Arguments(int argc, char** argv);

// Set once at a stop request, from any thread: ends a wait for the port's device.
class StopEvent {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    void Set();

    // Whether this system lets the program wait for a device without polling (--wait-port).
    static bool CanWaitForDevice();
    // Waits until `device` can be opened, up to `timeout` or until Set; false when the
    // time ran out or the stop came first. Only where CanWaitForDevice.
    bool WaitForDevice(const std::string& device, std::chrono::milliseconds timeout) const;

private:
#if defined(_WIN32)
    void* FEvent = nullptr;
#else
    int FFd = -1;  // an eventfd
#endif
};

}  // namespace zv::cli
