#include "sign_in_support.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

class OAuthSignIn : public ::testing::Test {
protected:
    DevDaemon daemon{{test_support::DevDaemon::kControlApi}, DevDaemon::Access::SignedIn};
    // Most tests here are about the protocol, so the owner's consent is skipped as tests may.
    void SetUp() override { auto_approve(true); }
    void auto_approve(bool on) {
        ASSERT_EQ(post(daemon, "/_standin/script", Json{{"oauth", {{"autoApprove", on}}}},
                       {{"x-standin-control", daemon.control_token()}})
                      .status,
                  200);
    }
};

class OAuthConsent : public ::testing::Test {
protected:
    DevDaemon daemon{{test_support::DevDaemon::kControlApi}, DevDaemon::Access::SignedIn};

    // Authorize, follow to the sign-in page, and read the consent form's ticket.
    std::string consent_ticket(const std::string& client_id) {
        auto a = get(daemon, authorize_target(client_id));
        EXPECT_EQ(a.status, 302);
        // The HTTP client hands Location over percent-decoded once; the ticket is base64url either
        // way.
        const std::string login = header_of(a, "Location");
        EXPECT_TRUE(login.starts_with(
            "/.well-known/service/login?return_to=/.well-known/service/oauth/authorize?"))
            << login;
        auto page =
            get(daemon, "/.well-known/service/login?consent=" + query_param(login, "consent"),
                {{"Accept", "text/html"}});
        EXPECT_EQ(page.status, 200);
        for (const char* id : {"id=\"approve\"", "id=\"deny\"", "name=\"accessKey\""})
            EXPECT_NE(page.raw.find(id), std::string::npos) << page.raw;
        const std::string marker = "name=\"ticket\" value=\"";
        auto at = page.raw.find(marker);
        if (at == std::string::npos) return "";
        std::string ticket = page.raw.substr(at + marker.size());
        return ticket.substr(0, ticket.find('"'));
    }
    // The consent form posted as the browser does.
    Answer answer(const httplib::Params& form, httplib::Headers headers = {}) {
        headers.emplace("Origin", "http://127.0.0.1:" + std::to_string(daemon.port()));
        auto client = client_for(daemon);
        return to_answer(client.Post("/.well-known/service/oauth/consent", headers, form));
    }
    std::string access_key() const {
        return slurp(daemon.home() / ".hox/access-key").substr(0, 43);
    }
};

