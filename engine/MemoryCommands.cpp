// "@binget" and "@binput": device memory to a file and a file to device memory, in pieces
// of 64 bytes through the monitor's read and write commands.
#include <algorithm>
#include <chrono>
#include <string>

#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "common/SystemFile.h"
#include "engine/Prikazy.h"
#include "engine/SpecialLines.h"

namespace {

constexpr std::int64_t kPiece = 64;
constexpr std::int64_t kAddressSpaceEnd = 0x1000000;

}  // namespace

void TPrikaz::BinGetLine(std::string_view line) {
    const zv::BinGetArgs args = zv::ParseBinGetLine(line);
    BinGet(args.address, args.count, args.file);
}

void TPrikaz::BinPutLine(std::string_view line) {
    const zv::BinPutArgs args = zv::ParseBinPutLine(line);
    BinPut(args.address, args.file);
}

void TPrikaz::BinGet(std::int32_t address, std::int32_t count, const std::string& file) {
    // The file must exist; it is neither created nor truncated until the dump is complete.
    zv::sys::File out;
    if (!out.Open(zv::Cp1250ToUtf8(file), zv::sys::Access::Write, zv::sys::Accept::AnyButFifo) ||
        !out.Lock(std::chrono::milliseconds::zero()))
        throw zv::Error(zv::msg::NelzeZapsatDoSouboru + file);

    const std::int64_t end = static_cast<std::int64_t>(address) + count;
    std::int64_t dumped = 0;
    for (std::int64_t pos = address; pos < end; pos += kPiece) {
        const int piece = static_cast<int>(std::min(kPiece, end - pos));
        ExecuteLine("R" + zv::Hex(static_cast<std::uint64_t>(pos), 6) + "," +
                    zv::Hex(static_cast<std::uint64_t>(piece), 2) + "\n");
        std::uint8_t bytes[kPiece];
        zv::DecodeReadReply(FResponse, piece, bytes);
        if (!out.Write(bytes, static_cast<std::size_t>(piece))) throw zv::Error(zv::msg::NelzeZapsatDoSouboru + file);
        dumped += piece;
    }
    // No byte of an older, longer file may stay behind the dump.
    if (!out.Truncate(dumped)) throw zv::Error(zv::msg::NelzeZapsatDoSouboru + file);
}

void TPrikaz::BinPut(std::int32_t address, const std::string& file) {
    // Only a regular file has a size to check before anything is sent; a device such as
    // /dev/zero would go on for ever.
    zv::sys::File in;
    if (!in.Open(zv::Cp1250ToUtf8(file), zv::sys::Access::Read, zv::sys::Accept::Regular) ||
        !in.Lock(std::chrono::milliseconds::zero()))
        throw zv::Error(zv::msg::NelzeOtevritSoubor + file);
    const std::int64_t size = in.Size();
    if (size < 0) throw zv::Error(zv::msg::NelzeCistZeSouboru + file);
    // A file that does not fit would lose its tail without a word: refuse it whole.
    const std::int64_t end = static_cast<std::int64_t>(address) + size;
    if (end > kAddressSpaceEnd) throw zv::Error(zv::msg::SouborPresahuje);

    // What the file grows by meanwhile is not sent: its size was checked.
    for (std::int64_t pos = address; pos < end; pos += kPiece) {
        std::uint8_t bytes[kPiece];
        const std::int64_t n = in.Read(bytes, static_cast<std::size_t>(std::min(kPiece, end - pos)));
        if (n < 0) throw zv::Error(zv::msg::NelzeCistZeSouboru + file);
        if (n == 0) break;
        std::string command = "W" + zv::Hex(static_cast<std::uint64_t>(pos), 6) + "<";
        zv::AppendHex(command, bytes, static_cast<std::size_t>(n));
        ExecuteLine(command);
    }
}
