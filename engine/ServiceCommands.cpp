// "@speed", "@SRTC" and "@SSN": the service commands that need more than one fixed
// monitor command.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "common/SystemFile.h"
#include "engine/Prikazy.h"
#include "engine/SpecialLines.h"

namespace {

constexpr char kRecordFile[] = "rexa01.prn";
constexpr char kCallOk[] = ">00000000";
// A production line runs one process per board, and each holds the record file for the
// few milliseconds of its append: "@SSN" waits for it rather than fail a board; a stop
// request ends the wait at once.
constexpr std::chrono::milliseconds kRecordLockWait{3000};

// The whole line at the end of the file, on the disc, or nothing of it: a write that fails
// or stops short (a full disc), or a flush that fails, cuts the file back to its size
// before, under the lock that keeps every other holder out meanwhile.
bool AppendWhole(zv::sys::File& file, const std::string& line) {
    const std::int64_t before = file.Size();
    if (before < 0) return false;
    if (file.Write(line.data(), line.size()) && file.Sync()) return true;
    // Where the cut fails too there is nothing better left to do than to say so.
    [[maybe_unused]] const bool cut = file.Truncate(before);
    return false;
}

}  // namespace

void TPrikaz::Speed(std::string_view line) {
    const zv::SpeedChoice& choice = zv::ParseSpeedLine(line, FLink.SpeedIndex());
    // The selection alone leaves the port at the old speed, at which the station still
    // takes the command; only then does the link follow.
    FLink.SelectSpeed(choice.index);
    ExecuteLine("~W00004F<" + zv::Hex(choice.code, 2));
    FLink.ApplySettings();
}

void TPrikaz::Srtc() {
    const std::tm t = zv::LocalNow();
    char command[96];
    std::snprintf(command, sizeof command, "G%04d%02d%02d,%02d%02d%02d%02d:FF0040", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday);
    ExecuteLine(command);
}

void TPrikaz::Ssn(std::string_view line) {
    const zv::SsnArgs ssn = zv::ParseSsnLine(line);

    // The record file is never created: its presence marks a production workplace.
    zv::sys::File record;
    if (!record.Open(kRecordFile, zv::sys::Access::Append, zv::sys::Accept::AnyButFifo))
        throw zv::Error(zv::msg::AccessDenied);
    if (!record.Lock(kRecordLockWait, &FStop.Cancel()))
        throw zv::Error(record.Error() == ECANCELED ? zv::msg::Zastaven : zv::msg::AccessDenied);

    // The controller gets the 8 characters as they stand: as hex digits they cannot break
    // the command, whatever they are.
    std::string write = "W700000<";
    zv::AppendHex(write, ssn.serial.data(), ssn.serial.size());
    ExecuteLine(write);
    ExecuteLine("G00700000,00000008,00FFFE17:FF0014");
    if (FResponse.compare(0, sizeof kCallOk - 1, kCallOk) != 0) throw zv::Error(zv::msg::NegativeResponse);
    FSerialNumber = ssn.serial;  // the controller has taken it

    const std::string entry = zv::ComposeRecordLine(ssn, zv::LocalNow());
    if (!AppendWhole(record, entry)) throw zv::Error(zv::msg::NelzeZapsatRekord);
}
