/*
 * Tests sign-in piece by piece and then as a flow against a scripted login service. prepare finds
 * or registers a client id and builds the authorize address, a browser session returns a callback
 * address, and complete checks that callback and trades its code for a token. The SsoFlow fixture
 * gives each test its own server and an empty credential store. SsoError::rejected carries the
 * server's own words, while failed carries a text made on this side.
 */
#include "net/sso/sso.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "net/auth/credentials.hpp"
#include "net/auth/secret_backend.hpp"
#include "net/auth/text.hpp"
#include "support/loopback_server.hpp"
#include "runtime/base64.hpp"

namespace {

using Kind = sso::CallbackError::Kind;

TEST(Sso, PkceChallengeAndRandomText) {
    // Worked out independently: base64url(SHA-256(verifier)), unpadded.
    EXPECT_EQ(sso::code_challenge("dBjftJeZ4CVP-mJ0pMWBdxPKG2g6yk_D7W7yjYOLO7A"), "nFCBsD_8AQvw9nF50l7hA7vxTdQE-ma0ve_yUfCQQ4I");
    // The bits of fb ff split into 62, 63 and 60, which are "-", "_" and "8". The first two are
    // where the URL alphabet differs from plain base64.
    EXPECT_EQ(runtime::base64url_encode("\xfb\xff"), "-_8");
    // Four bytes need six characters, and the usual "==" at the end is left off.
    EXPECT_EQ(runtime::base64url_encode("abcd"), "YWJjZA");
    auto attempt = sso::Attempt::make("cid");
    ASSERT_TRUE(attempt);
    // Without padding, 22 characters stand for 16 random bytes and 43 for 32 bytes.
    EXPECT_EQ(attempt->state.size(), 22u);
    EXPECT_EQ(attempt->verifier.size(), 43u);
    EXPECT_NE(attempt->verifier, sso::Attempt::make("cid")->verifier);
    auto big = auth::random_b64url(600);  // more than one chunk of the random source
    ASSERT_TRUE(big);
    // 600 bytes are 200 groups of three, and each group gives four characters, so 800 is exact. A
    // gap or overlap between chunks of a different length would show here.
    EXPECT_EQ(big->size(), 800u);
}

// Values are form-encoded, so the space in "c 1" becomes "+", and ":" and "/" in the redirect
// address become "%3A" and "%2F". The address carries the challenge only; the verifier is kept
// back until the token request.
TEST(Sso, AuthorizePath) {
    sso::Attempt attempt{"c 1", "st", "dBjftJeZ4CVP-mJ0pMWBdxPKG2g6yk_D7W7yjYOLO7A"};
    EXPECT_EQ(sso::authorize_path(attempt),
              "/.well-known/service/oauth/authorize?response_type=code&client_id=c+1&redirect_uri=app.kel.desktop%3A%2Fauth-"
              "callback&code_challenge=nFCBsD_8AQvw9nF50l7hA7vxTdQE-ma0ve_yUfCQQ4I&code_challenge_method=S256&state=st");
}

struct CallbackCase {
    std::string url;
    // Holds the decoded code on success, or the whole error, so that a denial's texts are compared
    // as well.
    std::expected<std::string, sso::CallbackError> expected;
};

TEST(Sso, CallbackReading) {
    sso::Attempt attempt{"cid", "S1", "v"};
    auto refused = [](Kind k) { return std::unexpected(sso::CallbackError{k, {}, {}}); };
    const std::string code513(513, 'c');
    // The rows fix the order of the checks. A wrong address comes first, then a repeated
    // parameter, which is malformed even when both values are right. The state is compared before
    // an error is read, so "state=S2&error=access_denied" is a mismatch and not a denial. Then
    // come the denial and the code itself. "%2B" decodes to a plus and "+" to a space, as "No+way"
    // shows. With "//auth-callback" the name becomes a host instead of a path, so the address is
    // foreign.
    CallbackCase cases[] = {
        {"app.kel.desktop:/auth-callback?code=abc&state=S1", "abc"},
        {"  APP.kel.desktop:/auth-callback?state=S1&code=a%2Bb%7E&x=1+2#frag  ", "a+b~"},
        {"app.kel.desktop://auth-callback?code=abc&state=S1", refused(Kind::ForeignUrl)},
        {"app.kel.desktop:/auth-callback/?code=abc&state=S1", refused(Kind::ForeignUrl)},
        {"https://evil/auth-callback?code=abc&state=S1", refused(Kind::ForeignUrl)},
        {"not a url", refused(Kind::ForeignUrl)},
        {"app.kel.desktop:/auth-callback?code=abc&state=S1&state=S1", refused(Kind::Malformed)},
        {"app.kel.desktop:/auth-callback?state=S2&error=access_denied", refused(Kind::StateMismatch)},
        {"app.kel.desktop:/auth-callback?code=abc", refused(Kind::StateMismatch)},
        {"app.kel.desktop:/auth-callback?code=abc&state=S", refused(Kind::StateMismatch)},
        {"app.kel.desktop:/auth-callback?state=S1&error=access_denied",
         std::unexpected(sso::CallbackError{Kind::Denied, "access_denied", std::nullopt})},
        {"app.kel.desktop:/auth-callback?state=S1&error=e&error_description=No+way",
         std::unexpected(sso::CallbackError{Kind::Denied, "e", "No way"})},
        {"app.kel.desktop:/auth-callback?state=S1&code=" + code513, refused(Kind::Malformed)},
        {"app.kel.desktop:/auth-callback?state=S1&code=a%20b", refused(Kind::Malformed)},
        {"app.kel.desktop:/auth-callback?state=S1", refused(Kind::MissingCode)},
    };
    for (const auto& c : cases) EXPECT_EQ(sso::read_callback(attempt, c.url), c.expected) << c.url;
    // Both states are empty and therefore equal, yet the callback is still refused: equality alone
    // does not prove that it belongs to this attempt.
    EXPECT_EQ(sso::read_callback(sso::Attempt{"cid", "", "v"}, "app.kel.desktop:/auth-callback?state=&code=a"),
              refused(Kind::StateMismatch));
}

// The description wins over the error code. If it is present but blank or not a string, the result
// is empty and "error" is not used instead; the code serves only when there is no description at
// all.
TEST(Sso, ServerCopy) {
    auto copy = [](const char* text) { return sso::server_copy(*core::JsonValue::parse(text)); };
    EXPECT_EQ(copy(R"({"error":"e","error_description":"Nope"})"), "Nope");
    EXPECT_EQ(copy(R"({"error":"e","error_description":"  "})"), std::nullopt);
    EXPECT_EQ(copy(R"({"error":"e","error_description":5})"), std::nullopt);
    EXPECT_EQ(copy(R"({"error":"e"})"), "e");
    EXPECT_EQ(copy("null"), std::nullopt);
}

// A login service on loopback whose answers each test sets.
class SsoFlow : public ::testing::Test {
protected:
    // Client ids and credentials live in a store shared by the process, so without this reset one
    // test's saved id would change which requests the next one sends.
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    // This is the key under which sign-in saves the client id and credentials, so it must match
    // the login origin for the same port.
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    // The status and body are copied into the handler. A later call for the same route takes over
    // from the earlier one, which RegistrationAnswers relies on.
    void answer(const std::string& method, const std::string& path, int status, std::string body) {
        server.on(method, path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        // The query is cut off before comparing. Without a "?" find gives npos, and substr then
        // keeps the whole path.
        for (auto& r : server.requests()) n += r.path.substr(0, r.path.find('?')) == path;
        return n;
    }
    test_support::LoopbackServer server;
};

TEST_F(SsoFlow, PreflightAnsweringAPageFails) {
    // A saved id makes prepare test it with a request to the authorize route first. A redirect is
    // the good answer there, so a page with status 200 stops the sign-in.
    auth::write_client_id(origin(), "known");
    answer("GET", "/.well-known/service/oauth/authorize", 200, "<html>");
    auto prepared = sso::prepare(server.port());
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), sso::SsoError::failed("authorize preflight answered 200"));
}

