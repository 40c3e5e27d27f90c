#pragma once

// The daemon's login service talks to browsers through cookies; towards its own login origin the
// client behaves like one: the login cookie on cookie paths, the two owner-ceremony cookies kept
// and sent back, and session tokens captured from login answers.

#include "net/auth/origin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {
class JsonValue;
}

namespace auth {

inline constexpr std::string_view kBootstrapCookie = "kel_owner_bootstrap_session";
inline constexpr std::string_view kClaimCookie = "kel_owner_claim";

std::optional<std::string> build_cookie_header(std::string_view origin, const HeaderList& headers,
                                               const std::optional<std::string>& token,
                                               bool attach_login, bool include_ceremony);

std::optional<std::pair<std::string, std::string>> cookie_pair_from_set_cookie(std::string_view header);

void capture_ceremony_cookies(std::string_view origin, const HeaderList& headers,
                              const std::vector<std::string>& set_cookies);

// Stores cookie-session credentials found in a successful login answer; true when it stored.
bool capture_login_tokens(std::string_view origin, const core::JsonValue& answer,
                          const std::vector<std::string>& set_cookies);

}  // namespace auth
