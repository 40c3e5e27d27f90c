/*
 * Turns untrusted text into Credentials: either a stored secret, which is hex over a JSON object,
 * or the JSON answer of an OAuth token endpoint. Both paths read their tokens through
 * token_member, so a value that is not token text counts as absent. A missing required member
 * gives none instead of a partial result.
 */
#include "net/auth/credentials.hpp"

#include "net/auth/text.hpp"
#include "core/json.hpp"

#include <limits>

namespace auth {

namespace {

std::optional<std::string> token_member(const core::JsonValue& object, std::string_view key) {
    const core::JsonValue* value = object.find(key);
    if (!value || !value->is_string() || !is_token_text(value->as_string())) return std::nullopt;
    return value->as_string();
}

}  // namespace

// Reads what encode_credential_record writes: s is the token, r the refresh token, k the kind, c
// the client id and e the expiry. Only s is needed for a cookie session; a bad or null r just
// means no refresh token.
std::optional<Credentials> decode_credential_record(std::string_view secret) {
    auto bytes = hex_decode(trim_ascii_space(secret));
    if (!bytes) return std::nullopt;
    auto record = core::JsonValue::parse(*bytes);
    if (!record || !record->is_object()) return std::nullopt;
    auto token = token_member(*record, "s");
    if (!token) return std::nullopt;
    std::optional<std::string> refresh = token_member(*record, "r");

    const core::JsonValue* kind = record->find("k");
    // Cookie sessions are written without k, so its absence selects that kind.
    if (!kind || !kind->is_string()) return Credentials::cookie_session(std::move(*token), std::move(refresh));
    auto client = token_member(*record, "c");
    if (kind->as_string() != "oauth" || !client) return std::nullopt;
    std::optional<std::uint64_t> expires;
    if (const core::JsonValue* e = record->find("e"); e && e->if_u64()) expires = *e->if_u64();
    return Credentials::oauth(std::move(*client), expires, std::move(*token), std::move(refresh));
}

std::optional<Credentials> credentials_from_token_response(const core::JsonValue& answer,
                                                           std::string_view client_id,
                                                           std::uint64_t now) {
    auto access = token_member(answer, "access_token");
    const core::JsonValue* type = answer.find("token_type");
    if (!access || !type || !type->is_string() || !iequals(type->as_string(), "bearer")) return std::nullopt;
    // The id is later written into the JSON record without escaping, so it must be token text.
    if (!is_token_text(client_id)) return std::nullopt;
    std::optional<std::uint64_t> expires;
    if (const core::JsonValue* in = answer.find("expires_in"); in && in->if_u64()) {
        std::uint64_t seconds = *in->if_u64();
        std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        // Saturates instead of wrapping round to a time in the past: with now at 1000, expires_in
        // 3600 gives 4600, and a sum beyond 64 bits gives the maximum.
        expires = seconds > max - now ? max : now + seconds;
    }
    return Credentials::oauth(std::string(client_id), expires, std::move(*access),
                              token_member(answer, "refresh_token"));
}

}  // namespace auth
