#pragma once
// The wire trace read back, from its documented line form and nothing of the code that
// writes it: "+0.001234 > 68 0B ... 16 |h..h...| reason".
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace zv::test {

struct TraceEvent {
    double seconds = 0;  // since the trace began
    char direction = 0;  // '>' written, '<' read
    std::vector<std::uint8_t> bytes;
    std::string reason;  // empty when there is none
};

// One line without its line feed; none when it is not of the form, or when the
// characters between the bars are not the bytes ("." for each one not printable ASCII).
inline std::optional<TraceEvent> ParseTraceLine(const std::string& line) {
    static const std::regex form(R"(\+(\d+)\.(\d{6}) ([<>]) ((?:[0-9A-F]{2} )*)\|(.*)\|(?: ([a-z-]+))?)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return std::nullopt;
    TraceEvent event;
    event.seconds = std::stod(m[1].str() + "." + m[2].str());
    event.direction = m[3].str()[0];
    const std::string hex = m[4];
    for (std::size_t i = 0; i + 3 <= hex.size(); i += 3)
        event.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    std::string chars;
    for (const std::uint8_t b : event.bytes) chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    if (chars != m[5].str()) return std::nullopt;
    event.reason = m[6];
    return event;
}

}  // namespace zv::test
