#include <sys/stat.h>

#include "sign_in_support.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

const std::string kApi = "/.well-known/service/api/";
constexpr const char* kApprovePath = "/.well-known/service/wallet/approve";

class LoginService : public ::testing::Test {
protected:
    DevDaemon daemon{{test_support::DevDaemon::kControlApi}, DevDaemon::Access::SignedIn};

    Answer call(const std::string& rel, const Json& args, httplib::Headers headers = {}) {
        headers.emplace("Accept", "application/json");
        return post(daemon, kApi + rel, args, headers);
    }
    std::string access_key() const {
        return slurp(daemon.home() / ".hox/access-key").substr(0, 43);
    }
    // The approve page's form, posted as a browser does (with its Origin unless `with_origin` is
    // false).
    Answer approve_page_post(const httplib::Params& form, bool with_origin = true,
                             httplib::Headers headers = {}) {
        if (with_origin)
            headers.emplace("Origin", "http://127.0.0.1:" + std::to_string(daemon.port()));
        auto client = client_for(daemon);
        return to_answer(client.Post(kApprovePath, headers, form));
    }
    void script(const Json& patch) {
        ASSERT_EQ(post(daemon, "/_standin/script", patch, {{"x-standin-control", daemon.control_token()}}).status, 200);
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

TEST_F(LoginService, AStrangersWalletSignInStaysPendingUntilTheOwnerApproves) {
    auto start = call("did/login/token", Json::object());
    ASSERT_EQ(start.status, 200);
    const std::string id = start.body["token"];
    EXPECT_EQ(start.body["url"],
              "http://localhost:" + std::to_string(daemon.port()) + kApprovePath + "?token=" + id);
    for (int i = 0; i < 10; ++i) {
        auto poll = call("did/login/status", Json{{"token", id}});
        EXPECT_EQ(poll.body["data"]["status"], "pending") << i;
        EXPECT_FALSE(poll.body.contains("sessionToken"));
    }
    // Opening the approve page approves nothing; posting it needs the owner and the page's Origin.
    EXPECT_EQ(get(daemon, std::string(kApprovePath) + "?token=" + id).status, 200);
    EXPECT_EQ(approve_page_post({{"token", id}}).status, 403);
    EXPECT_EQ(approve_page_post({{"token", id}, {"accessKey", std::string(43, 'A')}}).status, 403);
    EXPECT_EQ(approve_page_post({{"token", id}, {"accessKey", access_key()}}, false).status, 403);
    EXPECT_EQ(call("did/login/status", Json{{"token", id}}).body["data"]["status"], "pending");

    EXPECT_EQ(approve_page_post({{"token", id}, {"accessKey", access_key()}}).status, 200);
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

// The approve page says where the request came from and what approving grants.
TEST_F(LoginService, TheWalletApprovePageSaysWhoAsksForWhat) {
    script(Json{{"identity", {{"displayName", "Test Owner"}}}});
    const std::string origin = "http://localhost:" + std::to_string(daemon.port());
    auto start = call("did/login/token", Json::object(),
                      {{"Host", "localhost:" + std::to_string(daemon.port())}, {"Origin", origin}});
    ASSERT_EQ(start.status, 200);
    auto page = get(daemon, std::string(kApprovePath) + "?token=" + start.body["token"].get<std::string>());
    EXPECT_NE(page.raw.find("<code id=\"origin\">" + origin + "</code>"), std::string::npos) << page.raw;
    EXPECT_NE(page.raw.find("to sign in to this daemon as Test Owner (owner)"), std::string::npos);
    EXPECT_NE(page.raw.find("id=\"approve\""), std::string::npos);

    const std::string session =
        call("access-key/authorize", Json{{"accessKey", access_key()}}).body["sessionToken"];
    auto bind = call("did/bind/token", Json::object(), bearer(session));
    auto bind_page = get(daemon, std::string(kApprovePath) + "?token=" + bind.body["token"].get<std::string>());
    EXPECT_NE(bind_page.raw.find("to bind a wallet to the account of Test Owner"), std::string::npos);

    auto unknown = get(daemon, std::string(kApprovePath) + "?token=made-up");
    EXPECT_NE(unknown.raw.find("unknown or expired"), std::string::npos);
    EXPECT_EQ(unknown.raw.find("id=\"approve\""), std::string::npos);
}

TEST_F(LoginService, WalletApprovalFromAnOwnerSessionTheControlApiOrAScript) {
    const std::string owner =
        call("access-key/authorize", Json{{"accessKey", access_key()}}).body["sessionToken"];
    auto by_session = call("did/connect/start", Json::object());
    const std::string id = by_session.body["token"];
    EXPECT_EQ(approve_page_post({{"token", id}}, true, {{"Cookie", "login_token=" + owner}}).status,
              200);
    expect_signed_in(call("did/connect/status", Json{{"token", id}}), "did");
    // A session whose role is not "owner" proves nothing.
    script(Json{{"identity", {{"role", "member"}}}});
    const std::string member =
        call("access-key/authorize", Json{{"accessKey", access_key()}}).body["sessionToken"];
    auto by_member = call("did/login/token", Json::object());
    EXPECT_EQ(approve_page_post({{"token", by_member.body["token"]}}, true,
                                {{"Cookie", "login_token=" + member}})
                  .status,
              403);

    auto by_control = call("did/login/token", Json::object());
    const std::string id2 = by_control.body["token"];
    auto approve = post(daemon, "/_standin/approve", Json{{"tokens", {id2}}}, {{"x-standin-control", daemon.control_token()}});
    EXPECT_EQ(approve.body["approved"], 1);
    expect_signed_in(call("did/login/status", Json{{"token", id2}}), "did");
    EXPECT_EQ(approve_page_post({{"token", "made-up"}, {"accessKey", access_key()}}).status, 404);

    script(Json{{"did", {{"autoApproveAfter", 2}}}});
    const std::string id3 = call("did/login/token", Json::object()).body["token"];
    EXPECT_EQ(call("did/login/status", Json{{"token", id3}}).body["data"]["status"], "pending");
    EXPECT_EQ(call("did/login/status", Json{{"token", id3}}).body["data"]["status"], "pending");
    EXPECT_EQ(call("did/login/status", Json{{"token", id3}}).body["data"]["status"], "approved");
}

TEST_F(LoginService, BindingAWalletNeedsASignedInUserAndGivesNoTokens) {
    EXPECT_EQ(call("did/bind/token", Json::object()).status, 401);
    const std::string session = expect_signed_in(
        call("access-key/authorize", Json{{"accessKey", access_key()}}), "access-key");
    auto bind = call("did/bind/token", Json::object(), bearer(session));
    ASSERT_EQ(bind.status, 200);
    ASSERT_EQ(post(daemon, "/_standin/approve", Json{{"token", bind.body["token"]}}, {{"x-standin-control", daemon.control_token()}}).status, 200);
    auto status = call("did/bind/status", Json{{"token", bind.body["token"]}});
    EXPECT_EQ(status.body["data"]["status"], "approved");
    EXPECT_FALSE(status.body.contains("sessionToken"));
    EXPECT_FALSE(set_cookie_value(status, "login_token").has_value());
}

TEST_F(LoginService, EmailSendsAreRateLimited) {
    script(Json{{"email", {{"allowed", {"ann@example.test"}}}}});
    EXPECT_EQ(call("email/sendCode", Json{{"email", "not-an-address"}}).status, 400);
    EXPECT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).body, Json::parse(R"({"ok":true,"data":{"sent":true}})"));
    EXPECT_EQ(call("email/send", Json{{"email", "Ann@Example.test"}}).status, 200);
    auto limited = call("email/sendCode", Json{{"email", "ann@example.test"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(header_of(limited, "Retry-After"), "30");
    EXPECT_EQ(limited.body, Json::parse(R"({"ok":false,"error":{"message":"Too many requests","code":"RATE_LIMITED"}})"));
}

// Only addresses the owner set up get a code, and each signs in as the identity set up for it: a
// member unless the owner made it the owner.
TEST_F(LoginService, EmailSignInIsForConfiguredAddressesAsTheirOwnIdentity) {
    script(Json{{"email",
                 {{"code", "246810"},
                  {"allowed",
                   {{"Ann@Example.test", {{"did", "did:key:ann"}, {"displayName", "Ann"}}},
                    {"boss@example.test", {{"role", "owner"}}}}}}}});
    for (const std::string stranger : {"eve@example.test", "ann@example.test.evil"}) {
        auto refused = call("email/sendCode", Json{{"email", stranger}});
        EXPECT_EQ(refused.status, 403) << stranger;
        EXPECT_EQ(refused.body["error"]["code"], "EMAIL_NOT_ALLOWED");
        EXPECT_EQ(call("email/login", Json{{"email", stranger}, {"code", "246810"}}).status, 400);
    }
    EXPECT_FALSE(std::filesystem::exists(daemon.home() / ".hox/email-code"));

    ASSERT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).status, 200);
    const std::string ann = expect_signed_in(
        call("email/login", Json{{"email", "ann@example.test"}, {"code", "246810"}}), "email");
    auto who = get(daemon, kApi + "did/session", bearer(ann));
    EXPECT_EQ(who.body["did"], "did:key:ann");
    EXPECT_EQ(who.body["role"], "member");
    EXPECT_EQ(who.body["user"]["displayName"], "Ann");

    ASSERT_EQ(call("email/sendCode", Json{{"email", "boss@example.test"}}).status, 200);
    const std::string boss = expect_signed_in(
        call("email/login", Json{{"email", "boss@example.test"}, {"code", "246810"}}), "email");
    EXPECT_EQ(get(daemon, kApi + "did/session", bearer(boss)).body["role"], "owner");

    // Taken off the list, an address signs in no more, even with the code it was sent.
    ASSERT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).status, 200);
    script(Json{{"email", {{"allowed", Json::array()}}}});
    EXPECT_EQ(call("email/login", Json{{"email", "ann@example.test"}, {"code", "246810"}}).status,
              400);
}

