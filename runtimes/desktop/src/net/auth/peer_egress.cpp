/*
 * Sends HTTP requests to the daemon on this machine's loopback port. Peer requests connect to
 * loopback but name a mesh host in their headers; the first-owner knock talks to the daemon
 * itself, and its answer is turned into JSON only after the status has been checked. Failures come
 * back as values with a text, and the peer path also reports whether a connection was ever made.
 * The join address is only put together here, with nothing sent.
 */
#include "net/auth/peer_egress.hpp"

#include "net/auth/text.hpp"
#include "core/json.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

#include <algorithm>

namespace auth {

std::expected<DaemonResponse, DaemonSendError> peer_egress_send(std::uint16_t port, std::string_view host,
                                                                Method method, std::string_view path,
                                                                const std::optional<std::string>& body,
                                                                std::size_t body_limit) {
    // The host is copied as it stands into the Host and Origin headers below, so it is checked
    // before they are built.
    if (port == 0 || !vop::is_valid_mesh_vhost(host)) {
        return std::unexpected(DaemonSendError{true, fill("not a mesh peer egress origin: {}:{}", host, port)});
    }
    std::string authority = fill("{}:{}", host, port);
    HeaderList headers{{"Host", authority}, {"Origin", "http://" + authority}};
    // A larger limit is lowered without an error.
    std::size_t limit = std::min(body_limit, kPeerBodyLimitMax);
    auto send = [&](const std::string& origin) {
        return send_once_limited_inner(origin, method, path, body, headers, std::nullopt, false, false, limit);
    };
    auto first = send(fill("http://127.0.0.1:{}", port));
    // Only a failed connect is tried again. After any other failure the request may already have
    // arrived, and a second send could carry it out twice.
    if (first || !first.error().connect_failed) return first;
    // A daemon listening only on the IPv6 loopback refuses the IPv4 connect.
    auto second = send(fill("http://[::1]:{}", port));
    if (second) return std::move(*second);
    // The first try is known to have failed at connecting, so the flag of the second decides: true
    // means neither address took a connection.
    return std::unexpected(DaemonSendError{
        second.error().connect_failed, fill("{}; [::1] fallback: {}", first.error().message, second.error().message)});
}

std::expected<DaemonResponse, std::string> peer_egress_request(std::uint16_t port, std::string_view host,
                                                               Method method, std::string_view path,
                                                               const std::optional<std::string>& body,
                                                               std::size_t body_limit) {
    auto answer = peer_egress_send(port, host, method, path, body, body_limit);
    if (!answer) return std::unexpected(std::move(answer.error().message));
    return std::move(*answer);
}

std::expected<DaemonResponse, std::string> send_loopback_knock_request(std::uint16_t port, Method method,
                                                                       const std::optional<std::string>& body) {
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    auto sent = send_once_limited_inner(fill("http://127.0.0.1:{}", port), method, kKnockPath, body,
                                        {{"Accept", "application/json"}}, std::nullopt, false, false,
                                        kDaemonBodyLimit);
    if (!sent) return std::unexpected(sent.error().message);
    return std::move(*sent);
}

std::expected<core::JsonValue, std::string> fetch_first_owner_knock_value(std::uint16_t port) {
    auto answer = send_loopback_knock_request(port, Method::Get, std::nullopt);
    if (!answer) return std::unexpected(answer.error());
    // Checked before parsing, so an error page is reported by its status and not as invalid JSON.
    if (answer->status >= 400) return std::unexpected(fill("first-owner knock GET failed ({})", answer->status));
    auto value = core::JsonValue::parse(answer->body);
    if (!value) return std::unexpected(fill("invalid knock state JSON: {}", value.error()));
    return std::move(*value);
}

std::string join_url_for_port(std::uint16_t port, const std::optional<std::string>& code) {
    std::string origin = login_origin(port);
    std::string kept;
    std::string_view given = code ? std::string_view(*code) : std::string_view();
    for (char c : runtime::trim_unicode_whitespace(given)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // The 32 are counted after filtering, so dropped characters use up none of them: "ab/c 1"
        // gives /join/abc1. What is kept needs no escaping in a path.
        if (ok && kept.size() < 32) kept.push_back(c);
    }
    if (kept.empty()) return origin + "/join";
    return fill("{}/join/{}", origin, kept);
}

}  // namespace auth
