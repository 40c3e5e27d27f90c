/*
 * Keeps short-lived page sessions and boot tokens in memory, and works out who stands behind an
 * HTTP request. Both maps are keyed by the SHA-256 of a random secret that is handed out in clear,
 * and one mutex guards them both. Adding an entry first sweeps the expired ones, then evicts until
 * there is room. The request half takes a credential from the headers and asks `LoginSessions` for
 * its identity, which request_allowed turns into a yes or no.
 */
#include "auth_gate.hpp"

#include <algorithm>

#include "encoding.hpp"

namespace kel {

namespace {
constexpr auto kBootTokenLifetime = std::chrono::minutes(5);
}  // namespace

std::pair<std::string, std::string> SessionRegistry::create_page_session() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Sweeping first keeps a live session from being evicted while dead ones still fill the map.
    std::erase_if(page_sessions_, [now](const auto& e) {
        return e.second.last_used + kUnusedPageSessionLifetime <= now;
    });
    // Leaves at most 4095 entries, so the one added below fits the cap. The map cannot be empty
    // inside the loop, so min_element has an entry to return.
    while (page_sessions_.size() >= kMaxPageSessions)
        page_sessions_.erase(std::ranges::min_element(
            page_sessions_, {}, [](const auto& e) { return e.second.last_used; }));
    std::string id = random_token();
    std::string token = random_token();
    page_sessions_[sha256_hex(id)] = PageSession{token, now};
    return {id, token};
}

std::map<std::string, SessionRegistry::PageSession, std::less<>>::const_iterator
SessionRegistry::find_page_session(std::string_view session_id) const {
    auto it = find_by_secret(page_sessions_, session_id);
    if (it == page_sessions_.end()) return it;
    const auto now = std::chrono::steady_clock::now();
    // An expired entry is reported as unknown but stays in the map until the next
    // create_page_session sweeps it. Exactly ten minutes already counts as expired, as in that
    // sweep.
    if (it->second.last_used + kUnusedPageSessionLifetime <= now) return page_sessions_.end();
    // This writes through a const iterator, which works because `last_used` is mutable; the caller
    // must hold `mutex_` even though the method is const.
    it->second.last_used = now;
    return it;
}

bool SessionRegistry::has_page_session(std::string_view session_id) const {
    std::lock_guard lock(mutex_);
    return find_page_session(session_id) != page_sessions_.end();
}

bool SessionRegistry::page_session_accepts(std::string_view session_id,
                                           std::string_view token) const {
    std::lock_guard lock(mutex_);
    auto it = find_page_session(session_id);
    if (it == page_sessions_.end()) return false;
    return !token.empty() && constant_time_equal(it->second.token, token);
}

std::string SessionRegistry::issue_boot_token(const std::string& page) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(boot_tokens_, [now](const auto& entry) { return entry.second.expires <= now; });
    while (boot_tokens_.size() >= kMaxBootTokens)
        boot_tokens_.erase(std::ranges::min_element(
            boot_tokens_, {}, [](const auto& e) { return e.second.expires; }));
    std::string token = random_token();
    boot_tokens_[sha256_hex(token)] = BootToken{page, now + kBootTokenLifetime};
    return token;
}

bool SessionRegistry::consume_boot_token(std::string_view token, std::string_view page) {
    std::lock_guard lock(mutex_);
    auto it = find_by_secret(boot_tokens_, token);
    // A wrong page leaves the token in place for the right one. Check and erase share one lock, so
    // two joins racing with the same token cannot both succeed.
    if (it == boot_tokens_.end() || it->second.page != page || it->second.expires <= std::chrono::steady_clock::now())
        return false;
    boot_tokens_.erase(it);
    return true;
}


bool is_loopback_address(std::string_view address) {
    return address == "::1" || address.starts_with("127.") || address.starts_with("::ffff:127.");
}

namespace {

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

template <typename F>
void for_each_cookie(const httplib::Request& req, F&& f) {
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        std::string header = req.get_header_value("Cookie", i);
        size_t start = 0;
        // For "a=1; b=2" (8 characters) the pieces end at 3 and 8; start then becomes 9 and the
        // loop stops. The first '=' splits a pair, so values may contain more of them, and pairs
        // without a name are skipped.
        while (start <= header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos) end = header.size();
            std::string pair = trim(std::string_view(header).substr(start, end - start));
            auto eq = pair.find('=');
            if (eq != std::string::npos && eq > 0) f(trim(pair.substr(0, eq)), trim(pair.substr(eq + 1)));
            start = end + 1;
        }
    }
}

}  // namespace

std::optional<std::string> login_cookie(const httplib::Request& req) {
    std::optional<std::string> cookie;
    for_each_cookie(req, [&](const std::string& name, const std::string& value) {
        // The walk cannot be stopped early, so the `!cookie` test is what makes the first
        // non-empty value win.
        if (!cookie && name == "login_token" && !value.empty()) cookie = value;
    });
    return cookie;
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    if (auth.size() > 7 && std::equal(auth.begin(), auth.begin() + 7, "Bearer ",
                                      [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return trim(auth.substr(7));
    return std::nullopt;
}

std::optional<std::string> request_credential(const httplib::Request& req) {
    // A bearer token wins outright: when it names no login, the cookie is not tried.
    if (auto token = bearer_token(req)) return token;
    return login_cookie(req);
}

std::optional<Identity> request_identity(const httplib::Request& req, const LoginSessions& logins) {
    auto credential = request_credential(req);
    if (!credential) return std::nullopt;
    return logins.identity_for(*credential);
}

std::vector<std::string> cookie_names(const httplib::Request& req) {
    std::vector<std::string> names;
    for_each_cookie(req, [&](const std::string& name, const std::string&) { names.push_back(name); });
    return names;
}

bool request_allowed(const httplib::Request& req, const LoginSessions& logins, bool open) {
    if (open && is_loopback_address(req.remote_addr)) return true;
    return request_identity(req, logins).has_value();
}

}  // namespace kel
