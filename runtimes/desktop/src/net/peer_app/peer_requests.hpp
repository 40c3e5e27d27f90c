#pragma once

// The two requests that reach a mesh peer app through the local daemon: a file-service RPC and a
// plain GET. Both go through peer egress, which never carries credentials.

#include "net/auth/daemon_send.hpp"
#include "core/json.hpp"
#include "runtime/peer_target.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace peer_app {

// 1..64 bytes, a lower-case letter first, then lower-case letters, digits and '-'.
bool is_hud_tinket_name(std::string_view name);

// `body_limit` lets a caller that reads bundle files accept an answer above the usual peer limit.
std::expected<core::JsonValue, std::string> peer_hox_rpc(const PeerTarget& target,
                                                         core::JsonValue request,
                                                         std::size_t body_limit = auth::kPeerBodyLimit);

// The RPC's raw answer, whatever its status, or how sending it failed.
std::expected<auth::DaemonResponse, auth::DaemonSendError> peer_hox_rpc_answer(const PeerTarget& target,
                                                                               core::JsonValue request);

std::optional<std::string> peer_get_bytes(const PeerTarget& target, std::string_view path);

}  // namespace peer_app
