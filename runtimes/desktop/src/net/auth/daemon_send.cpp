/*
 * Builds one daemon request, sends it through http_exchange and turns the outcome into a response
 * or an error. send_with is the core: it picks the transport, decides whether secrets may travel
 * to that origin, assembles the headers, and stores ceremony cookies from the answer. The other
 * send functions fill in a SendSpec and call it. An HTTP error status counts as an answer; only a
 * failed send or a broken body read becomes an error.
 */
#include "net/auth/daemon_send.hpp"

#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/http_client.hpp"
#include "net/auth/text.hpp"


namespace auth {

bool is_cookie_path(std::string_view path, bool force_cookies) {
    return force_cookies || path.starts_with("/.well-known/service/") || path.starts_with("/api/vop/");
}

DaemonResponse response_from_exchange(HttpExchange&& exchange) {
    DaemonResponse response;
    response.status = exchange.status;
    bool retry_seen = false;
    bool location_seen = false;
    for (auto& [name, value] : exchange.headers) {
        if (iequals(name, "set-cookie")) {
            if (is_visible_ascii(value)) response.set_cookies.push_back(value);
        } else if (iequals(name, "retry-after") && !retry_seen) {
            // Set before the value is checked, so an unusable first header still blocks later
            // duplicates from taking its place.
            retry_seen = true;
            if (is_visible_ascii(value)) response.retry_after = value;
        } else if (iequals(name, "location") && !location_seen) {
            location_seen = true;
            if (is_visible_ascii(value)) response.location = value;
        }
    }
    response.body = std::move(exchange.body);
    response.peer_account = exchange.peer_account;
    return response;
}

std::expected<DaemonResponse, DaemonSendError> send_with(std::string_view origin, const HeaderList& headers,
                                                         const SendSpec& spec) {
    // Chosen before the secrets check, which needs to know where the request will really go.
    DaemonTransport transport = resolve_local_daemon_transport(origin, spec.path, headers);
    // Credentials stay on loopback or TLS, and never go to a mesh peer.
    bool secrets_ok = credentials_allowed_for(origin, headers) &&
                      transport_keeps_secrets_private(origin, transport);
    // Both the bearer header and the login cookie draw on this copy. When secrets are not allowed,
    // the request still goes out, just without them.
    std::optional<std::string> kept = secrets_ok ? spec.token : std::nullopt;
    std::optional<std::string> cookie_header;
    if (secrets_ok) {
        cookie_header = build_cookie_header(origin, headers, kept, spec.attach_login, spec.include_ceremony);
    }

    HttpRequest request;
    request.url = transport.url;
    request.post = spec.method == Method::Post;
    request.ipv4_only = transport.rewritten || origin_needs_ipv4_only(origin);
    request.body_limit = spec.body_limit;
    request.listener_check = spec.listener_check;
    // The caller's Origin wins over the login origin. The loop below skips it, whatever its letter
    // case, so that it is not sent twice.
    request.headers.emplace_back("Origin", header_value(headers, "origin").value_or(std::string(origin)));
    if (request.post) request.headers.emplace_back("Content-Type", std::string(spec.content_type));
    if (transport.host_override) request.headers.emplace_back("Host", *transport.host_override);
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "origin")) request.headers.emplace_back(name, value);
    }
    if (kept) request.headers.emplace_back("Authorization", fill("Bearer {}", *kept));
    if (cookie_header) request.headers.emplace_back("Cookie", *cookie_header);
    // Only a missing body becomes "{}"; one that is present but empty is sent empty.
    if (request.post) request.body = spec.body.value_or("{}");

    HttpExchange exchange = http_exchange(request);
    // No usable answer arrived, so there are no cookies to capture. connect_failed is passed on to
    // let callers tell an unreachable daemon from other failures.
    if (exchange.failure == HttpExchange::Failure::Send) {
        return std::unexpected(
            DaemonSendError{exchange.connect_failed, std::string(spec.failure_prefix) + exchange.error});
    }
    // The failure and its text are taken out before the exchange is given away by move on the way
    // to the response.
    bool read_failed = exchange.failure == HttpExchange::Failure::Read;
    std::string read_error = exchange.error;
    DaemonResponse response = response_from_exchange(std::move(exchange));
    // Cookies count whatever the status, and even when the body then fails.
    capture_ceremony_cookies(origin, headers, response.set_cookies);
    if (read_failed) {
        return std::unexpected(DaemonSendError{false, fill("daemon response read failed: {}", read_error)});
    }
    return response;
}

std::expected<DaemonResponse, DaemonSendError> send_once_limited_inner(
    std::string_view origin, Method method, std::string_view path,
    const std::optional<std::string>& body, const HeaderList& headers,
    const std::optional<std::string>& token, bool cookie_session, bool force_cookies,
    std::size_t body_limit) {
    // One decision drives both cookie flags, while the token is passed on for any path. A cookie
    // session asking for "/api/vop/x" sends it as bearer and login cookie; for "/status" it goes
    // as bearer only.
    bool cookies = is_cookie_path(path, force_cookies);
    SendSpec spec;
    spec.method = method;
    spec.path = path;
    spec.body = body;
    spec.token = token;
    spec.attach_login = cookie_session && cookies;
    spec.include_ceremony = cookies;
    spec.body_limit = body_limit;
    return send_with(origin, headers, spec);
}

std::expected<DaemonResponse, std::string> daemon_request_anonymous(
    std::uint16_t port, Method method, std::string_view path, const std::optional<std::string>& body) {
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    // No token is sent, but a path under the cookie prefixes still asks for the ceremony cookies.
    auto sent = send_once_limited_inner(login_origin(port), method, path, body, {}, std::nullopt,
                                        false, false, kDaemonBodyLimit);
    if (!sent) return std::unexpected(sent.error().message);
    return std::move(*sent);
}

std::expected<DaemonResponse, std::string> daemon_post_reporting_listener(std::uint16_t port, std::string_view path,
                                                                          std::string body) {
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    SendSpec spec;
    spec.method = Method::Post;
    spec.path = path;
    spec.body = std::move(body);
    // Replaces the default Verified check, so the answer can come from another account's socket,
    // which is then named in peer_account.
    spec.listener_check = ListenerCheck::Report;
    auto sent = send_with(login_origin(port), {}, spec);
    if (!sent) return std::unexpected(sent.error().message);
    return std::move(*sent);
}

}  // namespace auth
