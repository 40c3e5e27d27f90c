#pragma once

// Who is on the shared port. Any local account can listen on a loopback port first; the program
// trusts the daemon there only when the listening socket is its own account's, or when the daemon
// proves it holds the home's access key.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vop {

// The owners (uid column) of the listening sockets in one kernel socket table (/proc/net/tcp or
// /proc/net/tcp6) that a connection to loopback `port` could reach: bound to a loopback or the
// wildcard address.
std::vector<uid_t> loopback_listener_uids(std::string_view table, std::uint16_t port);

// The owners of the sockets listening on loopback `port` (bound to a loopback or the wildcard
// address), asked of the kernel's socket diagnostics, which list only listening sockets, where the
// tables list every connection of the machine and take tens of milliseconds to read on a busy one;
// the tables when that cannot be asked; none when neither answers.
std::optional<std::vector<uid_t>> loopback_listener_owners(std::uint16_t port);

struct PortOwnerProbe {
    // The owners of the sockets listening on the port; none when they cannot be found.
    std::function<std::optional<std::vector<uid_t>>()> listener_owners;
    // Whether the program on the port proves it holds the home's access key.
    std::function<bool()> daemon_proves_key;
    uid_t own_uid = 0;
};

PortOwnerProbe default_port_owner_probe(std::uint16_t port, std::filesystem::path daemon_home);

// None when the port may be trusted (nothing listens yet, our account listens, or the daemon proved
// the key); else the refusal, naming the port.
std::optional<std::string> foreign_daemon_refusal(std::uint16_t port, const PortOwnerProbe& probe);

// Whether every socket listening on loopback `port` is this account's (and one is).
bool listener_is_own_account(std::uint16_t port);

// The shared daemon's home: $KEL_HOME, else ~/.kel.
std::filesystem::path shared_daemon_home();

}  // namespace vop
