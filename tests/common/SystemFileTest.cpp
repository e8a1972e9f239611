// The files commands read and write, through the system's side of them: what opens,
// what a write and a cut leave, and the lock with its bounded wait.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "common/SystemFile.h"
#include "tests/support/TempDir.h"

#if defined(_WIN32)
#include "tests/win32/UnderWine.h"
#else
#include <sys/stat.h>
#endif

namespace {

using namespace std::chrono_literals;
using zv::sys::Accept;
using zv::sys::Access;
using zv::sys::File;
using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

#if defined(_WIN32)
// A device, not a regular file, that opens for writing on each platform; the device cases use it
// to tell Accept::Regular from Accept::AnyButFifo.
const std::string kNullDevice = "NUL";
#else
const std::string kNullDevice = "/dev/null";
#endif

// Gives the path's UTF-8 bytes as a std::string, because fs::path::string() may use another narrow
// encoding on Windows, and the non-ASCII file name must reach File::Open as UTF-8.
std::string Utf8(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Reads the file straight from disk, apart from File, so a check sees what a write or cut really
// left there.
std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The other end of a FIFO nobody has opened (a named pipe on Windows), which must be
// refused at once.
class Fifo {
public:
    explicit Fifo(const zv::test::TempDir& dir) : FPath(PathIn(dir)) {
#if defined(_WIN32)
        FServer = CreateNamedPipeA(FPath.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
        EXPECT_NE(FServer, INVALID_HANDLE_VALUE);
#else
        EXPECT_EQ(::mkfifo(FPath.c_str(), 0600), 0);
#endif
    }
    ~Fifo() {
#if defined(_WIN32)
        if (FServer != INVALID_HANDLE_VALUE) CloseHandle(FServer);
#endif
    }
    const std::string& Path() const { return FPath; }

private:
    static std::string PathIn(const zv::test::TempDir& dir) {
#if defined(_WIN32)
        return "\\\\.\\pipe\\" + dir.Path().filename().string();
#else
        return dir / "fifo";
#endif
    }

    std::string FPath;
#if defined(_WIN32)
    HANDLE FServer = INVALID_HANDLE_VALUE;
#endif
};

// The 5 s bound makes each open prove it does not block, as a plain POSIX open of a FIFO with no
// peer would.
TEST(SystemFile, OpensOnlyWhatItMayAndCreatesNothing) {
    const zv::test::TempDir dir;
    const std::string file = dir.Write("a.bin", "abc");
    const Fifo fifo(dir);
    struct Case {
        const char* what;
        std::string path;
        Access access;
        Accept accept;
        // -1 means refused without checking which errno; a positive value must match Error()
        // exactly.
        int error;  // 0: opens
    };
    const Case cases[] = {
        {"missing file", dir / "none", Access::Read, Accept::AnyButFifo, ENOENT},
        {"missing file to write", dir / "none", Access::Write, Accept::Regular, ENOENT},
        {"folder", Utf8(dir.Path()), Access::Read, Accept::AnyButFifo, EISDIR},
        {"regular file", file, Access::Append, Accept::Regular, 0},
        {"device, regular only", kNullDevice, Access::Write, Accept::Regular, ENODEV},
        {"device", kNullDevice, Access::Write, Accept::AnyButFifo, 0},
        {"FIFO without a reader", fifo.Path(), Access::Write, Accept::AnyButFifo, -1},
        {"FIFO without a writer", fifo.Path(), Access::Read, Accept::AnyButFifo, -1},
    };
    for (const Case& c : cases) {
        File f;
        const auto start = Clock::now();
        const bool opened = f.Open(c.path, c.access, c.accept);
        EXPECT_LT(Clock::now() - start, 5s) << c.what;
        EXPECT_EQ(opened, c.error == 0) << c.what;
        EXPECT_EQ(f.IsOpen(), opened) << c.what;
        if (c.error > 0) {
            EXPECT_EQ(f.Error(), c.error) << c.what;
        }
    }
    // Neither open of the missing file, not even the one for writing, may have created it.
    EXPECT_FALSE(fs::exists(dir.Path() / "none"));
}

TEST(SystemFile, WritesInPlaceAppendsReadsAndCuts) {
    const zv::test::TempDir dir;
    // A non-ASCII name, so that the UTF-8 path goes through the whole open, write and read cycle.
    const fs::path path = dir.Path() / fs::path(u8"žluťoučký kůň.bin");
    std::ofstream(path, std::ios::binary) << "abcdef";
    const std::string name = Utf8(path);

    File f;
    // Write access neither truncates nor appends: it starts at offset 0, and Size() already
    // reports the 6 bytes on disk.
    ASSERT_TRUE(f.Open(name, Access::Write, Accept::Regular));
    EXPECT_EQ(f.Size(), 6);
    EXPECT_TRUE(f.Write("XY", 2));
    EXPECT_TRUE(f.Write("Z", 1));
    f.Close();
    EXPECT_EQ(Contents(path), "XYZdef");  // nothing cut at the open

    ASSERT_TRUE(f.Open(name, Access::Append, Accept::Regular));
    EXPECT_TRUE(f.Write("gh", 2));
    EXPECT_TRUE(f.Write("i", 1));
    EXPECT_TRUE(f.Sync());
    EXPECT_EQ(Contents(path), "XYZdefghi");
    // "XYZdefghi" cut to 4 gives "XYZd"; the next Append write then lands at the new end, giving
    // "XYZd!".
    EXPECT_TRUE(f.Truncate(4));
    EXPECT_EQ(f.Size(), 4);
    EXPECT_TRUE(f.Write("!", 1));  // still at the end, wherever that is now
    f.Close();
    EXPECT_EQ(Contents(path), "XYZd!");

    ASSERT_TRUE(f.Open(name, Access::Read, Accept::Regular));
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "XYZ");
    // Only the 2 remaining bytes of the 5 come back, and the following read returns 0 at end of
    // file.
    EXPECT_EQ(f.Read(buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "d!");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);
}

// Two File objects on the same path in one process: the lock must exclude the second even though
// it belongs to the same program.
TEST(SystemFile, LockKeepsEveryOtherHolderOutAndItsWaitIsBounded) {
    const zv::test::TempDir dir;
    const std::string path = dir.Write("rexa01.prn", "");
    File holder, other;
    ASSERT_TRUE(holder.Open(path, Access::Append, Accept::Regular));
    ASSERT_TRUE(other.Open(path, Access::Append, Accept::Regular));
    EXPECT_TRUE(holder.Lock(0ms));

    EXPECT_FALSE(other.Lock(0ms));
    EXPECT_EQ(other.Error(), EWOULDBLOCK);
    const auto start = Clock::now();
    EXPECT_FALSE(other.Lock(300ms));
    const auto waited = Clock::now() - start;
    // 290 ms rather than 300 leaves room for clock granularity; the 10 s ceiling shows the wait
    // was bounded and not endless.
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 10s);
    EXPECT_EQ(other.Error(), EWOULDBLOCK);

    // A raised cancel ends the wait at once; lowered, the wait runs its time again.
    zv::sys::WaitCancel cancel;
    cancel.Raise();
    const auto cancelled = Clock::now();
    // A raised cancel outranks the 5 s wait and reports ECANCELED instead of EWOULDBLOCK.
    EXPECT_FALSE(other.Lock(5s, &cancel));
    EXPECT_LT(Clock::now() - cancelled, 2s);
    EXPECT_EQ(other.Error(), ECANCELED);
    cancel.Lower();
    const auto again = Clock::now();
    EXPECT_FALSE(other.Lock(300ms, &cancel));
    EXPECT_GE(Clock::now() - again, 290ms);
    EXPECT_EQ(other.Error(), EWOULDBLOCK);

    // Closing the holder releases its lock, so a zero wait now succeeds.
    holder.Close();
    EXPECT_TRUE(other.Lock(0ms, &cancel));
}

TEST(SystemFile, AWaitForTheLockEndsWhenItsHolderLetsGo) {
#if defined(_WIN32)
    if (zv::test::UnderWine()) GTEST_SKIP() << "Wine 8 never grants a waiting LockFileEx (README: checked on Windows)";
#endif
    const zv::test::TempDir dir;
    const std::string path = dir.Write("rexa01.prn", "");
    File holder, other;
    ASSERT_TRUE(holder.Open(path, Access::Append, Accept::Regular));
    ASSERT_TRUE(other.Open(path, Access::Append, Accept::Regular));
    ASSERT_TRUE(holder.Lock(0ms));
    std::thread letGo([&] {
        // Long enough for the wait to have begun, most of the time; it passes either way.
        std::this_thread::sleep_for(200ms);
        holder.Close();
    });
    const auto start = Clock::now();
    // Success well inside 10 s, against a 30 s allowance, shows the waiter woke on the release
    // rather than by running out its time.
    EXPECT_TRUE(other.Lock(30s));
    EXPECT_LT(Clock::now() - start, 10s);
    letGo.join();
}

}  // namespace
