#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kel {

// A listening TCP socket in the kernel's socket tables (/proc/net/tcp and tcp6): its local address
// as the table writes it (hex, without the port), its owner and its inode.
struct ListenerRow {
    std::string address;
    uid_t uid = 0;
    std::string inode;
};

// The listening sockets on `port`, of every account and address, from both tables.
std::vector<ListenerRow> listeners_on(uint16_t port);

// The inodes of the sockets process `pid` holds open, from its descriptors' links ("socket:[N]").
std::set<std::string> socket_inodes(pid_t pid);

// The process of this account that holds a listening TCP socket on `port` (IPv4 or IPv6, any local
// address), found through the kernel's socket tables: the socket's inode, then the process whose
// descriptors include it. Sockets and processes of other accounts are never answered.
std::optional<pid_t> own_listener_pid(uint16_t port);

}  // namespace kel
