#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.hpp"

namespace kel {

// Who a login belongs to, and how it was made ("email", "did", "access-key", "oauth", "knock").
struct Identity {
    std::string did;
    std::string display_name;
    std::string role;
    std::string source_provider;
};

// The body of `GET api/did/session` for a signed-in identity.
Json session_answer(const Identity& identity);
// The flat session context a render frame carries.
Json session_context(const std::optional<Identity>& identity);

// The tokens of one login. `expires_in` is 0 for cookie sessions, which last until logout.
struct IssuedTokens {
    std::string access;
    std::string refresh;
    int64_t expires_in = 0;
    uint64_t grant = 0;
};

// Every live login: cookie sessions (session token + refresh token) and OAuth grants (access token
// with a lifetime + refresh token, bound to a client). Tokens are kept only as SHA-256 digests, so a
// lookup compares digests and the clear token never sits in memory after it is handed out.
class LoginSessions {
public:
    // A new login; `client_id` empty for a cookie session, `ttl` only for OAuth access tokens.
    IssuedTokens open(const Identity& identity, const std::string& client_id = "",
                      std::optional<std::chrono::seconds> ttl = std::nullopt);
    // Rotates a login by its refresh token: both tokens are replaced and the old ones stop working.
    // The login must belong to `client_id` (empty: a cookie session).
    std::optional<IssuedTokens> refresh(std::string_view refresh_token, std::string_view client_id,
                                        std::optional<std::chrono::seconds> ttl = std::nullopt);
    // The identity behind a live, unexpired access or session token.
    std::optional<Identity> identity_for(std::string_view access_token) const;
    // Revokes a token: an access token alone, or with a refresh token the whole login.
    void revoke(std::string_view token);
    // Ends the login an access or session token belongs to.
    void end(std::string_view access_token);
    void end_grant(uint64_t grant);
    // Makes every OAuth access token expired (the control API's `expire`); returns how many.
    size_t expire_access_tokens();

private:
    struct Grant {
        Identity identity;
        std::string client_id;
        std::string access_digest;
        std::optional<std::chrono::steady_clock::time_point> expires;
        std::string refresh_digest;
    };
    void end_locked(uint64_t grant);
    IssuedTokens issue_locked(uint64_t id, Grant& grant, std::optional<std::chrono::seconds> ttl);

    mutable std::mutex mutex_;
    uint64_t next_grant_ = 1;
    std::map<uint64_t, Grant> grants_;
    std::map<std::string, uint64_t, std::less<>> by_access_;
    std::map<std::string, uint64_t, std::less<>> by_refresh_;
};

// Looks up a secret by its digest and confirms the match in constant time.
template <typename Map>
auto find_by_secret(Map& map, std::string_view secret) {
    const std::string digest = sha256_hex(secret);
    auto it = map.find(digest);
    if (it != map.end() && !constant_time_equal(it->first, digest)) return map.end();
    return it;
}

}  // namespace kel
