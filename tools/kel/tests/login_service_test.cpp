#include <sys/stat.h>

#include "sign_in_support.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

const std::string kApi = "/.well-known/service/api/";

class LoginService : public ::testing::Test {
protected:
    DevDaemon daemon{{"--control-token", "ctl"}, DevDaemon::Access::SignedIn};

    Answer call(const std::string& rel, const Json& args, httplib::Headers headers = {}) {
        headers.emplace("Accept", "application/json");
        return post(daemon, kApi + rel, args, headers);
    }
    void script(const Json& patch) {
        ASSERT_EQ(post(daemon, "/_standin/script", patch, {{"x-standin-control", "ctl"}}).status, 200);
    }
    // The tokens of a sign-in answer: in the body and as the login cookie, and usable.
    std::string expect_signed_in(const Answer& a, const std::string& method) {
        EXPECT_EQ(a.status, 200) << a.raw;
        const std::string session = a.body.value("sessionToken", "");
        EXPECT_EQ(session.size(), 43u) << a.raw;
        EXPECT_EQ(a.body.value("refreshToken", "").size(), 43u);
        EXPECT_EQ(set_cookie_value(a, "login_token"), session);
        auto who = get(daemon, kApi + "did/session", {{"Cookie", "login_token=" + session}});
        EXPECT_EQ(who.body["authenticated"], true);
        EXPECT_EQ(who.body["sourceProvider"], method);
        EXPECT_EQ(gated_status(daemon, bearer(session)), 200);
        return session;
    }
};

TEST_F(LoginService, WalletSignInPollsPendingThenApprovedWithTokens) {
    auto start = call("did/login/token", Json::object());
    ASSERT_EQ(start.status, 200);
    const std::string id = start.body["token"];
    EXPECT_EQ(start.body["url"], "http://localhost:" + std::to_string(daemon.port()) +
                                     "/.well-known/service/wallet/approve?token=" + id);
    // Two pending answers, then approval with the tokens, once.
    for (int i = 0; i < 2; ++i) {
        auto poll = call("did/login/status", Json{{"token", id}});
        EXPECT_EQ(poll.body["data"]["status"], "pending");
        EXPECT_FALSE(poll.body.contains("sessionToken"));
    }
    auto approved = call("did/login/status", Json{{"token", id}});
    EXPECT_EQ(approved.body["data"]["status"], "approved");
    expect_signed_in(approved, "did");
    auto again = call("did/login/status", Json{{"token", id}});
    EXPECT_EQ(again.body["data"]["status"], "approved");
    EXPECT_FALSE(again.body.contains("sessionToken"));

    EXPECT_EQ(call("did/login/status", Json{{"token", "unknown"}}).body["data"]["status"], "error");
    // A request of one flow is not a request of another.
    EXPECT_EQ(call("did/connect/status", Json{{"token", id}}).body["data"]["status"], "error");
    EXPECT_EQ(call("did/connect/complete", Json::object()).body, Json::parse(R"({"ok":true,"data":{"status":"complete"}})"));
}

TEST_F(LoginService, WalletApprovalByItsUrlOrTheControlApi) {
    script(Json{{"did", {{"autoApproveAfter", -1}}}});
    auto by_url = call("did/connect/start", Json::object());
    const std::string id = by_url.body["token"];
    EXPECT_EQ(call("did/connect/status", Json{{"token", id}}).body["data"]["status"], "pending");
    EXPECT_EQ(get(daemon, "/.well-known/service/wallet/approve?token=" + id).status, 200);
    expect_signed_in(call("did/connect/status", Json{{"token", id}}), "did");

    auto by_control = call("did/login/token", Json::object());
    const std::string id2 = by_control.body["token"];
    auto approve = post(daemon, "/_standin/approve", Json{{"tokens", {id2}}}, {{"x-standin-control", "ctl"}});
    EXPECT_EQ(approve.body["approved"], 1);
    expect_signed_in(call("did/login/status", Json{{"token", id2}}), "did");
    EXPECT_EQ(get(daemon, "/.well-known/service/wallet/approve?token=made-up").status, 404);
}

