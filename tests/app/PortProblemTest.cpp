// Why a port would not open, told from the errno of the failed step of Open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/PortProblem.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "link/Tsigs.h"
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
    for (int error : {EACCES, EPERM}) {
        const std::string shown = Shown(dev, error);
        EXPECT_TRUE(shown.starts_with("K zařízení /dev/ttyUSB0 nemáte přístup;")) << shown;
    }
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
