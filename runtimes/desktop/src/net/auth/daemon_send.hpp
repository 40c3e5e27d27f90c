#pragma once

// The one HTTP send of the daemon client: transport choice, the credentials and cookies allowed for
// the origin, and every status returned as an answer.

#include "net/auth/http_client.hpp"
#include "net/auth/origin.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class JsonValue;
}

namespace auth {

enum class Method { Get, Post };

struct DaemonResponse {
    std::uint16_t status = 0;
    std::string body;
    std::vector<std::string> set_cookies;
    std::optional<std::string> retry_after;
    std::optional<std::string> location;
    // The account of the socket that answered, when the send asked for a report.
    std::optional<uid_t> peer_account;

    // The whole body as one JSON value; none when it is not exactly one.
    std::optional<core::JsonValue> json() const;
};

struct DaemonSendError {
    bool connect_failed = false;
    std::string message;
};

inline constexpr std::size_t kDaemonBodyLimit = 64ull * 1024 * 1024;
inline constexpr std::size_t kPeerBodyLimit = 16ull * 1024 * 1024;
inline constexpr std::string_view kPortOffline = "HOX daemon port is offline (0)";

// Whether a request may carry cookies: forced, or under the login service or the page API.
bool is_cookie_path(std::string_view path, bool force_cookies);

std::expected<DaemonResponse, DaemonSendError> send_once_limited_inner(
    std::string_view origin, Method method, std::string_view path,
    const std::optional<std::string>& body, const HeaderList& headers,
    const std::optional<std::string>& token, bool cookie_session, bool force_cookies,
    std::size_t body_limit);

std::expected<DaemonResponse, std::string> daemon_request_anonymous(
    std::uint16_t port, Method method, std::string_view path, const std::optional<std::string>& body);

// An anonymous POST of JSON to whatever listens on the port, answered with that socket's account:
// the owner-key challenge, which a daemon of another account answers to prove itself.
std::expected<DaemonResponse, std::string> daemon_post_reporting_listener(std::uint16_t port, std::string_view path,
                                                                          std::string body);

// How one request is put on the wire; the shared core of every send of the daemon client.
struct SendSpec {
    Method method = Method::Get;
    std::string_view path;
    std::string_view content_type = "application/json";
    std::optional<std::string> body;  // a POST without one sends "{}"
    std::optional<std::string> token;
    bool attach_login = false;       // the token also goes as the login cookie
    bool include_ceremony = false;   // the owner-ceremony cookies go along
    std::size_t body_limit = kDaemonBodyLimit;
    std::string_view failure_prefix = "daemon request failed: ";
    // Every send to the daemon's port goes only to a socket of this account or a trusted one.
    ListenerCheck listener_check = ListenerCheck::Verified;
};
std::expected<DaemonResponse, DaemonSendError> send_with(std::string_view origin, const HeaderList& headers,
                                                         const SendSpec& spec);

// Reads the answer parts every send keeps: visible-ASCII Set-Cookie values, and the first
// Retry-After and Location when they are visible ASCII.
struct HttpExchange;
DaemonResponse response_from_exchange(HttpExchange&& exchange);

}  // namespace auth
