#pragma once

#include <optional>
#include <string>

#include "runtime/peer_target.hpp"

// Under which identity a file-service call is sent: as the page of a package, as the session
// of a joined daemon-served page, or through a mesh peer. A scope with a peer has no session
// id, and its tinket is the peer's package.
struct RpcScope {
    std::string tinket;
    std::optional<std::string> session_id;
    std::optional<PeerTarget> peer;

    bool operator==(const RpcScope&) const = default;
};
