/*
 * Finds the process of the current account that listens on a TCP port by joining two views of
 * /proc. The kernel's socket tables turn the port into socket inodes, and the descriptor links of
 * each candidate process show which inodes it holds. Nothing is cached or locked, so every call
 * reads the tables anew and the answer can be out of date as soon as it is returned.
 */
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

// The tables write the socket state in hex: 0A is 10, TCP_LISTEN.
constexpr std::string_view kListenState = "0A";

void gather_listeners(const fs::path& table, uint16_t port, std::vector<ListenerRow>& rows) {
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
        // The port is hex as well: "0100007F:1F90" gives 0x1F90, which is 8080.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        rows.push_back({local.substr(0, colon), static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10)), inode});
    }
}

bool owned_by_this_account(const fs::path& process) {
    std::ifstream in(process / "status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0;
        // The line lists the real, effective, saved and filesystem ids in that order, so the first
        // number is the real one.
        return static_cast<bool>(fields >> real) && real == getuid();
    }
    return false;
}

}  // namespace

std::vector<ListenerRow> listeners_on(uint16_t port) {
    std::vector<ListenerRow> rows;
    gather_listeners("/proc/net/tcp", port, rows);
    gather_listeners("/proc/net/tcp6", port, rows);
    return rows;
}

std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    // A process that has exited, or whose descriptors may not be listed, yields an empty set here
    // instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(entry.path(), link_ec).string();
        if (link_ec || !target.starts_with("socket:[") || !target.ends_with(']')) continue;
        // "socket:[" takes 8 characters and "]" one more: "socket:[12345]" is 14 long, so 5
        // characters from position 8 are the inode.
        inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

std::optional<pid_t> own_listener_pid(uint16_t port) {
    std::set<std::string> inodes;
    for (const ListenerRow& row : listeners_on(port))
        if (row.uid == getuid() && row.inode != "0") inodes.insert(row.inode);
    if (inodes.empty()) return std::nullopt;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        // Process directories have all-digit names; skipping the others, such as "self", also
        // keeps std::stol from throwing on them.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!owned_by_this_account(process.path())) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        for (const std::string& inode : socket_inodes(pid))
            if (inodes.contains(inode)) return pid;
    }
    return std::nullopt;
}

}  // namespace kel