TEST_F(SsoFlow, ForgottenClientIsRegisteredAgain) {
    auth::write_client_id(origin(), "stale");
    // invalid_client says that the server no longer knows the saved id. That leads to a new
    // registration instead of an error, and "fresh" replaces "stale" in the store.
    answer("GET", "/.well-known/service/oauth/authorize", 400, R"({"error":"invalid_client"})");
    answer("POST", "/.well-known/service/oauth/register", 201, R"({"client_id":"fresh"})");
    auto prepared = sso::prepare(server.port());
    ASSERT_TRUE(prepared) << prepared.error().text;
    EXPECT_EQ(prepared->attempt.client_id, "fresh");
    EXPECT_EQ(auth::oauth_client_id(origin()), "fresh");
    EXPECT_TRUE(prepared->url.starts_with(origin() + "/.well-known/service/oauth/authorize?response_type=code&client_id=fresh&"));
    // The registration is the last request, so the new id is not put through another preflight.
    auto regs = server.requests();
    EXPECT_EQ(regs.back().body,
              R"({"client_name":"KEL Desktop","redirect_uris":["app.kel.desktop:/auth-callback"],"grant_types":["authorization_code","refresh_token"],"response_types":["code"],"token_endpoint_auth_method":"none"})");
}

// No id is saved by any of these failures, so each prepare goes straight to registration. The 403
// has a text for the user and is rejected; the 500 body is not JSON, so only the status is
// reported. An id containing a space counts as no id, even with status 201.
TEST_F(SsoFlow, RegistrationAnswers) {
    answer("POST", "/.well-known/service/oauth/register", 403, R"({"error":"closed","error_description":"Registration is closed"})");
    EXPECT_EQ(sso::prepare(server.port()).error(), sso::SsoError::rejected("Registration is closed"));
    answer("POST", "/.well-known/service/oauth/register", 500, "oops");
    EXPECT_EQ(sso::prepare(server.port()).error(), sso::SsoError::failed("client registration answered 500"));
    answer("POST", "/.well-known/service/oauth/register", 201, R"({"client_id":"a b"})");
    EXPECT_EQ(sso::prepare(server.port()).error(), sso::SsoError::failed("client registration returned no client_id"));
}

