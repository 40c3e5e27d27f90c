#pragma once

// Requests to the daemon behind a port as the signed-in user: the port's login origin, the stored
// credentials, an early OAuth refresh, and one refresh and resend after a 401.

#include "net/auth/daemon_send.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

std::expected<DaemonResponse, std::string> daemon_request_inner(std::uint16_t port, Method method,
                                                                std::string_view path,
                                                                const std::optional<std::string>& body,
                                                                const HeaderList& headers = {},
                                                                bool force_cookies = false);

// As the page of one package: its own Host and Origin when the login origin is a localhost name.
std::expected<DaemonResponse, std::string> daemon_request_as_tinket_page(
    std::uint16_t port, std::string_view package, Method method, std::string_view path,
    const std::optional<std::string>& body);
std::expected<DaemonResponse, std::string> daemon_request_cookie_as_tinket_page(
    std::uint16_t port, std::string_view package, Method method, std::string_view path,
    const std::optional<std::string>& body);

// Raw-body POST (multipart uploads) with the login cookie and ceremony cookies whatever the path.
std::expected<DaemonResponse, std::string> daemon_post_bytes_with_cookie(
    std::uint16_t port, const std::optional<std::string>& package, std::string_view path,
    std::string_view content_type, std::string body);

// "{name}.localhost:{port}" when the package host applies; none otherwise.
std::optional<std::string> package_host(std::uint16_t port, std::string_view package);

}  // namespace auth
