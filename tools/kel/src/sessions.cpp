/*
 * Issues, renews and ends login tokens, and turns an identity into the JSON that session calls
 * answer with. Each grant ties an identity and client to its current token digests, and two
 * indexes lead from a digest to the grant's id. mutex_ guards all three, and the _locked helpers
 * need it held already.
 */
#include "sessions.hpp"

namespace kel {

Json session_answer(const Identity& identity) {
    return Json{{"authenticated", true},
                {"did", identity.did},
                {"role", identity.role},
                {"sourceProvider", identity.source_provider},
                {"user", {{"did", identity.did}, {"displayName", identity.display_name}, {"role", identity.role}, {"avatarVersion", "1"}}}};
}

// An owner counts as an admin too, so "owner" sets both flags and "admin" only isAdmin.
Json session_context(const std::optional<Identity>& identity) {
    if (!identity) return Json{{"authenticated", false}};
    return Json{{"authenticated", true},
                {"did", identity->did},
                {"displayName", identity->display_name},
                {"role", identity->role},
                {"authMethod", identity->source_provider},
                {"avatarVersion", "1"},
                {"isAdmin", identity->role == "owner" || identity->role == "admin"},
                {"isOwner", identity->role == "owner"}};
}

// Any earlier digests of the grant must already be out of the indexes, or the old tokens would
// still find it. Without a ttl the tokens don't expire, and 0 is reported as their lifetime.
IssuedTokens LoginSessions::issue_locked(uint64_t id, Grant& grant, std::optional<std::chrono::seconds> ttl) {
    IssuedTokens tokens{random_token(), random_token(), ttl ? int64_t(ttl->count()) : 0, id};
    grant.access_digest = sha256_hex(tokens.access);
    grant.refresh_digest = sha256_hex(tokens.refresh);
    grant.expires = ttl ? std::optional(std::chrono::steady_clock::now() + *ttl) : std::nullopt;
    by_access_[grant.access_digest] = id;
    by_refresh_[grant.refresh_digest] = id;
    return tokens;
}

IssuedTokens LoginSessions::open(const Identity& identity, const std::string& client_id,
                                 std::optional<std::chrono::seconds> ttl) {
    std::lock_guard lock(mutex_);
    uint64_t id = next_grant_++;
    Grant& grant = grants_[id];
    grant.identity = identity;
    grant.client_id = client_id;
    return issue_locked(id, grant, ttl);
}

std::optional<IssuedTokens> LoginSessions::refresh(std::string_view refresh_token, std::string_view client_id,
                                                   std::optional<std::chrono::seconds> ttl) {
    std::lock_guard lock(mutex_);
    auto it = find_by_secret(by_refresh_, refresh_token);
    if (it == by_refresh_.end()) return std::nullopt;
    uint64_t id = it->second;
    Grant& grant = grants_.at(id);
    // A client mismatch changes nothing, so the token still works for its own client.
    if (!constant_time_equal(grant.client_id, client_id)) return std::nullopt;
    // Must come before issue_locked, which overwrites the digests these erases need.
    by_refresh_.erase(grant.refresh_digest);
    by_access_.erase(grant.access_digest);
    return issue_locked(id, grant, ttl);
}

std::optional<Identity> LoginSessions::identity_for(std::string_view access_token) const {
    std::lock_guard lock(mutex_);
    auto it = find_by_secret(by_access_, access_token);
    if (it == by_access_.end()) return std::nullopt;
    const Grant& grant = grants_.at(it->second);
    // An expired grant is kept, so its refresh token can still renew it.
    if (grant.expires && *grant.expires <= std::chrono::steady_clock::now()) return std::nullopt;
    return grant.identity;
}

// The id is passed by value because callers read it from an index entry erased here.
void LoginSessions::end_locked(uint64_t id) {
    auto it = grants_.find(id);
    if (it == grants_.end()) return;
    by_access_.erase(it->second.access_digest);
    by_refresh_.erase(it->second.refresh_digest);
    grants_.erase(it);
}

void LoginSessions::revoke(std::string_view token) {
    std::lock_guard lock(mutex_);
    // A refresh token ends the whole grant; an access token ends only itself, and the grant can
    // still be refreshed.
    if (auto it = find_by_secret(by_refresh_, token); it != by_refresh_.end()) return end_locked(it->second);
    if (auto it = find_by_secret(by_access_, token); it != by_access_.end()) {
        grants_.at(it->second).access_digest.clear();
        by_access_.erase(it);
    }
}

void LoginSessions::end(std::string_view access_token) {
    std::lock_guard lock(mutex_);
    if (auto it = find_by_secret(by_access_, access_token); it != by_access_.end()) end_locked(it->second);
}

void LoginSessions::end_grant(uint64_t grant) {
    std::lock_guard lock(mutex_);
    end_locked(grant);
}

size_t LoginSessions::expire_access_tokens() {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, grant] : grants_) {
        if (!grant.expires) continue;
        // identity_for rejects an expiry equal to now, so this takes effect at once. Grants
        // without an expiry are skipped; already expired ones are counted again.
        grant.expires = now;
        ++count;
    }
    return count;
}

}  // namespace kel
