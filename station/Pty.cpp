/*
 * Creates a pseudo-terminal pair. It opens and unlocks the master, then opens the slave itself in
 * raw mode, so the pair stays usable until the host opens the slave by its path.
 */
#include "station/Pty.h"

#include <fcntl.h>
#include <termios.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Error.h"

namespace zv::station {

namespace {
std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

Pty::Pty() {
    FMaster.Reset(posix_openpt(O_RDWR | O_NOCTTY));
    if (!FMaster.Valid()) throw Error(Why("posix_openpt"));
    const int master = FMaster.Get();
    if (grantpt(master) != 0) throw Error(Why("grantpt"));
    if (unlockpt(master) != 0) throw Error(Why("unlockpt"));
    char name[128];
    // The host opens this path on its own later.
    if (ptsname_r(master, name, sizeof name) != 0) throw Error(Why("ptsname_r"));
    FPath = name;
    const int flags = fcntl(master, F_GETFL);
    // With the master non-blocking, the station's reads and writes return EAGAIN instead of
    // stalling.
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) throw Error(Why("fcntl"));
    fcntl(master, F_SETFD, FD_CLOEXEC);
    FSlave.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!FSlave.Valid()) throw Error(Why("open slave"));
    // Raw: an echoing or line-editing slave would hand the host's bytes back or hold
    // them until a line end.
    termios t{};
    if (tcgetattr(FSlave.Get(), &t) != 0) throw Error(Why("tcgetattr"));
    // The terminal keeps these settings, not the descriptor, so the host's later open finds the
    // line raw. VMIN 1 with VTIME 0 makes a read wait for at least one byte.
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(FSlave.Get(), TCSANOW, &t) != 0) throw Error(Why("tcsetattr"));
}

}  // namespace zv::station
