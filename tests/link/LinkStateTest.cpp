// What the port tells the front ends of the link: open, failed to open (also for what is
// no terminal, refused unopened), and closed once its device went away under it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/Cp1250.h"
#include "common/Error.h"
#include "link/Tsigs.h"
#include "tests/support/PtyStation.h"
#include "tests/support/TempDir.h"

namespace {

TEST(LinkState, FailedOpenNamesThePortAndWhy) {
    zv::test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // nobody at its other end
    const struct {
        std::string name;
        int reason;
    } cases[] = {
        {dir / "missing", ENOENT}, {dir / "měřák", ENOENT},  // named in the message's CP1250, not as UTF-8 bytes
        {dir / "folder", ENOTTY},  {dir.Write("file", "I000000\r"), ENOTTY},
        {dir / "fifo", ENOTTY},
    };
    Tsiocom port;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            port.Open(c.name, 38400, 0, 290, false);
            ADD_FAILURE() << "opened";
        } catch (const zv::Error& e) {
            EXPECT_EQ(zv::Cp1250ToUtf8(e.what()), "Port " + c.name + " nelze vybrat.");
        }
        EXPECT_EQ(port.LastOpenError(), c.reason);
        const Tsiocom::State s = port.LinkState();
        EXPECT_FALSE(s.open);
        EXPECT_TRUE(s.failed);
        EXPECT_FALSE(s.vanished);
        EXPECT_EQ(s.name, c.name);
    }
}

TEST(LinkState, ClosedWhenTheStationSideWentAway) {
    zv::test::PtyStation pty;
    Tsiocom port;
    port.Open(pty.Path(), 19200, 0, 290, false);
    Tsiocom::State s = port.LinkState();
    EXPECT_TRUE(s.open);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.name, pty.Path());
    EXPECT_EQ(s.speed, 19200);
    EXPECT_FALSE(port.CloseIfGone());  // still there
    EXPECT_TRUE(port.IsOpen());

    pty.station().Vanish();
    EXPECT_TRUE(port.CloseIfGone());
    EXPECT_FALSE(port.IsOpen());
    s = port.LinkState();
    EXPECT_FALSE(s.open);
    EXPECT_TRUE(s.vanished);
    EXPECT_FALSE(port.CloseIfGone());  // once

    port.Close();  // a plain close forgets why
    EXPECT_FALSE(port.LinkState().vanished);
}

}  // namespace
