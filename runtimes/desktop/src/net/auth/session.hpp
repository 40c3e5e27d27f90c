#pragma once

// Ending a stored login, and the session context pages read as their `session` map.

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {
class JsonValue;
}

namespace auth {

inline constexpr std::string_view kLogoutPath = "/.well-known/service/api/did/logout";
inline constexpr std::string_view kSessionPath = "/.well-known/service/api/did/session";

// Signs out of the daemon behind the port's login origin and forgets its credentials; never fails.
void logout(std::uint16_t port);

std::optional<core::JsonValue> fetch_session_ctx(std::uint16_t port);
std::optional<core::JsonValue> fetch_peer_session_ctx(std::uint16_t port, std::string_view peer_host);
// The flat object `authenticated`, `did`, `displayName`, `role`, `authMethod`, `avatarVersion`,
// `isAdmin`, `isOwner` built from the daemon's session answer.
core::JsonValue session_ctx_from_api_response(const core::JsonValue& answer);

}  // namespace auth