TEST_F(LoginService, EmailCodesAreFreshPerSendAndAddressAndWorkOnce) {
    script(Json{{"email",
                 {{"allowed",
                   {"ann@example.test", "bob@example.test", "carol@example.test",
                    "dan@example.test"}}}}});
    auto sent_code = [&](const std::string& email) {
        EXPECT_EQ(call("email/sendCode", Json{{"email", email}}).status, 200);
        const auto file = daemon.home() / ".hox/email-code";
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return slurp(file).substr(0, 6);
    };
    const std::string ann = sent_code("ann@example.test");
    const std::string bob = sent_code("bob@example.test");
    ASSERT_EQ(ann.size(), 6u);
    // One address's code is not another's (unless chance made them equal).
    if (ann != bob) {
        auto refused = call("email/login", Json{{"email", "bob@example.test"}, {"code", ann}});
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body["error"]["code"], "INVALID_CODE");
    }
    EXPECT_EQ(call("email/login", Json{{"email", "carol@example.test"}, {"code", ann}}).status,
              400);
    expect_signed_in(call("email/login", Json{{"email", "ann@example.test"}, {"code", ann}}),
                     "email");
    EXPECT_EQ(call("email/login", Json{{"email", "ann@example.test"}, {"code", ann}}).status, 400);
    // A script fixes the code for tests.
    script(Json{{"email", {{"code", "424242"}}}});
    EXPECT_EQ(sent_code("dan@example.test"), "424242");
    expect_signed_in(call("email/login", Json{{"email", "dan@example.test"}, {"code", "424242"}}),
                     "email");
}

