#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

// The account that owns the other end of a loopback TCP connection the daemon accepted: the
// client's socket, named by its exact ends (its local end is the connection's remote address and
// port, its remote end the daemon's), asked of the kernel's socket diagnostics for that one
// socket. Only an established socket that still belongs to a process counts: a closed one
// (time-wait, or orphaned while it closes) is listed as root's, which it is not. None when no such
// socket exists (the client hung up before the daemon asked) or an address is not a numeric IPv4
// or IPv6 one. Where the kernel has no socket diagnostics, its socket tables (/proc/net/tcp and
// tcp6) are read under the same rules.
std::optional<uid_t> connecting_account(std::string_view remote_addr, int remote_port,
                                        std::string_view local_addr, int local_port);

// One row of a socket table as the kernel writes it ("0100007F:1F90 ... uid"), for tests and the
// lookup above: the local and remote ends as IPv6 bytes (IPv4 mapped) with their ports, the TCP
// state and the socket's inode (0 for one no process holds).
struct SocketTableRow {
    unsigned char local[16] = {};
    int local_port = -1;
    unsigned char remote[16] = {};
    int remote_port = -1;
    int state = -1;
    uid_t uid = 0;
    std::uint64_t inode = 0;
};
std::optional<SocketTableRow> parse_socket_table_row(std::string_view line);

// `connecting_account` over the text of one socket table (its column names first), as read where
// the kernel has no socket diagnostics.
std::optional<uid_t> connecting_account_in_table(std::string_view table,
                                                 std::string_view remote_addr, int remote_port,
                                                 std::string_view local_addr, int local_port);

}  // namespace kel
