#include "app/cli/TraceFile.h"

namespace zv::cli {

TraceFile::TraceFile(const std::string& path) : FChannel(OutputChannel::Append(path)) {}

TraceFile::~TraceFile() { Flush(); }

// On the worker's thread, in the middle of an exchange: one write, no sync.
void TraceFile::Emit(std::string_view lines) {
    if (FFailed.load(std::memory_order_relaxed)) return;
    if (!FChannel.Write(lines)) FFailed.store(true, std::memory_order_release);
}

}  // namespace zv::cli
