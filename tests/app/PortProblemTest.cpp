// Why a port would not open, told from the errno of the failed step of Open.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/PortProblem.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "link/Tsigs.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace {

std::string Shown(const std::string& device, int error) {
    return zv::Cp1250ToUtf8(zv::app::PortProblem(device, error));
}

TEST(PortProblem, MapsTheReasonToItsMessage) {
    const std::string dev = "/dev/ttyUSB0";
    const std::string missing = "Zařízení /dev/ttyUSB0 neexistuje.";
    const std::string held = "Zařízení /dev/ttyUSB0 používá jiný program.";
    const std::string noPort = "Zařízení /dev/ttyUSB0 není sériový port.";
    const struct {
        int error;
        std::string shown;
    } cases[] = {
        {0, ""},  // a value of the settings was wrong: the port's message is all
        {ENOENT, missing},
        {ENOTDIR, missing},
        {ENODEV, missing},
        {ENXIO, missing},
        {EIO, missing},
        {EBUSY, held},
        {EWOULDBLOCK, held},
        {ENOTTY, noPort},
        {EINVAL, noPort},
        {EROFS, dev + ": " + std::strerror(EROFS)},
    };
    for (const auto& c : cases) EXPECT_EQ(Shown(dev, c.error), c.shown) << "errno " << c.error;
}

// The group to join is the one that owns the device and may use it; where none may
// (root's group, or no rights for the group) the user is told who may, and how to allow it.
TEST(PortProblem, NoAccessNamesTheGroupThatOwnsTheDevice) {
    zv::test::TempDir dir;
    const std::string dev = dir.Write("ttyUSB0", "");
    const auto name = [](gid_t gid) {
        const group* g = ::getgrgid(gid);
        return g ? std::string(g->gr_name) : std::to_string(gid);
    };
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const gid_t users = ::getegid() != 0 ? ::getegid() : 20;  // root may give it any group
    ASSERT_EQ(::chown(dev.c_str(), static_cast<uid_t>(-1), users), 0);

    ASSERT_EQ(::chmod(dev.c_str(), 0660), 0);
    EXPECT_EQ(Shown(dev, EACCES), "K zařízení " + dev + " nemáte přístup; přidejte uživatele do skupiny " +
                                      name(users) + " (sudo usermod -aG " + name(users) +
                                      " $USER) a přihlaste se znovu.");
    ASSERT_EQ(::chmod(dev.c_str(), 0600), 0);
    EXPECT_EQ(Shown(dev, EPERM), "K zařízení " + dev + " má přístup jen " + me->pw_name + " (skupina " + name(users) +
                                     "); povolte ho pravidlem udev, např. GROUP=\"dialout\", MODE=\"0660\".");
    if (::geteuid() == 0) {  // a root-owned device: no "dialout" to join where the group is root
        ASSERT_EQ(::chown(dev.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(dev.c_str(), 0660), 0);
        EXPECT_TRUE(Shown(dev, EACCES).starts_with("K zařízení " + dev + " má přístup jen root (skupina " + name(0)))
            << Shown(dev, EACCES);
    }
    EXPECT_EQ(Shown(dir / "missing", EACCES), "K zařízení " + (dir / "missing") + " nemáte přístup.");
}

// Held by another program that took no lock at all: found by its open descriptor.
TEST(PortProblem, NamesTheProgramThatHoldsTheDevice) {
    zv::test::PtyPair pty;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(done[1]);
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    const std::string shown = Shown(pty.SlavePath(), EBUSY);
    EXPECT_TRUE(shown.starts_with("Zařízení " + pty.SlavePath() + " používá jiný program: ")) << shown;
    EXPECT_TRUE(shown.ends_with(" (pid " + std::to_string(holder) + ").")) << shown;
    ::close(done[1]);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);

    // Nobody to be found: the plain message.
    EXPECT_EQ(Shown(pty.SlavePath(), EWOULDBLOCK), "Zařízení " + pty.SlavePath() + " používá jiný program.");
}

// The device's name is in the file system's encoding (UTF-8), not in the messages' CP1250.
TEST(PortProblem, KeepsADeviceNameBeyondAscii) {
    EXPECT_EQ(Shown("/dev/serial/by-id/měřák", ENOENT), "Zařízení /dev/serial/by-id/měřák neexistuje.");
}

// A file that is no terminal opens, then fails to give its line settings.
TEST(PortProblem, RegularFileIsNoSerialPort) {
    zv::test::TempDir dir;
    const std::string file = dir.Write("plain", "text");
    Tsiocom port;
    EXPECT_THROW(port.Open(file, 38400, 0, 290, false), zv::Error);
    EXPECT_EQ(Shown(file, port.LastOpenError()), "Zařízení " + file + " není sériový port.");
}

}  // namespace
