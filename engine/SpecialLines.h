#pragma once
// The pure parts of the special commands, no I/O: their script lines taken apart, the
// reply to a read command of "@binget" decoded, and the production record line of "@SSN"
// composed. Each raises zv::Error with the line's failure.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zv {

// "@binget" AAAAAA "," CCCCCC ">" file: the count is converted before the address.
struct BinGetArgs {
    std::int32_t address = 0;
    std::int32_t count = 0;
    std::string file;  // at most 500 characters
};
BinGetArgs ParseBinGetLine(std::string_view line);

// "@binput" AAAAAA "<" file.
struct BinPutArgs {
    std::int32_t address = 0;
    std::string file;  // at most 500 characters
};
BinPutArgs ParseBinPutLine(std::string_view line);

// "@speed" and one character. `from` is the link's speed item (-1: none); checked in the
// order line length, start speed, character.
struct SpeedChoice {
    char key;
    int index;      // the new item in the link's speed list
    unsigned code;  // what the station takes for it
};
const SpeedChoice& ParseSpeedLine(std::string_view line, int from);

// "@SSN", 8 characters of serial number, one separator, then the record text (at most
// 300 characters): the first text, and after the first ";" the second one.
struct SsnArgs {
    std::string serial;
    std::string first;
    std::string second;
};
SsnArgs ParseSsnLine(std::string_view line);

// The record line for "rexa01.prn": seven quoted fields and CR LF. The control bytes
// 0x00-0x1F and 0x7F of the texts and the serial number are written as blanks, so that
// one "@SSN" writes exactly one line; quotes stay as they are.
std::string ComposeRecordLine(const SsnArgs& ssn, const std::tm& time);

// The `piece` bytes (at most 64) that a read command's reply carries: "=" and two hex
// digits a byte, ending at the first character below "0" (the reply's carriage return).
// A reply with fewer bytes fails with "Unexpected response:" and the reply, a pair that
// is not hexadecimal with the conversion error; bytes beyond the piece are not taken.
void DecodeReadReply(std::string_view reply, int piece, std::uint8_t* bytes);

}  // namespace zv
