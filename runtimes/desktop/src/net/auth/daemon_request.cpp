/*
 * Sends requests to the daemon on a local port with the stored login. A send first reads the
 * credentials, refreshing an OAuth login that is about to expire, then goes out through
 * daemon_send. A 401 answer to a request that carried a login triggers one refresh and at most one
 * resend, with the credentials read again from the store. Ordinary requests and raw uploads share
 * this scheme but differ when the refresh fails.
 */
#include "net/auth/daemon_request.hpp"

#include "net/auth/credentials.hpp"
#include "net/auth/session_refresh.hpp"
#include "net/auth/text.hpp"

#include <limits>

namespace auth {

namespace {

constexpr std::uint64_t kEarlyRefreshSeconds = 120;

std::optional<std::string> token_of(const std::optional<Credentials>& c) {
    return c ? std::optional<std::string>(c->token) : std::nullopt;
}

bool is_cookie_session(const std::optional<Credentials>& c) {
    return c && c->kind == CredentialKind::CookieSession;
}

// OAuth access tokens that expire within two minutes are refreshed before they are sent.
std::optional<Credentials> credentials_refreshed_early(const std::string& origin) {
    auto current = credentials(origin);
    // Cookie sessions, logins without a known expiry and logins without a refresh token go out as
    // they are; for those only a 401 leads to a refresh.
    if (!current || current->kind != CredentialKind::OAuth || !current->expires_at || !current->refresh_token)
        return current;
    std::uint64_t now = unix_now();
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The sum is capped at the largest value, because a wrapped one would look like a time long
    // past and skip the refresh.
    std::uint64_t soon = now > max - kEarlyRefreshSeconds ? max : now + kEarlyRefreshSeconds;
    // With now at 1000, soon is 1120: a token expiring at 1121 is still sent as it is, one
    // expiring at 1120 is refreshed first.
    if (soon < *current->expires_at) return current;
    (void)refresh_credentials(origin, current->refresh_token);
    // The refresh result is ignored and the store read again, so the caller gets whatever login is
    // there now, possibly none.
    return credentials(origin);
}

// Accepts what fits in one lower-case DNS label, since the name becomes the first label of a host:
// "a-1" passes, while "-a", "A" and "a.b" do not.
bool is_package_name(std::string_view name) {
    if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

HeaderList package_headers(std::uint16_t port, std::string_view package, bool with_accept) {
    HeaderList headers;
    // Without a package host neither header is added, and send_with then falls back to the login
    // origin as Origin.
    if (auto host = package_host(port, package)) {
        headers.emplace_back("Host", *host);
        headers.emplace_back("Origin", "http://" + *host);
    }
    if (with_accept) headers.emplace_back("Accept", "text/html,application/json");
    return headers;
}

}  // namespace

// Package "notes" on port 8080 gives "notes.localhost:8080".
std::optional<std::string> package_host(std::uint16_t port, std::string_view package) {
    if (port == 0 || !is_package_name(package) || !origin_needs_ipv4_only(login_origin(port))) return std::nullopt;
    return fill("{}.localhost:{}", package, port);
}

std::expected<DaemonResponse, std::string> daemon_request_inner(std::uint16_t port, Method method,
                                                                std::string_view path,
                                                                const std::optional<std::string>& body,
                                                                const HeaderList& headers,
                                                                bool force_cookies) {
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    std::string origin = login_origin(port);
    std::optional<Credentials> sent_with = credentials_refreshed_early(origin);

    auto send = [&](const std::optional<Credentials>& creds, bool force) {
        // The token goes along for both kinds of login; the flag after it tells the send whether
        // the token may also travel as the login cookie.
        return send_once_limited_inner(origin, method, path, body, headers, token_of(creds),
                                       is_cookie_session(creds), force, kDaemonBodyLimit);
    };
    auto first = send(sent_with, force_cookies);
    // A transport failure is returned at once; only a 401 answer is worth a second try.
    if (!first) return std::unexpected(first.error().message);
    // A 401 from the refresh path itself is handed back, so a refused refresh does not set off
    // another one.
    if (!sent_with || first->status != 401 || path == kRefreshSessionPath) return std::move(*first);

    std::expected<DaemonResponse, DaemonSendError> second;
    // Passes the refresh token that belonged to the rejected send, not one read afresh from the
    // store.
    if (refresh_credentials(origin, sent_with->refresh_token)) {
        second = send(credentials(origin), force_cookies);
    } else {
        // The login is gone: ask once more as nobody, without forced cookies.
        second = send(std::nullopt, false);
    }
    if (!second) return std::unexpected(second.error().message);
    // Returned whatever its status, so a second 401 reaches the caller instead of starting a loop.
    return std::move(*second);
}

std::expected<DaemonResponse, std::string> daemon_request_as_tinket_page(
    std::uint16_t port, std::string_view package, Method method, std::string_view path,
    const std::optional<std::string>& body) {
    return daemon_request_inner(port, method, path, body, package_headers(port, package, false), false);
}

std::expected<DaemonResponse, std::string> daemon_request_cookie_as_tinket_page(
    std::uint16_t port, std::string_view package, Method method, std::string_view path,
    const std::optional<std::string>& body) {
    // The last argument forces cookies, so they are considered even on a path outside the cookie
    // prefixes.
    return daemon_request_inner(port, method, path, body, package_headers(port, package, true), true);
}

namespace {

std::expected<DaemonResponse, std::string> post_bytes_once(const std::string& origin, std::string_view path,
                                                           const HeaderList& headers,
                                                           std::string_view content_type,
                                                           const std::string& body,
                                                           const std::optional<Credentials>& creds) {
    SendSpec spec;
    spec.method = Method::Post;
    spec.path = path;
    spec.content_type = content_type;
    spec.body = body;
    spec.token = token_of(creds);
    // Set without looking at the path, unlike send_once_limited_inner, which ties both cookie
    // flags to is_cookie_path.
    spec.attach_login = is_cookie_session(creds);
    spec.include_ceremony = true;
    spec.failure_prefix = "daemon upload request failed: ";
    auto sent = send_with(origin, headers, spec);
    if (!sent) return std::unexpected(sent.error().message);
    return std::move(*sent);
}

}  // namespace

std::expected<DaemonResponse, std::string> daemon_post_bytes_with_cookie(
    std::uint16_t port, const std::optional<std::string>& package, std::string_view path,
    std::string_view content_type, std::string body) {
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    std::string origin = login_origin(port);
    HeaderList headers = package ? package_headers(port, *package, false) : HeaderList{};
    std::optional<Credentials> sent_with = credentials_refreshed_early(origin);
    // The body is passed by reference and copied into the send, so it is still whole for the
    // resend below.
    auto first = post_bytes_once(origin, path, headers, content_type, body, sent_with);
    if (!first || !sent_with || first->status != 401) return first;
    // When the refresh fails the original 401 is returned; an upload is not repeated anonymously,
    // as daemon_request_inner would do.
    if (!refresh_credentials(origin, sent_with->refresh_token)) return first;
    return post_bytes_once(origin, path, headers, content_type, body, credentials(origin));
}

}  // namespace auth
