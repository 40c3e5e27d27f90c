/*
 * Runs the daemon request and credential refresh code against a real HTTP server on loopback, then
 * checks the results, the stored login and the requests the server recorded. The fixture's data
 * endpoint accepts one access token at a time, and its two refresh endpoints, one for cookie
 * sessions and one for OAuth, issue the next one under a shared mutex. A test stores credentials
 * under the server's origin, sends a request or refreshes directly, and counts the traffic.
 * Fixture settings have to be in place before the request whose handler reads them.
 */
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/auth/print_credentials.hpp"
#include "net/auth/session_refresh.hpp"
#include "support/loopback_server.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using auth::Credentials;
using auth::Method;
using test_support::LoopbackServer;

// A login service on loopback: "/api/data" answers 200 only to the current access token; the
// refresh endpoints rotate tokens unless told to answer with a fixed status.
class Daemon : public ::testing::Test {
protected:
    void SetUp() override {
        // The credential store is shared by the whole process, so each test starts on a fresh
        // memory backend; otherwise a login left by one test would be sent by the next.
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        server.on("GET", "/api/data", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on server threads, and a refresh can change the valid token while
            // another data request is being judged, so both sides take the mutex.
            std::lock_guard lock(mutex);
            res.status = req.get_header_value("Authorization") == "Bearer " + valid ? 200 : 401;
            res.set_content(res.status == 200 ? R"({"ok":true})" : R"({"ok":false})", "application/json");
        });
        server.on("POST", std::string(auth::kRefreshSessionPath), [this](const httplib::Request&, httplib::Response& res) {
            // The delay keeps a refresh in flight long enough for a second caller to arrive while
            // the first is still waiting, which the tests with two callers depend on.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (refresh_status != 200) {
                res.status = refresh_status;
                return;
            }
            std::lock_guard lock(mutex);
            // One counter numbers both tokens of a pair, so the first refresh yields s1 with r1
            // and a test can predict the exact values. The older access token stops working at
            // once.
            valid = "s" + std::to_string(++generation);
            res.set_content(R"({"sessionToken":")" + valid + R"(","refreshToken":"r)" + std::to_string(generation) + "\"}",
                            "application/json");
        });
        server.on("POST", std::string(auth::kTokenPath), [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The hook runs while the client is still waiting for its answer and before the mutex
            // is taken, so a test can change the stored login in the middle of a refresh.
            if (on_token) on_token();
            if (refresh_status != 200) {
                res.status = refresh_status;
                return;
            }
            std::lock_guard lock(mutex);
            valid = "a" + std::to_string(++generation);
            // Without rotation each answer carries rr0 again, whatever the counter says; with it
            // the second token of the first refresh is rr1.
            std::string refresh = rotate_refresh ? "rr" + std::to_string(generation) : "rr0";
            // A fixed body replaces the whole answer, but the counter and the valid token have
            // already moved on by then.
            res.set_content(token_body ? *token_body
                                       : R"({"access_token":")" + valid + R"(","token_type":"bearer","expires_in":3600,"refresh_token":")" +
                                             refresh + "\"}",
                            "application/json");
        });
    }
    // Must name the same origin that the request functions build from the port, since that is how
    // they find the login a test has stored.
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    // Keeps the server's recording order, so front and back of the result are the oldest and
    // newest request to that path.
    std::vector<test_support::RecordedRequest> requests_to(const std::string& path) const {
        std::vector<test_support::RecordedRequest> out;
        for (auto& r : server.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    // With `force` the cookies go along on "/api/data", a path that otherwise gets none.
    auto get_data(bool force = false) {
        return auth::daemon_request_inner(server.port(), Method::Get, "/api/data", std::nullopt, {}, force);
    }

    LoopbackServer server;
    std::mutex mutex;
    // Matches no token the tests store, so a stored token is rejected until a refresh or the test
    // itself sets this.
    std::string valid = "never";
    int generation = 0;
    // Atomic because the refresh handlers read it before they take the mutex.
    std::atomic<int> refresh_status{200};
    bool rotate_refresh = true;
    std::optional<std::string> token_body;
    std::function<void()> on_token;
};

TEST_F(Daemon, TwoCallersRejectedTogetherShareOneSessionRefresh) {
    auth::set_credentials(origin(), Credentials::cookie_session("expired", "r0"));
    auto first = std::async(std::launch::async, [&] { return get_data(); });
    auto second = std::async(std::launch::async, [&] { return get_data(); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(b->status, 200);
    auto refreshes = requests_to(std::string(auth::kRefreshSessionPath));
    // The caller that comes second waits for the refresh under way and uses its result instead of
    // spending r0 again.
    ASSERT_EQ(refreshes.size(), 1u);
    // A session refresh identifies itself with the refresh token as bearer, not with the expired
    // access token, and sends no login cookie.
    EXPECT_EQ(refreshes[0].header("Authorization"), "Bearer r0");
    EXPECT_FALSE(refreshes[0].has("Cookie"));
    EXPECT_EQ(refreshes[0].body, "{}");
    EXPECT_EQ(auth::credentials(origin()), Credentials::cookie_session("s1", "r1"));
    // Two sends rejected with the expired token plus two resent with s1 make four.
    EXPECT_EQ(requests_to("/api/data").size(), 4u);
}

TEST_F(Daemon, AFailedRefreshClearsTheLoginAndResendsAnonymously) {
    refresh_status = 401;
    auth::set_credentials(origin(), Credentials::cookie_session("expired", "r0"));
    auth::capture_ceremony_cookies(origin(), {}, {"kel_owner_claim=c"});
    auto answer = get_data(/*force=*/true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    auto sent = requests_to("/api/data");
    // The first send gets 401, the refresh gets 401 and clears the login, and the request then
    // goes out once more with nothing attached. That second 401 is returned to the caller as an
    // ordinary answer, not as an error.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer expired");
    EXPECT_EQ(sent[0].header("Cookie"), "login_token=expired; kel_owner_claim=c");
    EXPECT_FALSE(sent[1].has("Authorization"));
    EXPECT_FALSE(sent[1].has("Cookie"));  // forced cookies are not forced the second time
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
}

TEST_F(Daemon, SessionRefreshOutcomesByStatus) {
    // 401 and 403 mean the refresh token was turned down, so the login is dropped. Other failures,
    // here 404 and 502, say nothing about the token and leave it in place.
    struct Case {
        int status;
        bool kept;
    } cases[] = {{403, false}, {502, true}, {401, false}, {404, true}};
    for (const auto& c : cases) {
        refresh_status = c.status;
        auto creds = Credentials::cookie_session("expired", "r0");
        // Stored anew for each case because the one before may have cleared it.
        auth::set_credentials(origin(), creds);
        EXPECT_FALSE(auth::refresh_credentials(origin(), "r0")) << c.status;
        EXPECT_EQ(auth::credentials(origin()), c.kept ? std::optional(creds) : std::nullopt) << c.status;
    }
    // 200 without any session token clears too.
    server.on("POST", std::string(auth::kRefreshSessionPath), [](const httplib::Request&, httplib::Response& res) {
        // This handler sets no status, so httplib answers 200; the 404 left in `refresh_status` by
        // the last case is not consulted.
        res.set_content(R"({"ok":true})", "application/json");
    });
    auth::set_credentials(origin(), Credentials::cookie_session("expired", "r0"));
    EXPECT_FALSE(auth::refresh_credentials(origin(), std::nullopt));
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
    // A connection lost inside a 200's body is a network failure: the login stays, or takes the
    // session cookie that the headers already carried.
    for (bool with_cookie : {false, true}) {
        server.on("POST", std::string(auth::kRefreshSessionPath),
                  [with_cookie](const httplib::Request&, httplib::Response& res) {
                      if (with_cookie)
                          res.set_header("Set-Cookie", "login_token=s1; Path=/; HttpOnly");
                      // Returning false from the provider breaks off the chunked body after the
                      // status and headers have gone out, so the client sees a 200 it cannot read
                      // to the end.
                      res.set_chunked_content_provider(
                          "application/json", [](size_t, httplib::DataSink&) { return false; });
                  });
        auto creds = Credentials::cookie_session("expired", "r0");
        auth::set_credentials(origin(), creds);
        // With the cookie the refresh counts as successful: s1 becomes the session token, while r0
        // stays because a replacement could only have come in the lost body.
        EXPECT_EQ(auth::refresh_credentials(origin(), "r0"), with_cookie);
        EXPECT_EQ(auth::credentials(origin()),
                  with_cookie ? Credentials::cookie_session("s1", "r0") : creds)
            << with_cookie;
    }
}

TEST_F(Daemon, UnauthorizedAnswersThatNeedNoRefresh) {
    auth::set_credentials(origin(), Credentials::cookie_session("expired", "r0"));
    // The fixture handles only POST here, so the GET needs a handler of its own.
    server.on("GET", std::string(auth::kRefreshSessionPath), [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
    });
    auto on_refresh_path = auth::daemon_request_inner(server.port(), Method::Get, auth::kRefreshSessionPath,
                                                      std::nullopt, {}, false);
    ASSERT_TRUE(on_refresh_path);
    EXPECT_EQ(on_refresh_path->status, 401);
    // A single request shows that a 401 from the refresh path does not itself start a refresh,
    // even with a stored login; otherwise a refresh could set off another.
    EXPECT_EQ(server.request_count(), 1u);

    auth::clear_credentials(origin());
    auto anonymous = get_data();
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    // The count runs on from the one above: the anonymous 401 added one request, with no refresh
    // and no resend.
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(Daemon, OAuthTokensCloseToExpiryAreRefreshedBeforeTheFirstSend) {
    auto now = auth::unix_now();
    // The old token is valid at the server, so no 401 can trigger a refresh and only the expiry
    // time decides. With 200 seconds left the token is used as it is; with 100 left it is renewed
    // first.
    valid = "a-old";
    auth::set_credentials(origin(), Credentials::oauth("cid", now + 200, "a-old", "rr-old"));
    ASSERT_EQ(get_data()->status, 200);
    EXPECT_TRUE(requests_to(std::string(auth::kTokenPath)).empty());

    auth::set_credentials(origin(), Credentials::oauth("cid", now + 100, "a-old", "rr-old"));
    auto answer = get_data();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    auto token_requests = requests_to(std::string(auth::kTokenPath));
    ASSERT_EQ(token_requests.size(), 1u);
    EXPECT_EQ(token_requests[0].body, R"({"grant_type":"refresh_token","refresh_token":"rr-old","client_id":"cid"})");
    EXPECT_FALSE(token_requests[0].has("Authorization"));
    // The old token would still have been accepted, so seeing a1 here proves that the refresh came
    // before the send.
    EXPECT_EQ(requests_to("/api/data").back().header("Authorization"), "Bearer a1");
    auto stored = auth::credentials(origin());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->refresh_token, "rr1");
    // `now` was read before the refresh, so the stored expiry, the refresh time plus 3600, can be
    // equal or later but not earlier.
    EXPECT_GE(*stored->expires_at, now + 3600);
}

TEST_F(Daemon, TwoCallersFindingAnExpiringTokenShareOneRefresh) {
    auth::set_credentials(origin(), Credentials::oauth("cid", auth::unix_now() + 30, "a-old", "rr-old"));
    auto first = std::async(std::launch::async, [&] { return get_data(); });
    auto second = std::async(std::launch::async, [&] { return get_data(); });
    EXPECT_EQ(first.get()->status, 200);
    EXPECT_EQ(second.get()->status, 200);
    EXPECT_EQ(requests_to(std::string(auth::kTokenPath)).size(), 1u);
    // Neither caller sent the old token first: both waited for the one refresh and then used its
    // result.
    for (const auto& req : requests_to("/api/data")) EXPECT_EQ(req.header("Authorization"), "Bearer a1");
}

TEST_F(Daemon, ConcurrentOAuthRefreshesSpendARotatingTokenOnce) {
    auth::set_credentials(origin(), Credentials::oauth("cid", std::nullopt, "a0", "rr0"));
    // The second argument is the refresh token the caller knew. Whoever comes second finds rr1
    // stored instead of rr0, takes that as proof that the refresh is done, and reports success
    // without a request.
    auto one = std::async(std::launch::async, [&] { return auth::refresh_credentials(origin(), "rr0"); });
    auto two = std::async(std::launch::async, [&] { return auth::refresh_credentials(origin(), "rr0"); });
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(two.get());
    EXPECT_EQ(requests_to(std::string(auth::kTokenPath)).size(), 1u);

    // An endpoint that hands back the same refresh token makes the second caller refresh again.
    rotate_refresh = false;
    auth::set_credentials(origin(), Credentials::oauth("cid", std::nullopt, "a0", "rr0"));
    auto three = std::async(std::launch::async, [&] { return auth::refresh_credentials(origin(), "rr0"); });
    auto four = std::async(std::launch::async, [&] { return auth::refresh_credentials(origin(), "rr0"); });
    EXPECT_TRUE(three.get());
    EXPECT_TRUE(four.get());
    // One request from the first pair plus two from this one. With rr0 still stored, the later
    // caller cannot tell that a refresh has happened.
    EXPECT_EQ(requests_to(std::string(auth::kTokenPath)).size(), 3u);
}

TEST_F(Daemon, OAuthRefreshOutcomes) {
    auto creds = Credentials::oauth("cid", std::nullopt, "a0", "rr0");
    refresh_status = 500;
    auth::set_credentials(origin(), creds);
    EXPECT_FALSE(auth::refresh_credentials(origin(), std::nullopt));
    // A server error leaves the login untouched, so a later attempt can still succeed.
    EXPECT_EQ(auth::credentials(origin()), creds);

    refresh_status = 200;
    // The status is 200, but the token is of type mac and no refresh token comes with it; the
    // refresh fails and the login is cleared.
    token_body = R"({"access_token":"a9","token_type":"mac"})";
    EXPECT_FALSE(auth::refresh_credentials(origin(), std::nullopt));
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);

    // A login without a refresh token cannot be renewed, so asking for a refresh fails and removes
    // it.
    auth::set_credentials(origin(), Credentials::oauth("cid", std::nullopt, "a0", std::nullopt));
    EXPECT_FALSE(auth::refresh_credentials(origin(), std::nullopt));
    EXPECT_EQ(auth::credentials(origin()), std::nullopt);
}

TEST_F(Daemon, ARefreshThatLosesToASignInRevokesWhatItObtained) {
    auth::set_credentials(origin(), Credentials::oauth("cid", std::nullopt, "a0", "rr0"));
    auto signed_in = Credentials::cookie_session("fresh", "fresh-r");
    on_token = [&] { auth::set_credentials(origin(), signed_in); };
    // True although the obtained tokens were discarded: a usable login is stored, namely the one
    // that arrived during the refresh.
    EXPECT_TRUE(auth::refresh_credentials(origin(), std::nullopt));
    EXPECT_EQ(auth::credentials(origin()), signed_in);
    auto revokes = requests_to(std::string(auth::kRevokePath));
    // No handler exists for the revoke path, but the server records the requests anyway. The
    // access token is revoked first, then the refresh token, so neither stays usable unnoticed.
    ASSERT_EQ(revokes.size(), 2u);
    EXPECT_EQ(revokes[0].body, R"({"token":"a1"})");
    EXPECT_EQ(revokes[1].body, R"({"token":"rr1"})");
}

TEST_F(Daemon, PackagePagesGetTheirOwnHostAndOrigin) {
    auto host = "notes.localhost:" + std::to_string(server.port());
    ASSERT_TRUE(auth::daemon_request_as_tinket_page(server.port(), "notes", Method::Get, "/api/data", std::nullopt));
    auto req = server.requests().back();
    EXPECT_EQ(req.header("Host"), host);
    EXPECT_EQ(req.header("Origin"), "http://" + host);
    ASSERT_TRUE(auth::daemon_request_cookie_as_tinket_page(server.port(), "notes", Method::Get, "/api/data", std::nullopt));
    EXPECT_EQ(server.requests().back().header("Accept"), "text/html,application/json");

    // Refused are uppercase letters and underscores, a leading hyphen, and 64 characters; a DNS
    // label holds at most 63, which is the length accepted below.
    for (std::string bad : {std::string("My_App"), std::string("-x"), std::string(64, 'a')}) {
        EXPECT_EQ(auth::package_host(server.port(), bad), std::nullopt) << bad;
    }
    EXPECT_EQ(auth::package_host(server.port(), std::string(63, 'a')),
              std::string(63, 'a') + ".localhost:" + std::to_string(server.port()));
}

TEST_F(Daemon, RawUploadsCarryCookiesEverywhereAndDoNotResendAnonymously) {
    refresh_status = 401;
    server.on("POST", "/api/hox/upload", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    auth::set_credentials(origin(), Credentials::cookie_session("s", "r"));
    auth::capture_ceremony_cookies(origin(), {}, {"kel_owner_claim=c"});
    auto answer = auth::daemon_post_bytes_with_cookie(server.port(), std::string("notes"), "/api/hox/upload",
                                                      "application/x-kel-test", "raw\r\nbytes");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    auto uploads = requests_to("/api/hox/upload");
    // The failed refresh would make an ordinary request go out again anonymously; an upload is
    // sent once and its 401 handed back.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Content-Type"), "application/x-kel-test");
    EXPECT_EQ(uploads[0].body, "raw\r\nbytes");
    // Both cookies are sent without any force argument, on a path outside those that normally
    // receive them.
    EXPECT_EQ(uploads[0].header("Cookie"), "login_token=s; kel_owner_claim=c");
    EXPECT_EQ(uploads[0].header("Host"), "notes.localhost:" + std::to_string(server.port()));
}

// Uses no fixture, because port 0 is refused with a fixed message and no server is needed.
TEST(DaemonRequestPortZero, EveryEntryRefusesWithoutTraffic) {
    const std::string offline = "HOX daemon port is offline (0)";
    EXPECT_EQ(auth::daemon_request_inner(0, Method::Get, "/", std::nullopt, {}, false).error(), offline);
    EXPECT_EQ(auth::daemon_request_as_tinket_page(0, "a", Method::Get, "/", std::nullopt).error(), offline);
    EXPECT_EQ(auth::daemon_request_cookie_as_tinket_page(0, "a", Method::Get, "/", std::nullopt).error(), offline);
    EXPECT_EQ(auth::daemon_post_bytes_with_cookie(0, std::nullopt, "/", "x", "").error(), offline);
}

}  // namespace
