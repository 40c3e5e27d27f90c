/*
 * Checks how login sessions hand out, renew and end token pairs, and how an identity becomes the
 * page's session context. Each test opens its own store, takes an access and a refresh token from
 * `open`, then asks `identity_for` and `refresh` which of them still count. A session opened
 * without a client id is the cookie kind, and its refreshes name the empty client.
 */
#include <gtest/gtest.h>

#include "sessions.hpp"

namespace kel {
namespace {

const Identity kAnn{"did:key:ann", "Ann", "admin", "email"};

TEST(LoginSessions, RefreshTokensStayWithTheirClient) {
    LoginSessions logins;
    IssuedTokens cookie = logins.open(kAnn);
    // The lifetime given here comes back as `expires_in`; the cookie session above names none and
    // reports 0.
    IssuedTokens oauth = logins.open(kAnn, "client-a", std::chrono::seconds(60));
    EXPECT_EQ(cookie.expires_in, 0);
    EXPECT_EQ(oauth.expires_in, 60);
    // A cookie session's refresh token is no OAuth refresh token, and the reverse; nor is another
    // client's.
    EXPECT_FALSE(logins.refresh(cookie.refresh, "client-a"));
    EXPECT_FALSE(logins.refresh(oauth.refresh, ""));
    EXPECT_FALSE(logins.refresh(oauth.refresh, "client-b"));
    // Those refusals spent nothing.
    auto renewed = logins.refresh(oauth.refresh, "client-a", std::chrono::seconds(60));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(logins.identity_for(renewed->access)->did, "did:key:ann");
    EXPECT_TRUE(logins.refresh(cookie.refresh, ""));
}

TEST(LoginSessions, RevokingAnAccessTokenKeepsTheRefreshTokenButNotTheReverse) {
    LoginSessions logins;
    IssuedTokens a = logins.open(kAnn, "c", std::chrono::seconds(60));
    logins.revoke(a.access);
    EXPECT_FALSE(logins.identity_for(a.access));
    auto renewed = logins.refresh(a.refresh, "c", std::chrono::seconds(60));
    ASSERT_TRUE(renewed);
    // The refresh token is the stronger of the two: revoking it also ends the access token issued
    // with it.
    logins.revoke(renewed->refresh);
    EXPECT_FALSE(logins.identity_for(renewed->access));
    EXPECT_FALSE(logins.refresh(renewed->refresh, "c"));
}

TEST(LoginSessions, ExpiryTouchesOAuthTokensOnly) {
    LoginSessions logins;
    IssuedTokens cookie = logins.open(kAnn);
    IssuedTokens oauth = logins.open(kAnn, "c", std::chrono::seconds(3600));
    // Two sessions are open, yet the count is 1, because the cookie session's access token is
    // passed over.
    EXPECT_EQ(logins.expire_access_tokens(), 1u);
    EXPECT_FALSE(logins.identity_for(oauth.access));
    EXPECT_TRUE(logins.identity_for(cookie.access));
    // `end` is given the access token but closes the whole session, so the refresh token stops
    // working too.
    logins.end(cookie.access);
    EXPECT_FALSE(logins.identity_for(cookie.access));
    EXPECT_FALSE(logins.refresh(cookie.refresh, ""));
}

TEST(LoginSessions, SessionContextFlagsFollowTheRole) {
    struct Case {
        std::string role;
        bool admin, owner;
    };
    for (const auto& c : std::vector<Case>{{"owner", true, true}, {"admin", true, false}, {"member", false, false}}) {
        Json ctx = session_context(Identity{"d", "N", c.role, "did"});
        EXPECT_EQ(ctx["isAdmin"], c.admin) << c.role;
        EXPECT_EQ(ctx["isOwner"], c.owner) << c.role;
        EXPECT_EQ(ctx["authMethod"], "did");
    }
    EXPECT_EQ(session_context(std::nullopt), Json({{"authenticated", false}}));
}

}  // namespace
}  // namespace kel
