#pragma once
// A pseudo-terminal pair for tests that play the far end of a serial line themselves,
// and what such tests need with it: reads and writes with time-outs, and environment
// variables set for as long as a test needs them.
//
//   PtyPair    the pair: the host opens SlavePath(), the test reads and writes Master()
//   ReadFd     bytes from a descriptor until enough came or the line went quiet
//   WriteFd    all of a buffer to a descriptor, across short and refused writes
//   ScopedEnv  sets an environment variable and restores it on destruction
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"

namespace zv::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// Reads up to n bytes from fd, giving up when timeout passes without a new byte.
Bytes ReadFd(int fd, std::size_t n, std::chrono::milliseconds timeout);

// Writes every byte, waiting while a non-blocking fd is full; fails the test on an error.
void WriteFd(int fd, const Bytes& bytes);

class PtyPair {
public:
    // Raw: as a serial line is, so that no byte is echoed, held back or changed. AsCreated:
    // the cooked terminal the kernel makes, for tests of what the port does to it.
    enum class SlaveMode { Raw, AsCreated };

    // Raises std::runtime_error when no pair can be had. The master does not block.
    explicit PtyPair(SlaveMode mode = SlaveMode::Raw);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return FMaster.Get(); }
    // The slave, held open for the pair's life: the master sees a hang-up whenever no
    // slave is open, and the test can look at the slave's settings and input queue here.
    int Slave() const { return FSlave.Get(); }
    const std::string& SlavePath() const { return FSlavePath; }
    // Points the variable (ZAVLO384_COMn) at SlavePath() until this object goes.
    void Export(const std::string& variable = "ZAVLO384_COM1");

    void WriteMaster(const Bytes& bytes) const { WriteFd(Master(), bytes); }
    // Up to n bytes from the master; returns early with what came when timeout passes
    // without a new byte.
    Bytes ReadMaster(std::size_t n, std::chrono::milliseconds timeout = 1000ms) const;
    // True when nothing comes from the host within `timeout`.
    bool MasterQuiet(std::chrono::milliseconds timeout) const;
    // Waits up to `timeout` for input at the slave, then whether exactly n bytes wait there.
    bool SlaveQueued(std::size_t n, std::chrono::milliseconds timeout = 2000ms) const;
    // Closes the master, as when the adapter is pulled.
    void CloseMaster() { FMaster.Reset(); }

private:
    FileDescriptor FMaster;
    FileDescriptor FSlave;
    std::string FSlavePath;
    std::vector<std::unique_ptr<ScopedEnv>> FEnv;
};

}  // namespace zv::test
