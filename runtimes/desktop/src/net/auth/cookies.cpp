/*
 * Builds the Cookie header for requests to a login origin and keeps the two ceremony cookies found
 * in its answers. Both directions first ask credentials_allowed_for, then use the ceremony cookies
 * that AuthStore holds per account, under its store lock. What capture_ceremony_cookies stores
 * from one answer, build_cookie_header sends with a later request that asks for it.
 */
#include "net/auth/cookies.hpp"

#include "net/auth/credentials.hpp"
#include "net/auth/text.hpp"
#include "runtime/unicode_text.hpp"

#include <algorithm>

namespace auth {

// Gives none when the origin is not allowed or there is nothing to send, so an empty header is not
// produced. With a token T and both ceremony cookies the result reads login_token=T;
// kel_owner_bootstrap_session=A; kel_owner_claim=B.
std::optional<std::string> build_cookie_header(std::string_view origin, const HeaderList& headers,
                                               const std::optional<std::string>& token,
                                               bool attach_login, bool include_ceremony) {
    if (!credentials_allowed_for(origin, headers)) return std::nullopt;
    std::vector<std::string> parts;
    if (token && attach_login) parts.push_back(fill("login_token={}", *token));
    if (include_ceremony) {
        std::vector<std::pair<std::string, std::string>> cookies;
        {
            AuthStore& store = auth_store();
            std::lock_guard lock(store.store_lock());
            if (auto it = store.ceremony_cookies.find(account_for_origin(origin));
                it != store.ceremony_cookies.end()) {
                cookies.assign(it->second.begin(), it->second.end());
            }
        }
        // Sorting by name makes the header independent of the order in which the store's map
        // yields its entries.
        std::ranges::stable_sort(cookies, {}, &std::pair<std::string, std::string>::first);
        for (const auto& [name, value] : cookies) parts.push_back(fill("{}={}", name, value));
    }
    if (parts.empty()) return std::nullopt;
    std::string header = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) header += "; " + parts[i];
    return header;
}

// Cuts at the first equals sign, so a=b=c; Path=/ gives the name a and the value b=c. A missing
// equals sign or an empty name gives none, but an empty value is returned, since
// capture_ceremony_cookies reads it as a deletion.
std::optional<std::pair<std::string, std::string>> cookie_pair_from_set_cookie(std::string_view header) {
    std::string_view first = runtime::trim_unicode_whitespace(header.substr(0, header.find(';')));
    auto eq = first.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = runtime::trim_unicode_whitespace(first.substr(0, eq));
    if (name.empty()) return std::nullopt;
    std::string_view value = runtime::trim_unicode_whitespace(first.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::pair{std::string(name), std::string(value)};
}

namespace {

// Looks only behind the first semicolon, so the cookie's own name and value cannot match. The
// attribute name matches in any case, the value only as the exact text 0.
bool has_max_age_zero(std::string_view header) {
    auto semi = header.find(';');
    if (semi == std::string_view::npos) return false;
    std::string_view rest = header.substr(semi + 1);
    while (true) {
        auto next = rest.find(';');
        std::string_view attribute = runtime::trim_unicode_whitespace(rest.substr(0, next));
        if (auto eq = attribute.find('='); eq != std::string_view::npos) {
            if (iequals(runtime::trim_unicode_whitespace(attribute.substr(0, eq)), "max-age") &&
                runtime::trim_unicode_whitespace(attribute.substr(eq + 1)) == "0")
                return true;
        }
        if (next == std::string_view::npos) return false;
        rest.remove_prefix(next + 1);
    }
}

}  // namespace

void capture_ceremony_cookies(std::string_view origin, const HeaderList& headers,
                              const std::vector<std::string>& set_cookies) {
    if (set_cookies.empty() || !credentials_allowed_for(origin, headers)) return;
    // (name, value) to set, or (name, none) to delete, in header order.
    std::vector<std::pair<std::string, std::optional<std::string>>> updates;
    for (const std::string& header : set_cookies) {
        auto pair = cookie_pair_from_set_cookie(header);
        if (!pair || (pair->first != kBootstrapCookie && pair->first != kClaimCookie)) continue;
        // An empty value or Max-Age=0 deletes the cookie; a value that is not token text is
        // skipped and leaves the stored one as it was.
        if (pair->second.empty() || has_max_age_zero(header)) {
            updates.emplace_back(pair->first, std::nullopt);
        } else if (is_token_text(pair->second)) {
            updates.emplace_back(pair->first, pair->second);
        }
    }
    // Returning here keeps the lookup below from creating an empty entry for the account.
    if (updates.empty()) return;
    AuthStore& store = auth_store();
    std::lock_guard lock(store.store_lock());
    CeremonyCookies& cookies = store.ceremony_cookies[account_for_origin(origin)];
    // Applied in header order, so the last update for a name wins.
    for (auto& [name, value] : updates) {
        if (value) {
            cookies[name] = std::move(*value);
        } else {
            cookies.erase(name);
        }
    }
}

}  // namespace auth
