#pragma once
// The wire trace of the batch front end (--trace): the link's trace lines appended to a
// file, whole lines with one write(2), so that a line is never left half-written and
// processes that append to the same file never mix within a line.
#include <atomic>
#include <string>
#include <string_view>

#include "app/cli/Output.h"
#include "link/Trace.h"

namespace zv::cli {

class TraceFile final : public zv::link::TraceLines {
public:
    // `path` opened for appending, created when missing; raises zv::Error (CP1250) when it
    // cannot be. The trace's times count from here.
    explicit TraceFile(const std::string& path);
    ~TraceFile() override;  // writes the line that still waits for its verdict

    // A write failed; nothing more is written. Any thread may ask.
    bool Failed() const { return FFailed.load(std::memory_order_acquire); }
    // The file's channel, to tell its failure once Failed() says there is one.
    OutputChannel& Channel() { return FChannel; }

private:
    void Emit(std::string_view lines) override;

    OutputChannel FChannel;
    std::atomic<bool> FFailed{false};
};

}  // namespace zv::cli
