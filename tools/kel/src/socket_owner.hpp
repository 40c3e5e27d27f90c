#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kel {

// The account that owns the other end of a loopback TCP connection the daemon accepted, read from
// the kernel's socket table (/proc/net/tcp and tcp6): the entry whose local end is the
// connection's remote address and port and whose remote end is the daemon's. None when no entry
// matches (the connection is gone, or the address is not a numeric IPv4 or IPv6 one).
std::optional<uid_t> connecting_account(std::string_view remote_addr, int remote_port,
                                        std::string_view local_addr, int local_port);

// One row of a socket table as the kernel writes it ("0100007F:1F90 ... uid"), for tests and the
// lookup above: the local and remote ends as IPv6 bytes (IPv4 mapped) with their ports.
struct SocketTableRow {
    unsigned char local[16] = {};
    int local_port = -1;
    unsigned char remote[16] = {};
    int remote_port = -1;
    uid_t uid = 0;
};
std::optional<SocketTableRow> parse_socket_table_row(std::string_view line);

}  // namespace kel
