#pragma once

// Which account holds a loopback socket, from the kernel: the listeners on a port, and the socket
// at the other end of a connection this process made. Any local account can listen on a loopback
// port, so the daemon client sends nothing that needs the daemon (a session, a cookie, a proof,
// the page data it asks for) before it knows who answers, and it asks about the very connection
// it sends over, so a listener that took the port after a check cannot slip in after it.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auth {

// The owners (uid column) of the listening sockets in one kernel socket table (/proc/net/tcp or
// /proc/net/tcp6) that a connection to loopback `port` could reach: bound to a loopback or the
// wildcard address.
std::vector<uid_t> loopback_listener_uids(std::string_view table, std::uint16_t port);

// The owners of the sockets listening on loopback `port` (bound to a loopback or the wildcard
// address), asked of the kernel's socket diagnostics, which list only listening sockets, where the
// tables list every connection of the machine and take tens of milliseconds to read on a busy one;
// the tables when that cannot be asked; none when neither answers.
std::optional<std::vector<uid_t>> loopback_listener_owners(std::uint16_t port);

// The account of the socket at the other end of `fd`, a TCP connection this process made to a
// loopback address; none when the kernel cannot say.
std::optional<uid_t> connection_peer_owner(int fd);

// The accounts trusted to answer on a port besides this process's own: one whose daemon proved the
// home's access key in this run. Kept for the life of the process. Where the kernel cannot name a
// socket's owner (a system without a readable socket table), the proof alone decides: an unnamed
// owner is trusted on a port once a daemon there proved the key.
void trust_listener_account(std::uint16_t port, std::optional<uid_t> owner);
bool listener_account_trusted(std::uint16_t port, std::optional<uid_t> owner);

// Whether a request that needs the daemon may go to loopback `port` by a path that cannot ask about
// its own connection (the web engine's): a socket listens there, and every one is this account's
// or a trusted one's.
bool port_listeners_trusted(std::uint16_t port);

// Whether the connection `fd` to loopback `port` may carry a request that needs the daemon: the
// socket at its other end is this account's, or a trusted one's. Else why not, naming the port.
std::expected<void, std::string> check_connection_listener(int fd, std::uint16_t port);

}  // namespace auth
