/*
 * Trades a stored refresh token for new credentials and revokes OAuth tokens. refresh_credentials
 * takes the lock, reads the store and branches: a cookie session goes to refresh_session, other
 * kinds post to the token path. refresh_session takes no lock itself, so its callers must already
 * hold refresh_lock. Failures that say nothing about the login leave it stored, while a refusal
 * removes it.
 */
#include "net/auth/session_refresh.hpp"

#include "net/auth/cookies.hpp"
#include "net/auth/daemon_send.hpp"
#include "net/auth/http_client.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/text.hpp"
#include "core/json.hpp"

namespace auth {

namespace {

bool is_2xx(std::uint16_t status) { return status >= 200 && status < 300; }

// Refresh tokens travel only where access tokens may.
bool secrets_may_travel(std::string_view origin, std::string_view path) {
    return transport_keeps_secrets_private(origin, resolve_local_daemon_transport(origin, path, {}));
}

std::expected<DaemonResponse, DaemonSendError> post_json(std::string_view origin, std::string_view path,
                                                         const core::JsonObject& body) {
    return send_once_limited_inner(origin, Method::Post, path, core::JsonValue(body).to_string(), {},
                                   std::nullopt, false, false, kDaemonBodyLimit);
}

}  // namespace

// The function-local static gives all callers the same mutex, created thread-safely on first use.
std::mutex& refresh_lock() {
    static std::mutex lock;
    return lock;
}

bool refresh_credentials(std::string_view origin, const std::optional<std::string>& expected_refresh) {
    std::lock_guard lock(refresh_lock());
    auto current = credentials(origin);
    if (!current) return false;
    // Someone else already spent the refresh token this caller holds.
    if (expected_refresh && current->refresh_token != expected_refresh) return true;
    if (current->kind == CredentialKind::CookieSession) return refresh_session(origin, *current);
    if (!current->refresh_token) {
        clear_credentials(origin);
        return false;
    }
    if (!secrets_may_travel(origin, kTokenPath)) return false;
    core::JsonObject body{{"grant_type", "refresh_token"},
                          {"refresh_token", *current->refresh_token},
                          {"client_id", current->client_id}};
    auto answer = post_json(origin, kTokenPath, body);
    if (!answer) return false;
    if (is_2xx(answer->status)) {
        std::optional<Credentials> renewed;
        // `renewed` stays empty when the body is not JSON or yields no credentials; control then
        // falls to the removal at the end, as for 400, 401 and 403.
        if (auto json = answer->json()) renewed = credentials_from_token_response(*json, current->client_id, unix_now());
        if (renewed) {
            // A sign-in or captured tokens replaced these credentials meanwhile: keep theirs and
            // give back what this refresh obtained.
            if (!replace_credentials_if(origin, *current, renewed)) revoke_oauth_tokens(origin, *renewed);
            return true;
        }
    } else if (answer->status != 400 && answer->status != 401 && answer->status != 403) {
        // A status such as 503 does not judge the token, so the login stays for a later try.
        return false;
    }
    // The removal is conditional on the store still holding `current`, so a login saved during the
    // request survives.
    replace_credentials_if(origin, *current, std::nullopt);
    return false;
}

bool refresh_session(std::string_view origin, const Credentials& current) {
    if (!current.refresh_token) {
        clear_credentials(origin);
        return false;
    }
    DaemonTransport transport = resolve_local_daemon_transport(origin, kRefreshSessionPath, {});
    // The transport checked here is the one whose URL the request uses, so the verdict applies to
    // where the token really goes.
    if (!transport_keeps_secrets_private(origin, transport)) return false;
    HttpRequest request;
    request.url = transport.url;
    request.post = true;
    request.ipv4_only = transport.rewritten || origin_needs_ipv4_only(origin);
    request.body_limit = kDaemonBodyLimit;
    request.listener_check = ListenerCheck::Verified;
    request.headers = {{"Origin", std::string(origin)},
                       {"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + *current.refresh_token}};
    if (transport.host_override) request.headers.emplace_back("Host", *transport.host_override);
    request.body = "{}";
    HttpExchange exchange = http_exchange(request);
    // A send failure leaves no status to judge. Other failures go on with the status and cookies,
    // but their body is not parsed.
    if (exchange.failure == HttpExchange::Failure::Send) return false;
    bool body_ok = exchange.failure == HttpExchange::Failure::None;
    DaemonResponse answer = response_from_exchange(std::move(exchange));
    core::JsonValue json;
    if (body_ok) {
        if (auto parsed = answer.json()) json = std::move(*parsed);
    }
    if (is_2xx(answer.status)) {
        // The cookies are passed along even when the body was lost and `json` is still a default
        // value, so they are considered before the login is given up.
        if (capture_login_tokens(origin, json, answer.set_cookies)) return true;
        // A connection lost inside the body is a network failure like any other: the login the
        // answer never finished saying anything about stays for a later try.
        if (!body_ok) return false;
        clear_credentials(origin);
        return false;
    }
    // Only these two statuses count as a refusal here; after a 500, for example, the stored login
    // remains.
    if (answer.status == 401 || answer.status == 403) clear_credentials(origin);
    return false;
}

void revoke_oauth_tokens(std::string_view origin, const Credentials& oauth) {
    if (!secrets_may_travel(origin, kRevokePath)) return;
    (void)post_json(origin, kRevokePath, core::JsonObject{{"token", oauth.token}});
    // Each post carries one token, so the refresh token needs its own. Both results are ignored:
    // revocation is best effort.
    if (oauth.refresh_token) (void)post_json(origin, kRevokePath, core::JsonObject{{"token", *oauth.refresh_token}});
}

}  // namespace auth
