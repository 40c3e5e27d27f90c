#pragma once

// Conversations with the daemon that never use the login origin's credentials: requests relayed to
// mesh peers, the first-owner knock, and the invitation page URL.

#include "net/auth/daemon_send.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class JsonValue;
}

namespace auth {

inline constexpr std::string_view kKnockPath = "/_kel/security/first-owner/knock";
// A caller may raise the peer body limit for one request (a bundle file travels as Base64), but
// never past the daemon limit.
inline constexpr std::size_t kPeerBodyLimitMax = kDaemonBodyLimit;

// The same request telling whether it failed before anything reached the peer (`connect_failed`;
// a refused origin counts so, as nothing was sent).
std::expected<DaemonResponse, DaemonSendError> peer_egress_send(std::uint16_t port, std::string_view host,
                                                                Method method, std::string_view path,
                                                                const std::optional<std::string>& body,
                                                                std::size_t body_limit = kPeerBodyLimit);

std::expected<DaemonResponse, std::string> peer_egress_request(std::uint16_t port, std::string_view host,
                                                               Method method, std::string_view path,
                                                               const std::optional<std::string>& body,
                                                               std::size_t body_limit = kPeerBodyLimit);

std::expected<DaemonResponse, std::string> send_loopback_knock_request(std::uint16_t port, Method method,
                                                                       const std::optional<std::string>& body);
std::expected<core::JsonValue, std::string> fetch_first_owner_knock_value(std::uint16_t port);

std::string join_url_for_port(std::uint16_t port, const std::optional<std::string>& code);

}  // namespace auth