// A comma does not stop the id from serving this attempt, but it keeps the id out of the store, so
// a later sign-in would have to register again.
TEST_F(SsoFlow, ClientIdThatIsNotTokenTextIsUsedButNotSaved) {
    answer("POST", "/.well-known/service/oauth/register", 201, R"({"client_id":"a,b"})");
    answer("POST", "/.well-known/service/oauth/token", 200, R"({"access_token":"tok","token_type":"bearer"})");
    auto prepared = sso::prepare(server.port());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->attempt.client_id, "a,b");
    EXPECT_EQ(auth::oauth_client_id(origin()), std::nullopt);
    auto done = sso::complete(server.port(), prepared->attempt,
                              "app.kel.desktop:/auth-callback?code=c&state=" + prepared->attempt.state);
    // The token endpoint's 200 does not make the sign-in a success here, and no partial
    // credentials may be left in the store.
    EXPECT_EQ(done.error(), sso::SsoError::failed("token endpoint returned no usable token"));
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
}

TEST_F(SsoFlow, CompletionFailures) {
    sso::Attempt attempt{"cid", "S1", "verifier"};
    // The description is present but empty, so by the server_copy rule "invalid_grant" is not
    // shown and the message falls back to the status.
    answer("POST", "/.well-known/service/oauth/token", 400, R"({"error":"invalid_grant","error_description":""})");
    EXPECT_EQ(sso::complete(server.port(), attempt, "app.kel.desktop:/auth-callback?code=c&state=S1").error(),
              sso::SsoError::failed("token endpoint answered 400"));
    EXPECT_EQ(sso::complete(server.port(), attempt, "app.kel.desktop:/auth-callback?code=c&state=S2").error(),
              sso::SsoError::failed("callback refused: StateMismatch"));
    EXPECT_EQ(sso::complete(server.port(), attempt, "app.kel.desktop:/auth-callback?error=x&state=S1").error(),
              sso::SsoError::rejected("x"));
    EXPECT_EQ(count("/.well-known/service/oauth/token"), 1u);  // refused callbacks send nothing
    // Index 0 is safe to read because the count above found one token request. The verifier is
    // sent here in the clear, and the redirect address must repeat the one used for authorizing.
    auto token = server.requests().at(0);
    EXPECT_EQ(token.body,
              R"({"grant_type":"authorization_code","code":"c","redirect_uri":"app.kel.desktop:/auth-callback","client_id":"cid","code_verifier":"verifier"})");
}

// A browser that never comes back, or that the user closes.
class StuckBrowser : public sso::WebAuthSession {
public:
    // Keeps the callback without calling it, so sign_in is left waiting and the test can answer
    // later by hand.
    void start(const std::string&, std::string_view, Done done) override { pending = std::move(done); }
    void cancel() override { cancelled = true; }
    Done pending;
    bool cancelled = false;
};

TEST_F(SsoFlow, BrowserWaitIsBounded) {
    answer("POST", "/.well-known/service/oauth/register", 201, R"({"client_id":"cid"})");
    // The first sign_in registers and saves "cid", so the second one further down finds a saved id
    // and sends the preflight. This redirect is the answer that lets it continue.
    server.on("GET", "/.well-known/service/oauth/authorize", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "app.kel.desktop:/auth-callback?code=x");
    });
    StuckBrowser browser;
    // Fifty milliseconds keep the test short. On a timeout sign_in must also cancel the browser,
    // or its window would stay open.
    auto result = sso::sign_in(server.port(), browser, std::chrono::milliseconds(50));
    EXPECT_EQ(result.error(), sso::SsoError::failed("sign-in timed out"));
    EXPECT_TRUE(browser.cancelled);
    // sign_in has already returned, so whatever the callback touches must outlive that call and
    // not sit on its stack.
    browser.pending({sso::BrowserOutcome::Kind::Callback, "late"});  // a late answer is harmless

    class ClosedBrowser : public sso::WebAuthSession {
        void start(const std::string&, std::string_view, Done done) override {
            // Answers from another thread, possibly before start has returned, so sign_in has to
            // cope with both. The callback is copied into the thread because the parameter ends
            // with this call.
            std::thread([done] { done({sso::BrowserOutcome::Kind::Cancelled, {}}); }).detach();
        }
        void cancel() override {}
    } closed;
    // Closing the browser gives its own result, distinct from a failure or a rejection, so a
    // caller can stay silent about it.
    EXPECT_EQ(sso::sign_in(server.port(), closed).error(), sso::SsoError::cancelled());
}

}  // namespace