TEST_F(LoginService, BindingAWalletNeedsASignedInUserAndGivesNoTokens) {
    EXPECT_EQ(call("did/bind/token", Json::object()).status, 401);
    const std::string session = expect_signed_in(call("access-key/authorize", Json{{"accessKey", slurp(daemon.home() / ".hox/access-key").substr(0, 43)}}), "access-key");
    auto bind = call("did/bind/token", Json::object(), bearer(session));
    ASSERT_EQ(bind.status, 200);
    ASSERT_EQ(post(daemon, "/_standin/approve", Json{{"token", bind.body["token"]}}, {{"x-standin-control", "ctl"}}).status, 200);
    auto status = call("did/bind/status", Json{{"token", bind.body["token"]}});
    EXPECT_EQ(status.body["data"]["status"], "approved");
    EXPECT_FALSE(status.body.contains("sessionToken"));
    EXPECT_FALSE(set_cookie_value(status, "login_token").has_value());
}

TEST_F(LoginService, EmailCodeSignInWithRateLimit) {
    const std::string code = slurp(daemon.home() / ".hox/email-code").substr(0, 6);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(call("email/sendCode", Json{{"email", "not-an-address"}}).status, 400);
    EXPECT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).body, Json::parse(R"({"ok":true,"data":{"sent":true}})"));
    EXPECT_EQ(call("email/send", Json{{"email", "Ann@Example.test"}}).status, 200);
    auto limited = call("email/sendCode", Json{{"email", "ann@example.test"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(header_of(limited, "Retry-After"), "30");
    EXPECT_EQ(limited.body, Json::parse(R"({"ok":false,"error":{"message":"Too many requests","code":"RATE_LIMITED"}})"));

    std::string wrong = code;
    wrong[0] = wrong[0] == '9' ? '0' : char(wrong[0] + 1);
    auto refused = call("email/login", Json{{"email", "ann@example.test"}, {"code", wrong}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"]["code"], "INVALID_CODE");
    // No code was sent to this address.
    EXPECT_EQ(call("email/login", Json{{"email", "bob@example.test"}, {"code", code}}).status, 400);
    expect_signed_in(call("email/login", Json{{"email", "ann@example.test"}, {"code", code}}), "email");
    EXPECT_EQ(call("email/login", Json{{"email", "ann@example.test"}, {"code", code}}).status, 400);
}

TEST_F(LoginService, AccessKeyLivesInAPrivateFileAndIsChecked) {
    const auto key_file = daemon.home() / ".hox/access-key";
    struct stat st {};
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = slurp(key_file).substr(0, 43);
    auto refused = call("access-key/authorize", Json{{"accessKey", key.substr(0, 42) + "x"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"]["code"], "FORBIDDEN");
    expect_signed_in(call("access-key/authorize", Json{{"accessKey", key}}), "access-key");
    // Neither the key nor a token reaches the daemon's output or its request log.
    const std::string session = call("access-key/authorize", Json{{"accessKey", key}}).body["sessionToken"];
    auto log = get(daemon, "/_standin/requests", {{"x-standin-control", "ctl"}});
    for (const auto& secret : {key, session}) {
        EXPECT_EQ(daemon.log_text().find(secret), std::string::npos);
        EXPECT_EQ(log.raw.find(secret), std::string::npos);
    }
}

TEST_F(LoginService, CookieSessionRefreshRotatesAndLogoutEnds) {
    auto signed_in = call("access-key/authorize", Json{{"accessKey", slurp(daemon.home() / ".hox/access-key").substr(0, 43)}});
    const std::string session = signed_in.body["sessionToken"], refresh = signed_in.body["refreshToken"];
    auto refreshed = post(daemon, kApi + "did/refreshSession", Json::object(), bearer(refresh));
    ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
    const std::string session2 = refreshed.body["sessionToken"];
    EXPECT_NE(session2, session);
    EXPECT_EQ(set_cookie_value(refreshed, "login_token"), session2);
    EXPECT_EQ(gated_status(daemon, bearer(session)), 401);
    EXPECT_EQ(post(daemon, kApi + "did/refreshSession", Json::object(), bearer(refresh)).status, 401);
    EXPECT_EQ(post(daemon, kApi + "did/refreshSession", Json::object()).status, 401);

    auto logout = get(daemon, kApi + "did/logout", {{"Authorization", "Bearer " + session2}, {"Cookie", "login_token=" + session2}});
    EXPECT_EQ(logout.status, 200);
    EXPECT_EQ(set_cookie_value(logout, "login_token"), "");
    EXPECT_NE(header_values(logout, "Set-Cookie")[0].find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(gated_status(daemon, bearer(session2)), 401);
    EXPECT_EQ(post(daemon, kApi + "did/refreshSession", Json::object(), bearer(refreshed.body["refreshToken"])).status, 401);
}

TEST_F(LoginService, FirstOwnerKnockClaimsOnceAndEndsTheCeremonyCookies) {
    auto state = get(daemon, "/_kel/security/first-owner/knock", {{"Accept", "application/json"}});
    EXPECT_EQ(state.body, Json({{"claimed", false}}));
    auto config = call("did/login-config", Json::object());
    EXPECT_EQ(config.body["data"]["claimed"], false);
    EXPECT_EQ(set_cookie_value(config, "kel_owner_bootstrap_session").value_or("").size(), 43u);

    auto claim = post(daemon, "/_kel/security/first-owner/knock", Json::object());
    ASSERT_EQ(claim.status, 200);
    EXPECT_EQ(claim.body["claimed"], true);
    for (const std::string name : {"kel_owner_bootstrap_session", "kel_owner_claim"}) {
        EXPECT_EQ(set_cookie_value(claim, name), "") << name;
    }
    auto who = get(daemon, kApi + "did/session", bearer(claim.body["sessionToken"]));
    EXPECT_EQ(who.body["role"], "owner");
    EXPECT_EQ(who.body["sourceProvider"], "knock");

    auto again = post(daemon, "/_kel/security/first-owner/knock", Json::object());
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["error"]["code"], "ALREADY_CLAIMED");
    EXPECT_EQ(get(daemon, "/_kel/security/first-owner/knock").body, Json({{"claimed", true}}));
    // Login-service answers on the other origin now delete the ceremony cookies too.
    auto after = call("did/login-config", Json::object());
    EXPECT_EQ(after.body["data"]["claimed"], true);
    EXPECT_EQ(set_cookie_value(after, "kel_owner_bootstrap_session"), "");
    EXPECT_EQ(set_cookie_value(after, "kel_owner_claim"), "");
}

TEST_F(LoginService, InvitationsUnsupportedMethodsAndScriptedAnswers) {
    auto resolved = call("invitations/resolve-code", Json{{"code", "AB-12"}});
    EXPECT_EQ(resolved.body["data"]["id"], "inv-AB-12");
    EXPECT_EQ(call("invitations/resolve-code", Json{{"code", "no/slash"}}).status, 404);
    auto info = get(daemon, kApi + "team/invitations/inv-AB-12/info");
    EXPECT_EQ(info.body["data"], Json({{"id", "inv-AB-12"}, {"status", "open"}}));
    EXPECT_EQ(call("invitations/other/info", Json::object()).status, 404);
    EXPECT_EQ(call("invitations/inv-AB-12/accept", Json::object()).status, 401);
    const std::string session = call("access-key/authorize", Json{{"accessKey", slurp(daemon.home() / ".hox/access-key").substr(0, 43)}}).body["sessionToken"];
    EXPECT_EQ(call("invitations/inv-AB-12/accept", Json::object(), bearer(session)).body["data"]["status"], "accepted");
    EXPECT_EQ(call("invitations/inv-AB-12/decline", Json::object()).status, 404);

    for (const std::string rel : {"passkey/auth", "passkey/register/options", "oauth/login", "oauth/bind"}) {
        auto a = call(rel, Json::object());
        EXPECT_EQ(a.status, 400) << rel;
        EXPECT_EQ(a.body["error"]["code"], "UNSUPPORTED") << rel;
    }
    script(Json{{"serviceCalls", {{"/.well-known/service/api/email/sendCode",
                                   {{"status", 429}, {"headers", {{"Retry-After", "7"}}}, {"body", {{"ok", false}, {"retryAfterSeconds", 7}}}}}}}});
    auto scripted = call("email/sendCode", Json{{"email", "ann@example.test"}});
    EXPECT_EQ(scripted.status, 429);
    EXPECT_EQ(header_of(scripted, "Retry-After"), "7");
    EXPECT_EQ(scripted.body, Json::parse(R"({"ok":false,"retryAfterSeconds":7})"));
    // GET with a query works like POST with a body.
    EXPECT_EQ(get(daemon, kApi + "invitations/resolve-code?code=XY").body["data"]["id"], "inv-XY");
}

}  // namespace
}  // namespace kel::testing
