#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <httplib.h>

#include "sessions.hpp"

namespace kel {

// Page sessions (a `sessionId` scoping RPC, with the token uploads must present) and the boot tokens
// that a page join turns into one, keyed by the digests of their ids. Logins live in `LoginSessions`.
// Anyone may make both, so both are bounded: a page session unused for ten minutes ends, and beyond
// the cap the least recently used goes; boot tokens last five minutes, the oldest going first.
class SessionRegistry {
public:
    // A new page session: {sessionId, sessionToken}.
    std::pair<std::string, std::string> create_page_session();
    bool has_page_session(std::string_view session_id) const;
    // The page session exists and its token matches.
    bool page_session_accepts(std::string_view session_id, std::string_view token) const;
    // A single-use boot token for a page, kept for the page join to consume.
    std::string issue_boot_token(const std::string& page);
    // True once for a token issued for `page`; the token is gone afterwards.
    bool consume_boot_token(std::string_view token, std::string_view page);

    static constexpr size_t kMaxPageSessions = 4096;
    static constexpr size_t kMaxBootTokens = 4096;
    static constexpr auto kUnusedPageSessionLifetime = std::chrono::minutes(10);

private:
    struct PageSession {
        std::string token;
        mutable std::chrono::steady_clock::time_point last_used;
    };
    // The live page session with this id, its use noted; end() when unknown or expired. Locked.
    std::map<std::string, PageSession, std::less<>>::const_iterator find_page_session(
        std::string_view session_id) const;

    mutable std::mutex mutex_;
    std::map<std::string, PageSession, std::less<>> page_sessions_;
    struct BootToken {
        std::string page;
        std::chrono::steady_clock::time_point expires;
    };
    std::map<std::string, BootToken, std::less<>> boot_tokens_;
};

bool is_loopback_address(std::string_view address);

// The bearer token, else the `login_token` cookie, of a request.
std::optional<std::string> request_credential(const httplib::Request& req);

// The token of an `Authorization: Bearer` header (scheme in any case).
std::optional<std::string> bearer_token(const httplib::Request& req);

// The `login_token` cookie of a request.
std::optional<std::string> login_cookie(const httplib::Request& req);

// The identity behind the request's credential, when it names a live login.
std::optional<Identity> request_identity(const httplib::Request& req, const LoginSessions& logins);

// Access to the file service, exec actions, raw files and uploads: a live login credential, or, under
// the development switch `--open`, any loopback caller.
bool request_allowed(const httplib::Request& req, const LoginSessions& logins, bool open);

// Cookie names of a request, in order.
std::vector<std::string> cookie_names(const httplib::Request& req);

}  // namespace kel
