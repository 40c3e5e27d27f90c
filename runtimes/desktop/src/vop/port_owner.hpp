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
#include <vector>

namespace vop {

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
