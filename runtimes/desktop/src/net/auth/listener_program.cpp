/*
 * Joins the kernel's socket tables with the descriptor links under /proc, using the socket inode
 * as the key. The inodes of both address families are gathered first, so the processes are walked
 * once, and not at all when nothing listens on the port. A process that cannot be read is passed
 * over.
 */
#include "net/auth/listener_program.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

namespace auth {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListening = "0A";

void listening_inodes(const fs::path& table, std::uint16_t port, std::set<std::string>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || state != kListening || inode == "0") continue;
        // The local column is a hexadecimal address and port: "0100007F:1F90" parses from after
        // the last colon as 8080.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        inodes.insert(inode);
    }
}

bool holds_one_of(const fs::path& process, const std::set<std::string>& inodes) {
    // With an error code, an fd directory that cannot be opened gives an empty range, so that
    // process counts as no holder.
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(process / "fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(fd.path(), link_ec).string();
        if (link_ec || !target.starts_with("socket:[") || !target.ends_with(']')) continue;
        // "socket:[12345]" has 14 characters; skipping 8 and keeping 14 - 9 = 5 leaves "12345".
        if (inodes.contains(target.substr(8, target.size() - 9))) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> listener_program_name(std::uint16_t port) {
    std::set<std::string> inodes;
    listening_inodes("/proc/net/tcp", port, inodes);
    listening_inodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) return std::nullopt;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!holds_one_of(process.path(), inodes)) continue;
        std::ifstream comm(process.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

}  // namespace auth
