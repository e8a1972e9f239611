// The device's owner and group, and the processes that hold it, from /proc.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/DeviceAccess.h"
#include "common/Cp1250.h"
#include "common/Messages.h"

namespace zv::app {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kShownCommand = 80;  // bytes of a holder's command line
constexpr std::size_t kShownHolders = 3;

std::string GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid)) return g->gr_name;
    return std::to_string(gid);
}

std::string UserName(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
    return std::to_string(uid);
}

// A process's command line with blanks between its arguments, cut to a readable length.
std::string CommandLineOf(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.empty()) {  // a kernel thread, or a process that cleared it
        std::ifstream comm(process / "comm");
        std::getline(comm, text);
    }
    for (char& c : text)
        if (c == '\0' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (text.size() > kShownCommand) {
        std::size_t cut = kShownCommand;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        text.resize(cut);
        text += "...";
    }
    return text;
}

// The other processes with the device open, as "command (pid N)": those whose descriptors
// we may look at (our own user's, or all for root).
std::vector<std::string> Holders(const std::string& device) {
    std::error_code ec;
    const fs::path node = fs::canonical(device, ec);
    if (ec) return {};
    const std::string self = std::to_string(::getpid());
    std::vector<std::pair<long, std::string>> found;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) != node) continue;
            found.emplace_back(std::stol(pid), CommandLineOf(proc->path()) + " (pid " + pid + ")");
            break;
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> holders;
    for (const auto& f : found)
        if (holders.size() < kShownHolders) holders.push_back(f.second);
    return holders;
}

}  // namespace

std::string NoAccess(const std::string& device, const std::string& shown) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return msg::ZarizeniNepristupne(shown);
    // Joining a group helps only where the group may read and write; "root" is no group
    // to join.
    const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const std::string group = Utf8ToCp1250(GroupName(st.st_gid));
    if (groupMay && st.st_gid != 0) return msg::ZarizeniBezPristupu(shown, group);
    return msg::ZarizeniJenProVlastnika(shown, Utf8ToCp1250(UserName(st.st_uid)), group);
}

std::string Held(const std::string& device, const std::string& shown) {
    const std::vector<std::string> holders = Holders(device);
    if (holders.empty()) return msg::ZarizeniObsazeno(shown);
    std::string list;
    for (const std::string& h : holders) list += (list.empty() ? "" : ", ") + Utf8ToCp1250(h);
    return msg::ZarizeniObsazenoProgramem(shown, list);
}

}  // namespace zv::app
