// Serial ports from sysfs and /dev. Every read may fail (a device unplugged half-way
// through, an attribute the driver lacks): what cannot be read is left out, never raised.
#include "link/posix/PortDiscovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>

namespace zv::posix {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute without the blanks around it; empty when missing.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
    return line;
}

// ttyS2 before ttyS10: the name's letters, then its trailing number as a number.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
        const std::string number = s.substr(digits);
        return std::make_tuple(s.substr(0, digits), number.size(), number);
    };
    return split(a) < split(b);
}

fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// The node each by-id link reaches; of two links to one node the first by name.
std::map<fs::path, std::string> ByIdLinks(const fs::path& folder) {
    std::vector<fs::path> links;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) links.push_back(it->path());
    std::sort(links.begin(), links.end());
    std::map<fs::path, std::string> nodes;
    for (const fs::path& link : links)
        if (const fs::path node = Canonical(link); !node.empty()) nodes.emplace(node, link.string());
    return nodes;
}

// Whether a UART stands behind a tty of the serial core.
bool HasHardware(const fs::path& classDir, const fs::path& device) {
    const std::string type = Attribute(classDir / "type");
    if (!type.empty()) return type != "0";  // 0: PORT_UNKNOWN, nothing answered the probe
    return device.filename() != "serial8250";
}

// The USB device a port belongs to: the nearest folder above it with an idVendor.
void ReadUsb(const fs::path& device, const fs::path& sysRoot, PortInfo& info) {
    std::error_code ec;
    for (fs::path dir = device; !dir.empty() && dir != sysRoot && dir != dir.root_path(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        info.vendorId = Attribute(dir / "idVendor");
        info.productId = Attribute(dir / "idProduct");
        info.manufacturer = Attribute(dir / "manufacturer");
        info.product = Attribute(dir / "product");
        info.serial = Attribute(dir / "serial");
        return;
    }
}

}  // namespace

std::string PortInfo::Description() const {
    std::string text;
    for (const std::string* part : {&manufacturer, &product, &serial}) {
        if (part->empty()) continue;
        if (!text.empty()) text += ", ";
        text += *part;
    }
    return text;
}

std::vector<PortInfo> DiscoverPorts(const std::string& sysRoot, const std::string& devRoot) {
    const fs::path sys = Canonical(sysRoot);
    const fs::path dev(devRoot);
    const std::map<fs::path, std::string> byId = ByIdLinks(dev / "serial" / "by-id");

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(sys / "class" / "tty", ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);

    std::vector<PortInfo> ports;
    for (const std::string& name : names) {
        const fs::path classDir = sys / "class" / "tty" / name;
        const fs::path device = Canonical(classDir / "device");
        if (device.empty() || !HasHardware(classDir, device)) continue;  // a virtual tty, or an empty UART slot
        const fs::path node = dev / name;
        if (!fs::exists(fs::symlink_status(node, ec))) continue;  // gone again, or not made yet

        PortInfo info;
        info.device = node.string();
        const auto link = byId.find(Canonical(node));
        info.name = link != byId.end() ? link->second : info.device;
        std::error_code noDriver;
        const fs::path driver = fs::read_symlink(device / "driver", noDriver);
        if (!noDriver) info.driver = driver.filename().string();
        ReadUsb(device, sys, info);
        ports.push_back(std::move(info));
    }
    return ports;
}

}  // namespace zv::posix
