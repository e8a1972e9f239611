// The wait for a device that is not there yet: woken by the folder's notification when
// it appears (also behind a symbolic link whose target comes later), given up at the time.
#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/FileDescriptor.h"
#include "link/posix/FolderWatch.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Generous: the machine may be loaded; a wait that polled or missed the notification
// would take the whole time-out.
constexpr auto kLong = 20s;
constexpr auto kSoon = 10s;

void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "";
}

TEST(DeviceWait, WakesWhenTheDeviceAppears) {
    struct Case {
        const char* what;
        std::function<void(const zv::test::TempDir&)> before, later;
        std::string path;
    } const cases[] = {
        {"node in an existing folder", [](auto&) {}, [](auto& d) { Touch(d / "ttyUSB0"); }, "ttyUSB0"},
        {"folders that do not exist yet", [](auto&) {}, [](auto& d) { Touch(d / "serial/by-id/usb-x"); },
         "serial/by-id/usb-x"},
        {"link first, its target later", [](auto& d) { fs::create_symlink("../ttyACM0", d / "by-id/x"); },
         [](auto& d) { Touch(d / "ttyACM0"); }, "by-id/x"},
        {"target first, its link later", [](auto& d) { Touch(d / "ttyACM1"); },
         [](auto& d) { fs::create_symlink(d / "ttyACM1", d / "by-id/y"); }, "by-id/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zv::test::TempDir dir;
        fs::create_directories(dir / "by-id");
        c.before(dir);
        std::thread later([&] {
            std::this_thread::sleep_for(200ms);  // the device is plugged in a moment later
            c.later(dir);
        });
        const auto start = Clock::now();
        EXPECT_TRUE(zv::posix::WaitForDevice(dir / c.path, kLong));
        EXPECT_LT(Clock::now() - start, kSoon);
        later.join();
    }
}

TEST(DeviceWait, GivesUpAtTheTimeOrWhenAborted) {
    zv::test::TempDir dir;
    fs::create_symlink("../nowhere", dir / "dangling");
    auto start = Clock::now();
    EXPECT_FALSE(zv::posix::WaitForDevice(dir / "dangling", 300ms));
    EXPECT_GE(Clock::now() - start, 300ms);

    const zv::FileDescriptor abort(::eventfd(0, EFD_CLOEXEC));
    std::thread stop([&] {
        std::this_thread::sleep_for(100ms);
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(abort.Get(), &one, sizeof one), 8);
    });
    start = Clock::now();
    EXPECT_FALSE(zv::posix::WaitForDevice(dir / "ttyUSB0", kLong, abort.Get()));
    EXPECT_LT(Clock::now() - start, kSoon);
    stop.join();

    Touch(dir / "there");  // already there: no wait at all
    EXPECT_TRUE(zv::posix::WaitForDevice(dir / "there", 0ms));
}

}  // namespace
