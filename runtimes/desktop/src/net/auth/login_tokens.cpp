/*
 * Turns a daemon's login answer into stored credentials for its origin, and parses response bodies
 * as JSON. The session token is taken from the answer itself or, failing that, from its cookies;
 * without one nothing is stored.
 */
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/daemon_send.hpp"
#include "net/auth/text.hpp"
#include "core/json.hpp"

namespace auth {

namespace {

// A top-level string decides alone; only without one is the member under "data" consulted.
std::optional<std::string> token_field(const core::JsonValue& answer, std::string_view key) {
    const core::JsonValue* top = answer.find(key);
    const core::JsonValue* chosen = nullptr;
    if (top && top->is_string()) {
        chosen = top;
    } else if (const core::JsonValue* data = answer.find("data"); data && data->is_object()) {
        if (const core::JsonValue* inner = data->find(key); inner && inner->is_string()) chosen = inner;
    }
    if (!chosen || !is_token_text(chosen->as_string())) return std::nullopt;
    return chosen->as_string();
}

}  // namespace

bool capture_login_tokens(std::string_view origin, const core::JsonValue& answer,
                          const std::vector<std::string>& set_cookies) {
    if (is_peer_egress_authority(account_for_origin(origin))) return false;
    std::optional<std::string> session = token_field(answer, "sessionToken");
    if (!session) {
        for (const std::string& header : set_cookies) {
            auto pair = cookie_pair_from_set_cookie(header);
            // A login_token cookie whose value is not token text is passed over, so a later usable
            // one can still be taken.
            if (pair && pair->first == "login_token" && is_token_text(pair->second)) {
                session = pair->second;
                break;
            }
        }
    }
    if (!session) return false;
    std::optional<std::string> refresh = token_field(answer, "refreshToken");
    if (!refresh) {
        // An answer that brings no refresh token keeps the one already stored, but only from a
        // cookie session; otherwise the new credentials would be built without it.
        auto stored = credentials(origin);
        if (stored && stored->kind == CredentialKind::CookieSession) refresh = stored->refresh_token;
    }
    set_credentials(origin, Credentials::cookie_session(std::move(*session), std::move(refresh)));
    return true;
}

std::optional<core::JsonValue> DaemonResponse::json() const {
    auto parsed = core::JsonValue::parse(body);
    // A body that does not parse gives no value rather than an error.
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace auth