// Register, authorize, exchange (a wrong verifier refused), use, refresh, revoke, session, logout.
TEST_F(OAuthSignIn, WholeSignInWithPkceRefreshAndRevoke) {
    const std::string client_id = register_client(daemon);
    ASSERT_EQ(client_id.size(), 43u);
    EXPECT_EQ(gated_status(daemon, {}), 401);

    auto refused = exchange(daemon, client_id, authorize_code(daemon, client_id), "wrong-verifier-wrong-verifier-wrong-verifier");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"], "invalid_grant");

    auto tokens = exchange(daemon, client_id, authorize_code(daemon, client_id));
    ASSERT_EQ(tokens.status, 200) << tokens.raw;
    EXPECT_EQ(tokens.body["token_type"], "bearer");
    EXPECT_EQ(tokens.body["expires_in"], 3600);
    const std::string access = tokens.body["access_token"], refresh = tokens.body["refresh_token"];
    EXPECT_EQ(access.size(), 43u);
    EXPECT_EQ(gated_status(daemon, bearer(access)), 200);

    auto session = get(daemon, "/.well-known/service/api/did/session", bearer(access));
    EXPECT_EQ(session.body["authenticated"], true);
    EXPECT_EQ(session.body["sourceProvider"], "oauth");
    EXPECT_EQ(session.body["user"]["role"], "owner");

    // Refresh rotates: the new pair works, the old refresh and access tokens do not.
    auto rotated = post(daemon, "/.well-known/service/oauth/token",
                        Json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", client_id}});
    ASSERT_EQ(rotated.status, 200) << rotated.raw;
    const std::string access2 = rotated.body["access_token"], refresh2 = rotated.body["refresh_token"];
    EXPECT_NE(access2, access);
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(gated_status(daemon, bearer(access)), 401);
    EXPECT_EQ(gated_status(daemon, bearer(access2)), 200);
    auto reused = post(daemon, "/.well-known/service/oauth/token",
                       Json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", client_id}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body["error"], "invalid_grant");

    // Revoking the refresh token ends the whole grant; revoke always answers 200 {}.
    auto revoked = post(daemon, "/.well-known/service/oauth/revoke", Json{{"token", refresh2}});
    EXPECT_EQ(revoked.status, 200);
    EXPECT_EQ(revoked.body, Json::object());
    EXPECT_EQ(gated_status(daemon, bearer(access2)), 401);
    EXPECT_EQ(get(daemon, "/.well-known/service/api/did/session", bearer(access2)).body, Json({{"authenticated", false}}));
    EXPECT_EQ(post(daemon, "/.well-known/service/oauth/revoke", Json{{"token", "never-issued"}}).status, 200);
}

TEST_F(OAuthSignIn, AbandonedClientsExpireAfterADayButSignedInOnesKeepRefreshing) {
    const std::string abandoned = register_client(daemon);
    const std::string kept = register_client(daemon);
    auto tokens = exchange(daemon, kept, authorize_code(daemon, kept));
    ASSERT_EQ(tokens.status, 200) << tokens.raw;
    const httplib::Headers control{{"x-standin-control", daemon.control_token()}};
    ASSERT_EQ(post(daemon, "/_standin/age-clients", Json{{"hours", 23}}, control).status, 200);
    EXPECT_EQ(get(daemon, authorize_target(abandoned)).status, 302);  // a use restarts its day
    ASSERT_EQ(post(daemon, "/_standin/age-clients", Json{{"hours", 25}}, control).status, 200);
    // A new registration sweeps, and a lookup never finds an abandoned client either way.
    register_client(daemon);

    auto unknown = get(daemon, authorize_target(abandoned));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(unknown.raw.find("unknown client_id"), std::string::npos) << unknown.raw;
    auto refreshed = post(daemon, "/.well-known/service/oauth/token",
                          Json{{"grant_type", "refresh_token"},
                               {"refresh_token", tokens.body["refresh_token"]},
                               {"client_id", kept}});
    EXPECT_EQ(refreshed.status, 200) << refreshed.raw;
}

TEST_F(OAuthSignIn, ACodeWorksOnceAndItsReplayRevokesTheTokens) {
    const std::string client_id = register_client(daemon);
    const std::string code = authorize_code(daemon, client_id);
    auto first = exchange(daemon, client_id, code);
    ASSERT_EQ(first.status, 200);
    const std::string access = first.body["access_token"];
    auto replay = exchange(daemon, client_id, code);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.body["error"], "invalid_grant");
    EXPECT_EQ(gated_status(daemon, bearer(access)), 401);
}

TEST_F(OAuthSignIn, AuthorizeRefusesWithoutRedirecting) {
    const std::string client_id = register_client(daemon);
    const std::string listener = "http://127.0.0.1:5000/cb";
    auto loopback = post(daemon, "/.well-known/service/oauth/register",
                         Json{{"redirect_uris", {listener}}, {"token_endpoint_auth_method", "none"}});
    ASSERT_EQ(loopback.status, 201) << loopback.raw;
    const std::string loopback_id = loopback.body["client_id"];
    ASSERT_EQ(get(daemon, authorize_target(loopback_id, kChallenge, listener)).status, 302);
    struct Case {
        std::string target;
        std::string error;
    };
    // A redirect URI counts only as registered, byte for byte: no prefix, case or other spelling.
    auto near_miss = [&](const std::string& id, const std::string& uri) {
        return authorize_target(id, kChallenge, uri);
    };
    const std::vector<Case> cases = {
        {authorize_target("unknown-client"), "invalid_client"},
        {authorize_target(client_id, kChallenge, "app.kel.desktop://auth-callback"), "invalid_request"},
        {authorize_target(client_id, kChallenge, "https://elsewhere.example/cb"), "invalid_request"},
        {near_miss(client_id, kRedirectUri + "/"), "invalid_request"},
        {near_miss(client_id, kRedirectUri + "x"), "invalid_request"},
        {near_miss(client_id, kRedirectUri + "?next=x"), "invalid_request"},
        {near_miss(client_id, kRedirectUri + "#x"), "invalid_request"},
        {near_miss(client_id, kRedirectUri + " "), "invalid_request"},
        {near_miss(client_id, "APP.KEL.DESKTOP:/auth-callback"), "invalid_request"},
        {near_miss(client_id, "app.kel.desktop:/auth-%63allback"), "invalid_request"},
        {near_miss(client_id, "app.kel.desktop:/auth"), "invalid_request"},
        {near_miss(client_id, ""), "invalid_request"},
        {near_miss(client_id, listener), "invalid_request"},
        {near_miss(loopback_id, kRedirectUri), "invalid_request"},
        {near_miss(loopback_id, "http://127.0.0.2:5000/cb"), "invalid_request"},
        {near_miss(loopback_id, "http://localhost:5000/cb"), "invalid_request"},
        {near_miss(loopback_id, "http://127.0.0.1:5001/cb"), "invalid_request"},
        {near_miss(loopback_id, "http://127.0.0.1:5000/cb/../cb"), "invalid_request"},
        {near_miss(loopback_id, "http://127.0.0.1:5000@127.0.0.1:6000/cb"), "invalid_request"},
        {authorize_target(client_id, kChallenge, kRedirectUri, "plain"), "invalid_request"},
        {authorize_target(client_id, "short"), "invalid_request"},
        {authorize_target(client_id, std::string(42, 'a') + "="), "invalid_request"},
    };
    for (const auto& c : cases) {
        auto a = get(daemon, c.target);
        EXPECT_EQ(a.status, 400) << c.target;
        EXPECT_EQ(a.body["error"], c.error) << c.target;
        EXPECT_EQ(header_of(a, "Location"), "") << c.target;
    }
}

TEST_F(OAuthSignIn, TokenEndpointErrors) {
    const std::string client_id = register_client(daemon);
    const std::string other_client = register_client(daemon);
    struct Case {
        Json body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"grant_type", "password"}, {"client_id", client_id}}, 400, "unsupported_grant_type"},
        {{{"grant_type", "authorization_code"}, {"client_id", client_id}}, 400, "invalid_request"},
        {{{"grant_type", "refresh_token"}, {"refresh_token", "x"}, {"client_id", "nobody"}}, 401, "invalid_client"},
        {{{"grant_type", "refresh_token"}, {"refresh_token", "x"}, {"client_id", client_id}}, 400, "invalid_grant"},
        {{{"grant_type", "authorization_code"}, {"code", "made-up"}, {"redirect_uri", kRedirectUri},
          {"client_id", client_id}, {"code_verifier", kVerifier}}, 400, "invalid_grant"},
    };
    for (const auto& c : cases) {
        auto a = post(daemon, "/.well-known/service/oauth/token", c.body);
        EXPECT_EQ(a.status, c.status) << dump_json(c.body);
        EXPECT_EQ(a.body["error"], c.error) << dump_json(c.body);
        EXPECT_TRUE(a.body["error_description"].is_string());
    }
    // A code is bound to its client and redirect URI.
    EXPECT_EQ(exchange(daemon, other_client, authorize_code(daemon, client_id)).body["error"], "invalid_grant");
    auto wrong_redirect = post(daemon, "/.well-known/service/oauth/token",
                               Json{{"grant_type", "authorization_code"}, {"code", authorize_code(daemon, client_id)},
                                    {"redirect_uri", "other:/auth-callback"}, {"client_id", client_id}, {"code_verifier", kVerifier}});
    EXPECT_EQ(wrong_redirect.body["error"], "invalid_grant");
    // Registration refuses what a public client cannot use.
    auto bad = post(daemon, "/.well-known/service/oauth/register",
                    Json{{"redirect_uris", {"no-scheme"}}, {"token_endpoint_auth_method", "none"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["error"], "invalid_redirect_uri");
    auto secret = post(daemon, "/.well-known/service/oauth/register",
                       Json{{"redirect_uris", {kRedirectUri}}, {"token_endpoint_auth_method", "client_secret_post"}});
    EXPECT_EQ(secret.body["error"], "invalid_client_metadata");
}

TEST_F(OAuthConsent, OnlyTheOwnerApprovesAndATicketAnswersOnce) {
    const std::string client_id = register_client(daemon);
    const std::string ticket = consent_ticket(client_id);
    ASSERT_EQ(ticket.size(), 43u);
    for (const auto& form : std::vector<httplib::Params>{
             {{"ticket", ticket}, {"decision", "approve"}},
             {{"ticket", ticket}, {"decision", "approve"}, {"accessKey", std::string(43, 'A')}}}) {
        auto refused = answer(form);
        EXPECT_EQ(refused.status, 403) << refused.raw;
        EXPECT_EQ(header_of(refused, "Location"), "");
    }
    // Without its Origin the form post is no browser's answer.
    auto client = client_for(daemon);
    EXPECT_EQ(
        client
            .Post("/.well-known/service/oauth/consent",
                  httplib::Params{
                      {"ticket", ticket}, {"decision", "approve"}, {"accessKey", access_key()}})
            ->status,
        403);

    auto approved =
        answer({{"ticket", ticket}, {"decision", "approve"}, {"accessKey", access_key()}});
    ASSERT_EQ(approved.status, 302) << approved.raw;
    const std::string callback = header_of(approved, "Location");
    EXPECT_TRUE(callback.starts_with(kRedirectUri + "?"));
    EXPECT_EQ(query_param(callback, "state"), "st4te-0123456789abcdef");
    auto tokens = exchange(daemon, client_id, query_param(callback, "code"));
    EXPECT_EQ(tokens.status, 200) << tokens.raw;
    EXPECT_EQ(gated_status(daemon, bearer(tokens.body.value("access_token", ""))), 200);
    // The ticket cannot be replayed, not even by the owner.
    EXPECT_EQ(
        answer({{"ticket", ticket}, {"decision", "approve"}, {"accessKey", access_key()}}).status,
        400);
}

// The consent page says who asks (the name it registered, as its own claim), where the sign-in
// goes and what it grants; a made-up ticket gets no form.
TEST_F(OAuthConsent, ThePageNamesTheClientItsRedirectAndWhatItAsksFor) {
    put(daemon.root() / ".daemon/script.json", R"({"identity":{"displayName":"Test Owner"}})");
    auto registered = post(daemon, "/.well-known/service/oauth/register",
                           Json{{"client_name", "Notes <b>Sync</b>"},
                                {"redirect_uris", {"notes.sync:/cb"}}});
    ASSERT_EQ(registered.status, 201);
    const std::string client_id = registered.body["client_id"];
    auto a = get(daemon, authorize_target(client_id, kChallenge, "notes.sync:/cb"));
    const std::string ticket = query_param(header_of(a, "Location"), "consent");
    auto page = get(daemon, "/.well-known/service/login?consent=" + ticket, {{"Accept", "text/html"}});
    EXPECT_NE(page.raw.find("calling itself &ldquo;Notes &lt;b&gt;Sync&lt;/b&gt;&rdquo;"),
              std::string::npos)
        << page.raw;
    EXPECT_EQ(page.raw.find("<b>Sync"), std::string::npos);
    EXPECT_NE(page.raw.find("<code id=\"consent-redirect\">notes.sync:/cb</code>"), std::string::npos);
    EXPECT_NE(page.raw.find("to sign in to this daemon as Test Owner (owner)"), std::string::npos);
    EXPECT_NE(page.raw.find("refresh token"), std::string::npos);

    auto unknown = get(daemon, "/.well-known/service/login?consent=" + std::string(43, 'x'),
                       {{"Accept", "text/html"}});
    EXPECT_NE(unknown.raw.find("unknown or expired"), std::string::npos);
    EXPECT_EQ(unknown.raw.find("id=\"approve\""), std::string::npos);
}

TEST_F(OAuthConsent, AnOwnerSessionApprovesAndDenyNeedsOnlyTheTicket) {
    const std::string client_id = register_client(daemon);
    auto signed_in = post(daemon, "/.well-known/service/api/access-key/authorize",
                          Json{{"accessKey", access_key()}});
    const std::string owner = signed_in.body["sessionToken"];
    auto approved = answer({{"ticket", consent_ticket(client_id)}, {"decision", "approve"}},
                           {{"Cookie", "login_token=" + owner}});
    ASSERT_EQ(approved.status, 302) << approved.raw;
    EXPECT_FALSE(query_param(header_of(approved, "Location"), "code").empty());

    const std::string ticket = consent_ticket(client_id);
    auto denied = answer({{"ticket", ticket}, {"decision", "deny"}});
    ASSERT_EQ(denied.status, 302);
    EXPECT_EQ(query_param(header_of(denied, "Location"), "error"), "access_denied");
    EXPECT_EQ(query_param(header_of(denied, "Location"), "code"), "");
    EXPECT_EQ(
        answer({{"ticket", ticket}, {"decision", "approve"}, {"accessKey", access_key()}}).status,
        400);
}

// An answer is sent to the redirect URI only while the client that registered it is kept: once it
// is dropped, Deny (which anyone holding the ticket may give) and Approve redirect nowhere.
TEST_F(OAuthConsent, AnAnswerForADroppedClientRedirectsNowhere) {
    const std::string client_id = register_client(daemon);
    const std::string denied = consent_ticket(client_id);
    const std::string approved = consent_ticket(client_id);
    ASSERT_EQ(post(daemon, "/_standin/age-clients", Json{{"hours", 25}},
                   {{"x-standin-control", daemon.control_token()}})
                  .status,
              200);
    for (const auto& form : std::vector<httplib::Params>{
             {{"ticket", denied}, {"decision", "deny"}},
             {{"ticket", approved}, {"decision", "approve"}, {"accessKey", access_key()}}}) {
        auto answered = answer(form);
        EXPECT_EQ(answered.status, 400) << answered.raw;
        EXPECT_EQ(answered.body["error"], "invalid_request");
        EXPECT_EQ(header_of(answered, "Location"), "");
    }
}

TEST_F(OAuthSignIn, ExpiredAccessTokenAsksForBearerAuthentication) {
    const std::string client_id = register_client(daemon);
    auto tokens = exchange(daemon, client_id, authorize_code(daemon, client_id));
    const std::string access = tokens.body["access_token"];
    ASSERT_EQ(post(daemon, "/_standin/expire", Json::object(), {{"x-standin-control", daemon.control_token()}}).status, 200);
    auto a = rpc(daemon, Json{{"type", "stat"}, {"path", "/"}}, bearer(access));
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(header_of(a, "WWW-Authenticate"), "Bearer");
    EXPECT_EQ(a.body, Json::parse(R"({"ok":false,"error":{"message":"authentication required","code":"UNAUTHORIZED"}})"));
    // The refresh token still renews it.
    auto renewed = post(daemon, "/.well-known/service/oauth/token",
                        Json{{"grant_type", "refresh_token"}, {"refresh_token", tokens.body["refresh_token"]}, {"client_id", client_id}});
    EXPECT_EQ(gated_status(daemon, bearer(renewed.body.value("access_token", ""))), 200);
}

}  // namespace
}  // namespace kel::testing
