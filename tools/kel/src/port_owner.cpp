#include "port_owner.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListenState = "0A";

// Inodes of this account's listening sockets on `port` in one socket table (/proc/net/tcp, tcp6).
void gather_listener_inodes(const fs::path& table, uint16_t port, std::set<std::string>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        auto colon = local.rfind(':');
        if (colon == std::string::npos || state != kListenState) continue;
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        if (std::strtoul(uid.c_str(), nullptr, 10) != getuid() || inode == "0") continue;
        inodes.insert(inode);
    }
}

bool owned_by_this_account(const fs::path& process) {
    std::ifstream in(process / "status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0;
        return static_cast<bool>(fields >> real) && real == getuid();
    }
    return false;
}

}  // namespace

std::optional<pid_t> own_listener_pid(uint16_t port) {
    std::set<std::string> inodes;
    gather_listener_inodes("/proc/net/tcp", port, inodes);
    gather_listener_inodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) return std::nullopt;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!owned_by_this_account(process.path())) continue;
        std::error_code fd_ec;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fd.path(), link_ec).string();
            if (link_ec || !target.starts_with("socket:[") || !target.ends_with(']')) continue;
            if (inodes.contains(target.substr(8, target.size() - 9))) return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}

}  // namespace kel
