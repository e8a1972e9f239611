#pragma once
// Frames as a station sends them, built here on their own so that the link's framing is
// checked against something it did not make.
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// An SD2 frame around body (DA SA FC data): LE and LEr its length, FCS its sum.
inline Bytes Sd2(const Bytes& body) {
    const auto le = static_cast<std::uint8_t>(body.size());
    Bytes f;
    f.reserve(body.size() + 6);
    for (std::uint8_t b : {std::uint8_t{0x68}, le, le, std::uint8_t{0x68}}) f.push_back(b);
    unsigned sum = 0;
    for (std::uint8_t b : body) {
        f.push_back(b);
        sum += b;
    }
    f.push_back(static_cast<std::uint8_t>(sum));
    f.push_back(0x16);
    return f;
}

// Station 127's reply carrying text to `da`, with the function code and the byte before
// the text as given.
inline Bytes Reply(const std::string& text, std::uint8_t da = 100, std::uint8_t fc = 0x07, std::uint8_t mark = 0xF5) {
    Bytes body{da, 127, fc, mark};
    body.insert(body.end(), text.begin(), text.end());
    return Sd2(body);
}
