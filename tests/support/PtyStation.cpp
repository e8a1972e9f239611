/*
 * Provides the test's own end of the line. PtyStation owns a Station built from a config, plus the
 * environment variables it exports, and releases both in its destructor. ReadFrame reads one
 * frame, choosing how many bytes to read from its first byte. RawPort opens a path raw and
 * non-blocking for direct byte traffic. Request and Reply build frames through Sd2, and Hex prints
 * bytes for messages.
 */
#include "tests/support/PtyStation.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zv::test {

PtyStation::PtyStation() : PtyStation(Station::Config{}) {}
PtyStation::PtyStation(const Station::Config& config) : FStation(std::make_unique<Station>(config)) {}
PtyStation::~PtyStation() {
    FStation.reset();
    while (!FEnv.empty()) FEnv.pop_back();  // newest first, so the oldest value comes back
}
void PtyStation::Export(const std::string& variable) { FEnv.push_back(std::make_unique<ScopedEnv>(variable, Path())); }

Bytes ReadFrame(int fd, std::chrono::milliseconds timeout) {
    Bytes f = ReadFd(fd, 1, timeout);
    if (f.empty()) return f;
    // more appends up to n further bytes and reports whether all of them arrived, which decides
    // whether the next length can be trusted.
    auto more = [&](std::size_t n) {
        const Bytes b = ReadFd(fd, n, timeout);
        f.insert(f.end(), b.begin(), b.end());
        return b.size() == n;
    };
    if (f[0] == 0x10) {
        more(5);
    } else if (f[0] == 0x68 && more(3)) {
        // After 0x68, a length byte, a second length byte and 0x68, f[1] gives the length. For
        // example, le = 6 means 6 + 2 = 8 more bytes, and the frame comes to 12.
        more(std::size_t{f[1]} + 2);
    }
    return f;
}

RawPort::RawPort(const std::string& path) : FFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!FFd.Valid()) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        // The failure is recorded but the port stays invalid, so later Write and Read calls do
        // nothing or return empty.
        return;
    }
    termios t{};
    tcgetattr(Fd(), &t);
    cfmakeraw(&t);
    tcsetattr(Fd(), TCSANOW, &t);
}

void RawPort::Write(const Bytes& bytes) {
    if (FFd.Valid()) WriteFd(Fd(), bytes);
}

void RawPort::Write(const std::string& bytes) { Write(Bytes(bytes.begin(), bytes.end())); }

Bytes RawPort::Read(std::size_t n, std::chrono::milliseconds timeout) {
    if (!FFd.Valid()) return {};
    return ReadFd(Fd(), n, timeout);
}

// With SIZE_MAX as the count, reading goes on until the line has been quiet for `quiet`.
Bytes RawPort::ReadAll(std::chrono::milliseconds quiet) { return Read(SIZE_MAX, quiet); }

namespace {
Bytes Sd2(std::uint8_t da, std::uint8_t sa, std::uint8_t fc, const std::string& data) {
    // le covers da, sa, fc and the data. "\xF5" plus two command bytes gives 3 + 3 = 6.
    const auto le = static_cast<std::uint8_t>(data.size() + 3);
    Bytes f;
    f.reserve(data.size() + 9);
    for (std::uint8_t b : {std::uint8_t{0x68}, le, le, std::uint8_t{0x68}, da, sa, fc}) f.push_back(b);
    for (char c : data) f.push_back(static_cast<std::uint8_t>(c));
    unsigned sum = 0;
    // The checksum is the sum of every byte from da through the end of the data, kept to its low 8
    // bits.
    for (std::size_t i = 4; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum));
    f.push_back(0x16);
    return f;
}
}  // namespace

Bytes Request(const std::string& command, std::uint8_t da, std::uint8_t sa) {
    return Sd2(da, sa, 0x47, "\xF5" + command);
}

Bytes Reply(const std::string& text, std::uint8_t da, std::uint8_t sa) { return Sd2(da, sa, 0x07, "\xF5" + text); }

std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (auto v : bytes) {
        // Each byte takes two hex digits, a space and the terminating NUL, exactly the 4 bytes of
        // b.
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    // The trailing space is dropped, so {0x68, 0x16} gives "68 16" and an empty input gives "".
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace zv::test
