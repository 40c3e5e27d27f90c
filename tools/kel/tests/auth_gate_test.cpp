/*
 * Tests who gets past the login gate and how sessions and one-time tokens behave. A login is
 * opened once and its credential is tried by header and by cookie, from loopback and from
 * elsewhere, with the gate open and closed. The page session and boot token tests call the
 * registry directly, without a server.
 */
#include <gtest/gtest.h>

#include "auth_gate.hpp"

namespace kel {
namespace {

httplib::Request request_from(const std::string& address, httplib::Headers headers) {
    httplib::Request req;
    req.remote_addr = address;
    req.headers = std::move(headers);
    return req;
}

// The gate in front of the file service, exec actions, raw files and uploads.
TEST(AuthGate, NeedsAKnownCredentialUnlessOpenAndLoopback) {
    LoginSessions logins;
    const std::string good = logins.open(Identity{"did:x", "X", "owner", "email"}).access;
    struct Case {
        std::string address;
        httplib::Headers headers;
        bool open;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", {}, false, false},
        {"127.0.0.1", {}, true, true},
        {"::1", {}, true, true},
        {"192.168.1.20", {}, true, false},
        {"192.168.1.20", {{"Authorization", "Bearer " + good}}, false, true},
        {"127.0.0.1", {{"Authorization", "bearer " + good}}, false, true},
        {"127.0.0.1", {{"Authorization", "Bearer wrong"}}, false, false},
        {"127.0.0.1", {{"Cookie", "theme=dark; login_token=" + good}}, false, true},
        {"127.0.0.1", {{"Cookie", "login_token=" + good + "X"}}, false, false},
    };
    for (const auto& c : cases) {
        auto req = request_from(c.address, c.headers);
        EXPECT_EQ(request_allowed(req, logins, c.open), c.allowed) << c.address << " open=" << c.open;
    }
    // Must come after the loop, whose accepted rows need the login alive. The same header that
    // passed there now fails.
    logins.revoke(good);
    EXPECT_FALSE(request_allowed(request_from("127.0.0.1", {{"Authorization", "Bearer " + good}}), logins, false));
}

TEST(AuthGate, PageSessionNeedsItsToken) {
    SessionRegistry sessions;
    auto [id, token] = sessions.create_page_session();
    EXPECT_EQ(id.size(), 43u);
    EXPECT_NE(id, token);
    EXPECT_TRUE(sessions.page_session_accepts(id, token));
    EXPECT_FALSE(sessions.page_session_accepts(id, ""));
    EXPECT_FALSE(sessions.page_session_accepts(id, "other"));
    EXPECT_FALSE(sessions.page_session_accepts("unknown", token));
}

TEST(AuthGate, BootTokensAreSingleUseAndBoundToTheirPage) {
    SessionRegistry sessions;
    std::string token = sessions.issue_boot_token("login");
    // The try for the wrong page comes first on purpose: it fails without using the token up, so
    // the next line can still succeed.
    EXPECT_FALSE(sessions.consume_boot_token(token, "my"));
    EXPECT_TRUE(sessions.consume_boot_token(token, "login"));
    EXPECT_FALSE(sessions.consume_boot_token(token, "login"));
}

}  // namespace
}  // namespace kel
