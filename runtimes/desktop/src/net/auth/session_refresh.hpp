#pragma once

// Keeps a stored login alive: single-flight refresh of an account's credentials, and OAuth token
// revocation.

#include "net/auth/credentials.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// Held for the whole of every refresh and sign-out, network requests included; taken before the
// credential store's locks.
std::mutex& refresh_lock();

// True: the stored credentials may have changed, read them again and retry.
bool refresh_credentials(std::string_view origin, const std::optional<std::string>& expected_refresh);
bool refresh_session(std::string_view origin, const Credentials& current);
void revoke_oauth_tokens(std::string_view origin, const Credentials& oauth);

inline constexpr std::string_view kTokenPath = "/.well-known/service/oauth/token";
inline constexpr std::string_view kRevokePath = "/.well-known/service/oauth/revoke";
inline constexpr std::string_view kRefreshSessionPath = "/.well-known/service/api/did/refreshSession";

}  // namespace auth
