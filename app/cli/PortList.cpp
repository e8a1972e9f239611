/*
 * Builds each --list-ports line from a port's fields, so no field is empty or splits the
 * tab-separated columns.
 */
#include "app/cli/PortList.h"

namespace zv::cli {

namespace {

// An empty field becomes "-"; control bytes and DEL become blanks, so a tab or line feed in a name
// never breaks a column.
std::string Field(std::string text) {
    if (text.empty()) return "-";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace

std::string PortListLine(const zv::PortInfo& port) {
    const std::string ids =
        port.vendorId.empty() && port.productId.empty() ? std::string() : port.vendorId + ":" + port.productId;
    return Field(port.name) + "\t" + Field(port.device) + "\t" + Field(ids) + "\t" + Field(port.Description());
}

}  // namespace zv::cli
