/*
 * Takes apart the fixed-column script lines of "@binget", "@binput", "@speed" and "@SSN", checking
 * only lengths and separator columns before converting fields with HexField. Also composes the
 * "@SSN" record line and decodes a read reply into bytes. Nothing here touches a file or the link,
 * and every failure is a thrown Error.
 */
#include "engine/SpecialLines.h"

#include <cstdio>

#include "common/Error.h"
#include "common/Messages.h"
#include "common/TextToInt.h"

namespace zv {

namespace {

constexpr std::size_t kMaxFileName = 500;
constexpr std::size_t kMaxRecordText = 300;

// Each row maps the script character to the link's speed item and the code the station takes.
// ParseSpeedLine returns a reference into this table, which lasts for the whole program.
constexpr SpeedChoice kSpeedChoices[] = {
    {'1', 13, 0x01},  // 384000
    {'2', 12, 0x02},  // 192000
    {'3', 11, 0x03},  // 128000
    {'4', 10, 0x04},  // 96000
    {'5', 9, 0x05},   // 76800
    {'n', 7, 0x0A},   // 38400
};

// The station switches only from 38400 and from 76800 upwards.
bool SpeedSwitchAllowedFrom(int index) { return index == 7 || (index >= 9 && index <= 13); }

// A field of the record line: the bytes that would end or break the line become blanks.
void AppendField(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x20 || b == 0x7F ? ' ' : c;
    }
}

}  // namespace

BinGetArgs ParseBinGetLine(std::string_view line) {
    // "@binget" fills columns 0-6, so the address is in columns 7-12, the comma in 13, the count
    // in 14-19 and ">" in 20. The file name starts at 21 and may be empty.
    if (line.size() < 21 || line[13] != ',' || line[20] != '>') throw Error(msg::ChybaSyntaxe);
    BinGetArgs args;
    args.file = line.substr(21, kMaxFileName);
    args.count = HexField(line.substr(14, 6));
    args.address = HexField(line.substr(7, 6));
    return args;
}

BinPutArgs ParseBinPutLine(std::string_view line) {
    if (line.size() < 14 || line[13] != '<') throw Error(msg::ChybaSyntaxe);
    BinPutArgs args;
    args.address = HexField(line.substr(7, 6));
    args.file = line.substr(14, kMaxFileName);
    return args;
}

const SpeedChoice& ParseSpeedLine(std::string_view line, int from) {
    if (line.size() != 7) throw Error(msg::ChybnyPrikazSpeed);
    if (!SpeedSwitchAllowedFrom(from)) throw Error(msg::NevhodnaVychoziRychlost);
    for (const SpeedChoice& c : kSpeedChoices)
        if (c.key == line[6]) return c;
    throw Error(msg::ChybneUrceniRychlosti);
}

SsnArgs ParseSsnLine(std::string_view line) {
    if (line.size() < 12) throw Error(msg::ChybnyPrikazSsn);
    SsnArgs args;
    args.serial = line.substr(4, 8);
    // A line of exactly 12 or 13 characters has no text, so both fields stay empty. Column 12 is
    // skipped whatever it holds.
    const std::string_view text = line.size() > 13 ? line.substr(13, kMaxRecordText) : std::string_view();
    const std::size_t semicolon = text.find(';');
    args.first = text.substr(0, semicolon);
    if (semicolon != std::string_view::npos) args.second = text.substr(semicolon + 1);
    return args;
}

std::string ComposeRecordLine(const SsnArgs& ssn, const std::tm& time) {
    char stamp[64];
    // Year and month are widened to long long so that adding 1900 or 1 cannot overflow an int.
    std::snprintf(stamp, sizeof stamp, "%04lld/%02lld/%02d,%02d:%02d", time.tm_year + 1900LL, time.tm_mon + 1LL,
                  time.tm_mday, time.tm_hour, time.tm_min);
    std::string line = "\"\",\"\",\"";
    AppendField(line, ssn.first);
    line += "\",\"";
    AppendField(line, ssn.serial);
    line += "\",\"\",\"";
    AppendField(line, ssn.second);
    line += "\",\"";
    AppendField(line, stamp);
    line += "\"\r\n";
    return line;
}

void DecodeReadReply(std::string_view reply, int piece, std::uint8_t* bytes) {
    if (reply.empty() || reply[0] != '=') throw Error(msg::UnexpectedResponse + std::string(reply));
    // A reply with fewer bytes than asked for would shift the rest of the dump, so it
    // fails.
    int k = 0;
    for (; k < piece; ++k) {
        // Byte k sits at 1+2k. For piece 2, "=1A2B\r" yields 0x1A and 0x2B, while "=1A\r" stops at
        // the carriage return with k=1 and fails.
        const std::size_t p = 1 + 2 * static_cast<std::size_t>(k);
        if (p >= reply.size() || static_cast<unsigned char>(reply[p]) < '0') break;
        if (p + 1 == reply.size()) break;  // a lone digit at the very end is no byte
        bytes[k] = static_cast<std::uint8_t>(HexField(reply.substr(p, 2)));
    }
    if (k < piece) throw Error(msg::UnexpectedResponse + std::string(reply));
}

}  // namespace zv
