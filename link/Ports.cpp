/*
 * Builds the list of selectable ports: first COM1..COM9 aliases taken from environment variables,
 * then every port that discovery found.
 */
#include "link/Ports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

std::vector<zv::posix::PortInfo> ListPorts(const std::string& sysRoot, const std::string& devRoot) {
    namespace fs = std::filesystem;
    const std::vector<zv::posix::PortInfo> found = zv::posix::DiscoverPorts(sysRoot, devRoot);
    // Resolves links, so an alias and a discovered device can be matched through their final node;
    // failure gives an empty path.
    const auto node = [](const std::string& path) {
        std::error_code ec;
        fs::path c = fs::canonical(path, ec);
        return ec ? fs::path() : c;
    };

    std::vector<zv::posix::PortInfo> ports;
    for (char n = '1'; n <= '9'; ++n) {
        const char* device = std::getenv((std::string("ZAVLO384_COM") + n).c_str());
        if (device == nullptr || *device == '\0') continue;
        const fs::path reached = node(device);
        if (reached.empty()) continue;  // names nothing
        const auto same = std::find_if(found.begin(), found.end(),
                                       [&](const zv::posix::PortInfo& p) { return node(p.device) == reached; });
        zv::posix::PortInfo port;
        if (same != found.end()) {
            // A match copies discovery's details; otherwise only an existing character device is
            // listed.
            port = *same;
        } else {
            struct stat st {};
            if (::stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) continue;  // no device
        }
        // The name and path as configured override whatever was copied.
        port.name = std::string("COM") + n;
        port.device = device;
        ports.push_back(std::move(port));
    }
    ports.insert(ports.end(), found.begin(), found.end());
    return ports;
}
