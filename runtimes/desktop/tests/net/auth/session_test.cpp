/*
 * Checks how a daemon's session answer becomes the flat context object, and which requests signing
 * out sends. The context cases are a plain conversion from text to text, without a server. The
 * SignOut fixture plays the daemon with handlers that choose their answer by the Authorization
 * header, so the token a test stores decides the path taken. The tests then compare the server's
 * request log and what is left in the credential store.
 */
#include "net/auth/credentials.hpp"
#include "net/auth/session.hpp"
#include "net/auth/session_refresh.hpp"
#include "support/loopback_server.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::LoopbackServer;

// Takes valid JSON only, since the parse result is dereferenced unchecked. Comparing the output as
// text makes the order of the keys part of the test.
std::string ctx(std::string_view answer) {
    return auth::session_ctx_from_api_response(*core::JsonValue::parse(answer)).to_string();
}

TEST(SessionContext, BuildsTheFlatObjectInKeyOrder) {
    // Only a boolean true counts as authenticated; the string "true" loses the other fields too. A
    // displayName of 5 is not text, so fullName gives "Ada", and did, name and role are taken from
    // user when the top level lacks them. An empty did is kept while an empty avatarVersion is
    // dropped. Roles match exactly: owner sets both flags, admin sets one, and "Owner" sets none.
    // The token is not copied.
    struct Case {
        const char* answer;
        const char* context;
    } cases[] = {
        {R"({"authenticated":"true","did":"d"})", R"({"authenticated":false})"},
        {R"([true])", R"({"authenticated":false})"},
        {R"({"authenticated":true,"role":"owner","sourceProvider":"email","user":{"displayName":5,"fullName":"Ada","avatarVersion":"v2"}})",
         R"({"authenticated":true,"displayName":"Ada","role":"owner","authMethod":"email","avatarVersion":"v2","isAdmin":true,"isOwner":true})"},
        {R"({"authenticated":true,"did":"","role":"admin","sourceProvider":"did"})",
         R"({"authenticated":true,"did":"","role":"admin","authMethod":"did","isAdmin":true,"isOwner":false})"},
        {R"({"authenticated":true,"user":{"did":"u","name":"N","role":"member","avatarVersion":""}})",
         R"({"authenticated":true,"did":"u","displayName":"N","role":"member","isAdmin":false,"isOwner":false})"},
        {R"({"authenticated":true,"user":"x","role":"Owner","token":"secret"})",
         R"({"authenticated":true,"role":"Owner","isAdmin":false,"isOwner":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(ctx(c.answer), c.context) << c.answer;
}

class SignOut : public ::testing::Test {
protected:
    void SetUp() override {
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        // Only the token "expired" is rejected. A request without a token, or with the renewed
        // one, gets 200, which ends the sign-out.
        server.on("GET", std::string(auth::kLogoutPath), [this](const httplib::Request& req, httplib::Response& res) {
            res.status = req.get_header_value("Authorization") == "Bearer expired" ? 401 : 200;
        });
        server.on("POST", std::string(auth::kRefreshSessionPath), [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"sessionToken":"renewed","refreshToken":"r2"})", "application/json");
        });
        // Without the token "good" the answer is 503, which fetch_session_ctx turns into nullopt.
        server.on("GET", std::string(auth::kSessionPath), [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != "Bearer good") {
                res.status = 503;
                return;
            }
            res.set_content(R"({"authenticated":true,"role":"admin"})", "application/json");
        });
    }
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // googletest builds a new fixture for each test, so the port, the handlers and the request log
    // are fresh.
    LoopbackServer server;
};

TEST_F(SignOut, OAuthLoginsAreRevokedWithoutALogoutRequest) {
    auth::set_credentials(origin(), auth::Credentials::oauth("cid", std::nullopt, "a", "r"));
    auth::logout(server.port());
    std::string revoke = "POST " + std::string(auth::kRevokePath);
    // The login holds an access and a refresh token, and two revocations are expected. No handler
    // is registered for that path, so both get 404, and the login is forgotten all the same.
    EXPECT_EQ(paths(), (std::vector<std::string>{revoke, revoke}));
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
}

TEST_F(SignOut, WithoutALoginOneAnonymousLogoutIsSent) {
    auth::logout(server.port());
    // Exactly one request: the 200 leaves nothing to refresh or repeat.
    ASSERT_EQ(server.request_count(), 1u);
    auto req = server.requests().at(0);
    EXPECT_EQ(req.path, auth::kLogoutPath);
    EXPECT_FALSE(req.has("Authorization"));
    EXPECT_FALSE(req.has("Cookie"));
}

TEST_F(SignOut, ARejectedCookieSessionIsRefreshedOnceThenForgotten) {
    auth::set_credentials(origin(), auth::Credentials::cookie_session("expired", "r1"));
    auth::logout(server.port());
    auto log = server.requests();
    // The handler rejects "Bearer expired" with 401, the refresh returns "renewed", and the second
    // logout carries that token and gets 200. Without the 401 the log would end after one entry.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("Cookie"), "login_token=expired");
    EXPECT_EQ(log[1].path, auth::kRefreshSessionPath);
    EXPECT_EQ(log[2].header("Authorization"), "Bearer renewed");
    // The refresh brought a new session, and that one must not stay behind in the store either.
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
}

TEST_F(SignOut, SessionContextIsFetchedWithTheStoredLogin) {
    EXPECT_EQ(auth::fetch_session_ctx(server.port()), std::nullopt);  // 503
    auth::set_credentials(origin(), auth::Credentials::cookie_session("good", std::nullopt));
    auto context = auth::fetch_session_ctx(server.port());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->to_string(), R"({"authenticated":true,"role":"admin","isAdmin":true,"isOwner":false})");
    // Port zero gives no context, even though a good login is stored for the live port.
    EXPECT_EQ(auth::fetch_session_ctx(0), std::nullopt);
}

}  // namespace
