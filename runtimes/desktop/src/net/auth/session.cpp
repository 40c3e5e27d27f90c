/*
 * Signs out at the daemon behind a port and reduces the daemon's session answers to one flat
 * context object. Both fetches GET the session path, each through its own request function, and
 * pass the result to ctx_from_answer, which hands a 2xx body to session_ctx_from_api_response.
 * Signing out works on the stored credentials under refresh_lock and branches on their kind.
 */
#include "net/auth/session.hpp"

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/auth/peer_egress.hpp"
#include "net/auth/session_refresh.hpp"
#include "core/json.hpp"

namespace auth {

namespace {

const std::string* string_member(const core::JsonValue* object, std::string_view key) {
    if (!object) return nullptr;
    const core::JsonValue* value = object->find(key);
    return value ? value->if_string() : nullptr;
}

// An empty result means no 2xx answer arrived. A 2xx whose body does not parse still yields a
// context, built from a default JsonValue.
std::optional<core::JsonValue> ctx_from_answer(const std::expected<DaemonResponse, std::string>& answer) {
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    core::JsonValue body = answer->json().value_or(core::JsonValue());
    return session_ctx_from_api_response(body);
}

}  // namespace

void logout(std::uint16_t port) {
    if (port == 0) return;
    // This mutex is not recursive, so the code below calls refresh_session, which expects it held;
    // refresh_credentials would lock it again and deadlock.
    std::lock_guard lock(refresh_lock());
    std::string origin = login_origin(port);
    auto current = credentials(origin);
    auto logout_get = [&](const std::optional<std::string>& token) {
        return send_once_limited_inner(origin, Method::Get, kLogoutPath, std::nullopt, {}, token, token.has_value(),
                                       false, kDaemonBodyLimit);
    };
    if (!current) {
        (void)logout_get(std::nullopt);
    } else if (current->kind == CredentialKind::OAuth) {
        revoke_oauth_tokens(origin, *current);
    } else {
        auto answer = logout_get(current->token);
        // A 401 gets one refresh and one retry. The store is read again because `current` still
        // holds the refused token.
        if (answer && answer->status == 401 && refresh_session(origin, *current)) {
            if (auto renewed = credentials(origin)) (void)logout_get(renewed->token);
        }
    }
    // Reached whatever the requests returned, so the login is forgotten here even when the daemon
    // cannot be reached.
    clear_credentials(origin);
}

std::optional<core::JsonValue> fetch_session_ctx(std::uint16_t port) {
    return ctx_from_answer(daemon_request_inner(port, Method::Get, kSessionPath, std::nullopt, {}, false));
}

std::optional<core::JsonValue> fetch_peer_session_ctx(std::uint16_t port, std::string_view peer_host) {
    return ctx_from_answer(peer_egress_request(port, peer_host, Method::Get, kSessionPath, std::nullopt));
}

core::JsonValue session_ctx_from_api_response(const core::JsonValue& answer) {
    const core::JsonValue* authenticated = answer.find("authenticated");
    // A missing or non-boolean `authenticated` counts as signed out, and then no other field is
    // read.
    if (!answer.is_object() || !authenticated || !authenticated->if_bool() || !authenticated->as_bool()) {
        return core::JsonObject{{"authenticated", false}};
    }
    const core::JsonValue* user = answer.find("user");
    if (user && !user->is_object()) user = nullptr;

    core::JsonObject ctx{{"authenticated", true}};
    // List order is priority, and a missing or non-string value falls through: displayName 7 with
    // fullName "Ann" gives "Ann". An empty string still wins.
    auto first_of = [&](std::initializer_list<std::pair<const core::JsonValue*, std::string_view>> sources)
        -> const std::string* {
        for (const auto& [object, key] : sources) {
            if (const std::string* s = string_member(object, key)) return s;
        }
        return nullptr;
    };
    if (const std::string* did = first_of({{&answer, "did"}, {user, "did"}})) ctx.insert_or_assign("did", *did);
    if (const std::string* name = first_of({{user, "displayName"}, {user, "fullName"}, {user, "name"}}))
        ctx.insert_or_assign("displayName", *name);
    const std::string* role = first_of({{&answer, "role"}, {user, "role"}});
    if (role) ctx.insert_or_assign("role", *role);
    if (const std::string* method = string_member(&answer, "sourceProvider")) ctx.insert_or_assign("authMethod", *method);
    if (const std::string* avatar = string_member(user, "avatarVersion"); avatar && !avatar->empty())
        ctx.insert_or_assign("avatarVersion", *avatar);
    // "owner" sets both flags, "admin" only isAdmin; without a role both are present and false.
    ctx.insert_or_assign("isAdmin", role && (*role == "owner" || *role == "admin"));
    ctx.insert_or_assign("isOwner", role && *role == "owner");
    return ctx;
}

}  // namespace auth
