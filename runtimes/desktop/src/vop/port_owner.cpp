/*
 * Decides whether the program listening on a loopback port may be used as this account's daemon.
 * The socket owners are looked up first, and the access-key proof is asked for only when they do
 * not settle the matter. PortOwnerProbe carries both steps as callables, so the decision itself
 * can run on supplied answers.
 */
#include "vop/port_owner.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "net/auth/owner_key.hpp"
#include "net/auth/socket_owner.hpp"

namespace vop {

PortOwnerProbe default_port_owner_probe(std::uint16_t port, std::filesystem::path daemon_home) {
    return PortOwnerProbe{
        .listener_owners = [port] { return auth::loopback_listener_owners(port); },
        .daemon_proves_key =
            [port, home = std::move(daemon_home)] {
                // Read at each call, not when the probe is made, so a key written in between is
                // found. No readable key means no proof.
                auto key = auth::read_access_key(home);
                return key && auth::daemon_proves_key(port, *key).has_value();
            },
        .own_uid = ::geteuid()};
}

std::optional<std::string> foreign_daemon_refusal(std::uint16_t port, const PortOwnerProbe& probe) {
    const auto owners = probe.listener_owners();
    std::optional<uid_t> foreign;
    // An unknown owner list is walked as empty; the test below tells it apart from a known empty
    // one, which needs no proof.
    for (uid_t owner : owners.value_or(std::vector<uid_t>{})) {
        // One foreign socket is enough, even beside our own; with several, the last uid is the one
        // named.
        if (owner != probe.own_uid) foreign = owner;
    }
    // Nothing listening yet: the daemon this program starts will be its own.
    if (owners && !foreign) return std::nullopt;
    if (probe.daemon_proves_key()) return std::nullopt;
    const std::string who = foreign ? "a program of another account (uid " + std::to_string(*foreign) + ")"
                                    : "a program whose owner could not be checked";
    return "Port " + std::to_string(port) + " is held by " + who +
           " that does not prove it holds this account's daemon access key. KEL Desktop will not use it: "
           "stop that program, or start KEL Desktop with KEL_PORT set to another port.";
}

// Stricter than foreign_daemon_refusal: an unknown owner or an idle port gives false, and no key
// proof can make up for it.
bool listener_is_own_account(std::uint16_t port) {
    const auto owners = auth::loopback_listener_owners(port);
    const uid_t own = ::geteuid();
    return owners && !owners->empty() &&
           std::ranges::all_of(*owners, [own](uid_t owner) { return owner == own; });
}

std::filesystem::path shared_daemon_home() {
    // An empty KEL_HOME counts as unset.
    if (const char* home = std::getenv("KEL_HOME"); home && *home) return home;
    const char* user_home = std::getenv("HOME");
    return std::filesystem::path(user_home ? user_home : "") / ".kel";
}

}  // namespace vop