TEST_F(LoginService, FiveWrongEmailCodesVoidTheCodeUntilANewSend) {
    script(Json{{"email", {{"code", "135790"}, {"allowed", {"ann@example.test"}}}}});
    ASSERT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).status, 200);
    for (const std::string wrong : {"000000", "111111", "222222", "333333", "444444"})
        EXPECT_EQ(call("email/login", Json{{"email", "ann@example.test"}, {"code", wrong}}).status,
                  400)
            << wrong;
    auto sixth = call("email/login", Json{{"email", "ann@example.test"}, {"code", "135790"}});
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.body["error"]["code"], "RATE_LIMITED");
    ASSERT_EQ(call("email/sendCode", Json{{"email", "ann@example.test"}}).status, 200);
    expect_signed_in(call("email/login", Json{{"email", "ann@example.test"}, {"code", "135790"}}),
                     "email");
}

// Wrong codes count across every address: spreading guesses over addresses and sending new codes
// buys nothing once 20 were wrong within ten minutes.
TEST_F(LoginService, WrongEmailCodesShareOneBudgetThatSendsDoNotReset) {
    std::vector<std::string> addresses;
    for (int i = 0; i < 6; ++i) addresses.push_back("user" + std::to_string(i) + "@example.test");
    script(Json{{"email", {{"code", "975310"}, {"allowed", addresses}}}});
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(call("email/sendCode", Json{{"email", addresses[i]}}).status, 200);
        for (int guess = 0; guess < 4; ++guess)
            ASSERT_EQ(call("email/login", Json{{"email", addresses[i]},
                                               {"code", "00000" + std::to_string(guess)}})
                          .status,
                      400);
    }
    ASSERT_EQ(call("email/sendCode", Json{{"email", addresses[5]}}).status, 200);
    auto limited = call("email/login", Json{{"email", addresses[5]}, {"code", "975310"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["error"]["code"], "RATE_LIMITED");
    const int retry_after = std::atoi(header_of(limited, "Retry-After").c_str());
    EXPECT_GT(retry_after, 590);
    EXPECT_LE(retry_after, 600);
    EXPECT_FALSE(limited.body.contains("sessionToken"));
    ASSERT_EQ(call("email/sendCode", Json{{"email", addresses[5]}}).status, 200);
    EXPECT_EQ(call("email/login", Json{{"email", addresses[5]}, {"code", "975310"}}).status, 429);
    EXPECT_EQ(call("email/login", Json{{"email", addresses[0]}, {"code", "975310"}}).status, 429);
}

TEST_F(LoginService, AccessKeyLivesInAPrivateFileAndIsChecked) {
    const auto key_file = daemon.home() / ".hox/access-key";
    struct stat st {};
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = slurp(key_file).substr(0, 43);
    ASSERT_EQ(
        post(daemon, "/_standin/requests", Json{{"keep", true}}, {{"x-standin-control", daemon.control_token()}})
            .status,
        200);
    auto refused = call("access-key/authorize", Json{{"accessKey", key.substr(0, 42) + "x"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"]["code"], "FORBIDDEN");
    expect_signed_in(call("access-key/authorize", Json{{"accessKey", key}}), "access-key");
    // The key is printed once, at start, for the person who started the daemon; neither the key nor
    // a token reaches the request log, and no token reaches the output.
    const std::string session = call("access-key/authorize", Json{{"accessKey", key}}).body["sessionToken"];
    auto log = get(daemon, "/_standin/requests", {{"x-standin-control", daemon.control_token()}});
    const std::string output = daemon.log_text();
    EXPECT_NE(output.find("owner access key: " + key), std::string::npos) << output;
    EXPECT_EQ(output.find(key, output.find(key) + 1), std::string::npos);
    EXPECT_EQ(output.find(session), std::string::npos);
    EXPECT_NE(log.raw.find("/access-key/authorize"), std::string::npos) << log.raw;
    for (const auto& secret : {key, session}) EXPECT_EQ(log.raw.find(secret), std::string::npos);
}

TEST_F(LoginService, CookieSessionRefreshRotatesAndLogoutEnds) {
    auto signed_in = call("access-key/authorize", Json{{"accessKey", access_key()}});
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

    for (const Json& body : {Json::object(), Json{{"accessKey", std::string(43, 'A')}}}) {
        auto refused = post(daemon, "/_kel/security/first-owner/knock", body);
        EXPECT_EQ(refused.status, 403) << dump_json(body);
        EXPECT_EQ(refused.body["error"]["code"], "FORBIDDEN");
    }
    EXPECT_EQ(get(daemon, "/_kel/security/first-owner/knock").body, Json({{"claimed", false}}));
    auto claim =
        post(daemon, "/_kel/security/first-owner/knock", Json{{"accessKey", access_key()}});
    ASSERT_EQ(claim.status, 200) << claim.raw;
    EXPECT_EQ(claim.body["claimed"], true);
    for (const std::string name : {"kel_owner_bootstrap_session", "kel_owner_claim"}) {
        EXPECT_EQ(set_cookie_value(claim, name), "") << name;
    }
    auto who = get(daemon, kApi + "did/session", bearer(claim.body["sessionToken"]));
    EXPECT_EQ(who.body["role"], "owner");
    EXPECT_EQ(who.body["sourceProvider"], "knock");

    auto again =
        post(daemon, "/_kel/security/first-owner/knock", Json{{"accessKey", access_key()}});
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
    const std::string session =
        call("access-key/authorize", Json{{"accessKey", access_key()}}).body["sessionToken"];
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
