/*
 * Drives the daemon's OAuth sign-in from a test, one helper for each leg. A client id from
 * `register_client` goes into `authorize_code`, which reads the code out of the redirect, and
 * `exchange` trades that code for the token answer. The helpers share one redirect URI and one
 * PKCE pair, so the legs agree unless a test passes another value on purpose. A failed check
 * inside a helper marks the test as failed but does not stop it.
 */
#pragma once

#include <string>

#include "daemon_client.hpp"

namespace kel::testing {

// Registered, sent to authorize and repeated at the exchange, so the legs name the same address.
inline const std::string kRedirectUri = "app.kel.desktop:/auth-callback";
// A PKCE pair worked out independently: challenge = base64url(SHA-256(verifier)), unpadded.
inline const std::string kVerifier = "dBjftJeZ4CVP-mJ0pMWBdxPKG2g6yk_D7W7yjYOLO7A";
inline const std::string kChallenge = "nFCBsD_8AQvw9nF50l7hA7vxTdQE-ma0ve_yUfCQQ4I";

// The decoded value of one query item of a URL ("" when absent).
inline std::string query_param(const std::string& url, const std::string& key) {
    auto q = url.find('?');
    if (q == std::string::npos) return "";
    std::string query = url.substr(q + 1);
    size_t start = 0;
    // A trailing `&` leaves `start` equal to the size and gives one empty item; after the last
    // item `start` is size + 1 and the loop ends.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        // The `=` belongs to the match, so a search for `code` passes over `code_challenge=x`.
        if (item.starts_with(key + "=")) {
            std::string raw = item.substr(key.size() + 1), out;
            for (size_t i = 0; i < raw.size(); ++i) {
                // In "a%2F" the `%` is at 1 and 1 + 2 < 4, so it decodes to "a/"; a `%` with fewer
                // than two characters after it is kept as it stands.
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    out += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += raw[i] == '+' ? ' ' : raw[i];
                }
            }
            return out;
        }
        start = end + 1;
    }
    return "";
}

inline std::string register_client(const test_support::DevDaemon& daemon) {
    auto a = post(daemon, "/.well-known/service/oauth/register",
                  Json{{"client_name", "KEL Desktop"},
                       {"redirect_uris", {kRedirectUri}},
                       {"grant_types", {"authorization_code", "refresh_token"}},
                       {"response_types", {"code"}},
                       {"token_endpoint_auth_method", "none"}});
    EXPECT_EQ(a.status, 201) << a.raw;
    // An answer object without an id gives "", since the check above does not return early.
    return a.body.value("client_id", "");
}

inline std::string authorize_target(const std::string& client_id, const std::string& challenge = kChallenge,
                                    const std::string& redirect_uri = kRedirectUri, const std::string& method = "S256") {
    // The redirect URI holds `:` and `/` and is therefore encoded; the fixed state must stay equal
    // to the one `authorize_code` expects back.
    return "/.well-known/service/oauth/authorize?response_type=code&client_id=" + client_id +
           "&redirect_uri=" + percent_encode(redirect_uri) + "&code_challenge=" + challenge +
           "&code_challenge_method=" + method + "&state=st4te-0123456789abcdef";
}

// Authorizes (auto-approve) and returns the code the callback carries.
inline std::string authorize_code(const test_support::DevDaemon& daemon, const std::string& client_id) {
    auto a = get(daemon, authorize_target(client_id));
    EXPECT_EQ(a.status, 302) << a.raw;
    const std::string location = header_of(a, "Location");
    EXPECT_TRUE(location.starts_with(kRedirectUri + "?")) << location;
    EXPECT_EQ(query_param(location, "state"), "st4te-0123456789abcdef");
    return query_param(location, "code");
}

// A test that wants a PKCE mismatch passes another verifier; the default belongs to `kChallenge`.
inline Answer exchange(const test_support::DevDaemon& daemon, const std::string& client_id, const std::string& code,
                       const std::string& verifier = kVerifier) {
    return post(daemon, "/.well-known/service/oauth/token",
                Json{{"grant_type", "authorization_code"},
                     {"code", code},
                     {"redirect_uri", kRedirectUri},
                     {"client_id", client_id},
                     {"code_verifier", verifier}});
}

// A stat of "/" through the gated file service.
inline int gated_status(const test_support::DevDaemon& daemon, httplib::Headers headers) {
    return rpc(daemon, Json{{"type", "stat"}, {"path", "/"}}, std::move(headers)).status;
}

}  // namespace kel::testing
