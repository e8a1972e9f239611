// The lines of "@binget", "@binput", "@speed" and "@SSN" taken apart, and the production
// record line composed from "@SSN"'s parts. The first input byte gives the link's speed
// item for "@speed" (-1 to 14) and the record's time, the rest is the line, given to
// every parser. Only zv::Error escapes, with the failure the line calls for; what is
// taken is what the line's fixed positions hold; and the record is one line whatever the
// texts hold.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "Check.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "engine/SpecialLines.h"

namespace {

// The failure of `f`, "" when it returned.
template <typename F>
std::string Failure(F&& f) {
    try {
        f();
    } catch (const zv::Error& e) {
        return e.what();
    }
    return "";
}

// Six hex digits, or -1.
std::int32_t Hex6(const std::string& field) {
    std::int32_t v = 0;
    for (const char c : field) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

std::string ConversionError(const std::string& field) { return Raised(zv::msg::NotValidInteger("0x" + field)); }

void BinGet(const std::string& line) {
    zv::BinGetArgs args;
    const std::string what = Failure([&] { args = zv::ParseBinGetLine(line); });
    if (line.size() < 21 || line[13] != ',' || line[20] != '>') {
        ZV_FUZZ_CHECK(what == zv::msg::ChybaSyntaxe);
        return;
    }
    const std::string address = line.substr(7, 6), count = line.substr(14, 6);
    if (Hex6(count) < 0) {
        ZV_FUZZ_CHECK(what == ConversionError(count));  // the count is converted first
    } else if (Hex6(address) < 0) {
        ZV_FUZZ_CHECK(what == ConversionError(address));
    } else {
        ZV_FUZZ_CHECK(what.empty());
        ZV_FUZZ_CHECK(args.address == Hex6(address) && args.count == Hex6(count));
        ZV_FUZZ_CHECK(args.file == line.substr(21, 500));
    }
}

void BinPut(const std::string& line) {
    zv::BinPutArgs args;
    const std::string what = Failure([&] { args = zv::ParseBinPutLine(line); });
    if (line.size() < 14 || line[13] != '<') {
        ZV_FUZZ_CHECK(what == zv::msg::ChybaSyntaxe);
        return;
    }
    const std::string address = line.substr(7, 6);
    if (Hex6(address) < 0) {
        ZV_FUZZ_CHECK(what == ConversionError(address));
    } else {
        ZV_FUZZ_CHECK(what.empty());
        ZV_FUZZ_CHECK(args.address == Hex6(address) && args.file == line.substr(14, 500));
    }
}

void Speed(const std::string& line, int from) {
    const zv::SpeedChoice* choice = nullptr;
    const std::string what = Failure([&] { choice = &zv::ParseSpeedLine(line, from); });
    const bool startOk = from == 7 || (from >= 9 && from <= 13);
    const std::string keys = "12345n";
    if (line.size() != 7) {
        ZV_FUZZ_CHECK(what == zv::msg::ChybnyPrikazSpeed);
    } else if (!startOk) {
        ZV_FUZZ_CHECK(what == zv::msg::NevhodnaVychoziRychlost);
    } else if (keys.find(line[6]) == std::string::npos) {
        ZV_FUZZ_CHECK(what == zv::msg::ChybneUrceniRychlosti);
    } else {
        ZV_FUZZ_CHECK(what.empty() && choice->key == line[6]);
        const std::size_t k = keys.find(line[6]);
        // 384000, 192000, 128000, 96000, 76800 and 38400 Bd: items 13 to 9, and 7.
        ZV_FUZZ_CHECK(choice->index == (k < 5 ? 13 - static_cast<int>(k) : 7));
        ZV_FUZZ_CHECK(choice->code == (k < 5 ? k + 1 : 0x0Au));
    }
}

std::string Blanked(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

void SerialNumber(const std::string& line, std::uint8_t timeSeed) {
    zv::SsnArgs ssn;
    const std::string what = Failure([&] { ssn = zv::ParseSsnLine(line); });
    if (line.size() < 12) {
        ZV_FUZZ_CHECK(what == zv::msg::ChybnyPrikazSsn);
        return;
    }
    ZV_FUZZ_CHECK(what.empty());
    ZV_FUZZ_CHECK(ssn.serial == line.substr(4, 8));
    const std::string text = line.size() > 13 ? line.substr(13, 300) : "";
    const bool two = text.find(';') != std::string::npos;
    ZV_FUZZ_CHECK(ssn.first.find(';') == std::string::npos);
    ZV_FUZZ_CHECK(ssn.first + (two ? ";" + ssn.second : "") == text);
    ZV_FUZZ_CHECK(two || ssn.second.empty());

    std::tm t{};
    t.tm_year = 100 + timeSeed;
    t.tm_mon = timeSeed % 12;
    t.tm_mday = 1 + timeSeed % 28;
    t.tm_hour = timeSeed % 24;
    t.tm_min = timeSeed % 60;
    const std::string record = zv::ComposeRecordLine(ssn, t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d,%02d:%02d", 2000 + timeSeed, 1 + timeSeed % 12,
                  1 + timeSeed % 28, timeSeed % 24, timeSeed % 60);
    ZV_FUZZ_CHECK(record == "\"\",\"\",\"" + Blanked(ssn.first) + "\",\"" + Blanked(ssn.serial) + "\",\"\",\"" +
                                Blanked(ssn.second) + "\",\"" + stamp + "\"\r\n");
    // One line: the only control bytes are its end.
    for (std::size_t i = 0; i + 2 < record.size(); ++i) {
        const auto b = static_cast<unsigned char>(record[i]);
        ZV_FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    BinGet(line);
    BinPut(line);
    Speed(line, data[0] % 16 - 1);
    SerialNumber(line, data[0]);
    return 0;
}
