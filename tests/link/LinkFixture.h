#pragma once
// A pseudo-terminal pair for the port tests: the port opens the slave through
// $ZAVLO384_COM1, the test plays the far end with raw reads and writes on the master.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/Tsigs.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TsiocomProbe.h"

using Bytes = zv::test::Bytes;

// The slave is left as the kernel made it, so that a test sees what the port does to it.
class Pty : public zv::test::PtyPair {
public:
    Pty() : PtyPair(SlaveMode::AsCreated) { Export(); }

    void Send(const Bytes& b) const { WriteMaster(b); }
    // Up to n bytes that the port sent, waiting at most timeoutMs for each part.
    Bytes Receive(std::size_t n, int timeoutMs = 2000) const {
        return ReadMaster(n, std::chrono::milliseconds(timeoutMs));
    }
    // True when nothing arrives from the port within timeoutMs.
    bool Silent(int timeoutMs) const { return MasterQuiet(std::chrono::milliseconds(timeoutMs)); }

    // The slave's settings as the C library reads them.
    termios SlaveTermios() const {
        termios t{};
        tcgetattr(Slave(), &t);
        return t;
    }

    // Waits until n bytes sent from the master wait in the slave's input queue.
    bool Queued(int n) const { return SlaveQueued(static_cast<std::size_t>(n)); }
};
