/*
 * Checks a single send to the daemon: which headers, cookies and body go out, and how the answer
 * or failure comes back. The fixture passes the token in directly instead of storing a login, so
 * nothing here refreshes or resends. Cookies captured from one answer are kept in shared state and
 * can appear on a later request to the same origin, which is why several tests send twice and
 * inspect the last recorded request. The failure and privacy tests choose their own addresses and
 * call the send function without the fixture.
 */
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/daemon_send.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using auth::Method;
using test_support::LoopbackServer;

// Ends in .localhost like the host of a package page, yet it is treated as another machine: no
// credentials go to it.
constexpr const char* kPeerHost = "0m-box-0123456789abcdef.localhost";

class DaemonSend : public ::testing::Test {
protected:
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    // The defaults describe an anonymous request. `cookie_session` says that the token may also
    // travel as the login cookie, and `force` sends cookies on paths that would not get them.
    auto send(Method method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
              const auth::HeaderList& headers = {}, const std::optional<std::string>& token = std::nullopt,
              bool cookie_session = false, bool force = false, std::size_t limit = auth::kDaemonBodyLimit) {
        return auth::send_once_limited_inner(origin(), method, path, body, headers, token, cookie_session,
                                             force, limit);
    }
    LoopbackServer server;
};

TEST_F(DaemonSend, PostWithoutBodySendsEmptyObjectAsJsonAndGetSendsNoBody) {
    // No handler is registered for these paths. The send still succeeds, because an HTTP error
    // status is an answer and only a transport failure is an error.
    ASSERT_TRUE(send(Method::Post, "/api/x"));
    ASSERT_TRUE(send(Method::Get, "/api/y"));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, "{}");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    // Without an Origin from the caller, the request names the daemon's own origin.
    EXPECT_EQ(log[0].header("Origin"), origin());
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_FALSE(log[1].has("Content-Type"));
    EXPECT_EQ(log[1].body, "");
}

TEST_F(DaemonSend, ErrorStatusesAndRedirectsComeBackAsAnswersWithoutFollowing) {
    server.on("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/elsewhere");
        res.set_header("Retry-After", "30");
    });
    server.on("GET", "/elsewhere", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    auto moved = send(Method::Get, "/moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->location, "/elsewhere");
    EXPECT_EQ(moved->retry_after, "30");
    auto missing = send(Method::Get, "/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(server.request_count(), 2u);  // /elsewhere was never asked for
}

TEST_F(DaemonSend, CallerOriginReplacesTheDefaultAndCallerHostGoesOutUnchanged) {
    // The lowercase name is deliberate: header names compare without regard to case, so this must
    // replace the default Origin and not add a second one.
    ASSERT_TRUE(send(Method::Get, "/a", std::nullopt,
                     {{"origin", "http://notes.localhost:1"}, {"Host", "notes.localhost:1"}, {"Accept", "text/html"}}));
    auto req = server.requests().at(0);
    EXPECT_EQ(req.count("Origin"), 1u);
    EXPECT_EQ(req.header("Origin"), "http://notes.localhost:1");
    EXPECT_EQ(req.header("Host"), "notes.localhost:1");
    EXPECT_EQ(req.header("Accept"), "text/html");
}

TEST_F(DaemonSend, TokenAndLoginCookieFollowTheCookiePathRule) {
    // Cookies go to paths under /.well-known/service/ and /api/vop/, or anywhere when forced. The
    // bearer header goes out in every case. The last row shows that the path comparison is
    // case-sensitive.
    struct Case {
        std::string path;
        bool force;
        bool cookie_session;
        std::string cookie;  // empty: no Cookie header
    } cases[] = {
        {"/.well-known/service/api/did/session", false, true, "login_token=tok"},
        {"/api/vop/join", false, true, "login_token=tok"},
        {"/api/hox/rpc", false, true, ""},
        {"/api/hox/rpc", true, true, "login_token=tok"},
        {"/.well-known/service/api/did/session", false, false, ""},  // OAuth tokens are never cookies
        {"/API/vop/join", false, true, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(send(Method::Get, c.path, std::nullopt, {}, "tok", c.cookie_session, c.force));
        auto req = server.requests().back();
        SCOPED_TRACE(c.path);
        EXPECT_EQ(req.header("Authorization"), "Bearer tok");
        EXPECT_EQ(req.header("Cookie"), c.cookie);
        // An absent header and an empty one both read as an empty string, so presence is checked
        // separately.
        EXPECT_EQ(req.has("Cookie"), !c.cookie.empty());
    }
}

TEST_F(DaemonSend, MeshPeerHostGetsNoCredentialsAndItsCookiesAreNotKept) {
    server.on("GET", "/p", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "kel_owner_claim=abc; Path=/");
        res.status = 200;
    });
    std::string host = std::string(kPeerHost) + ":" + std::to_string(server.port());
    // Token, cookie session and force are all given, so the peer's host name alone must hold the
    // credentials back.
    ASSERT_TRUE(send(Method::Get, "/p", std::nullopt, {{"Host", host}}, "tok", true, true));
    auto req = server.requests().at(0);
    EXPECT_FALSE(req.has("Authorization"));
    EXPECT_FALSE(req.has("Cookie"));
    // A later request to the plain origin carries no ceremony cookie from the peer's answer.
    ASSERT_TRUE(send(Method::Get, "/.well-known/service/x"));
    EXPECT_FALSE(server.requests().back().has("Cookie"));
}

TEST_F(DaemonSend, CeremonyCookiesAreKeptFromAnyStatusAndSentSortedOnCookiePaths) {
    server.on("POST", "/.well-known/service/boot", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        // The quotes are not part of the kept value: the cookie is sent later as plain c1.
        res.set_header("Set-Cookie", "kel_owner_claim=\"c1\"; Path=/");
        res.set_header("Set-Cookie", "kel_owner_bootstrap_session=b1; HttpOnly");
        res.set_header("Set-Cookie", "other=x");
    });
    auto first = send(Method::Post, "/.well-known/service/boot");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 403);
    // The answer lists all three cookies, but only the two kel_owner names are kept for later
    // requests; `other` is missing from the header below.
    EXPECT_EQ(first->set_cookies.size(), 3u);
    ASSERT_TRUE(send(Method::Get, "/.well-known/service/next", std::nullopt, {}, "tok", true));
    // The login cookie comes first, then the kept ones by name, so the bootstrap session precedes
    // the claim although it arrived second.
    EXPECT_EQ(server.requests().back().header("Cookie"),
              "login_token=tok; kel_owner_bootstrap_session=b1; kel_owner_claim=c1");
    ASSERT_TRUE(send(Method::Get, "/api/hox/rpc", std::nullopt, {}, "tok", true));
    EXPECT_FALSE(server.requests().back().has("Cookie"));
}

TEST_F(DaemonSend, OversizedBodyFailsAfterItsCookiesWereCaptured) {
    server.on("GET", "/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "kel_owner_claim=kept; Path=/");
        res.set_content(std::string(4096, 'x'), "text/plain");
    });
    // 4096 bytes against a limit of 1024 fail the whole send; no shortened body is returned.
    auto over = send(Method::Get, "/big", std::nullopt, {}, std::nullopt, false, false, 1024);
    ASSERT_FALSE(over);
    // The daemon was reached and had answered, so this must not look like a refused connection.
    EXPECT_FALSE(over.error().connect_failed);
    EXPECT_TRUE(over.error().message.starts_with("daemon response read failed: ")) << over.error().message;
    // The limit is inclusive: a body of exactly 4096 bytes passes a limit of 4096.
    auto exact = send(Method::Get, "/big", std::nullopt, {}, std::nullopt, false, false, 4096);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->body.size(), 4096u);
    ASSERT_TRUE(send(Method::Get, "/api/vop/x"));
    EXPECT_EQ(server.requests().back().header("Cookie"), "kel_owner_claim=kept");
}

TEST_F(DaemonSend, HeaderValuesOutsideVisibleAsciiAreDropped) {
    server.on("GET", "/h", [](const httplib::Request&, httplib::Response& res) {
        // The bytes C3 A9 are é in UTF-8, outside visible ASCII. Only the value holding them is
        // dropped: the cookie b=2 beside it survives, and the location is reported as absent, not
        // cut short.
        res.set_header("Set-Cookie", "a=\xC3\xA9");
        res.set_header("Set-Cookie", "b=2");
        res.set_header("Location", "/caf\xC3\xA9");
    });
    auto answer = send(Method::Get, "/h");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->set_cookies, std::vector<std::string>{"b=2"});
    EXPECT_FALSE(answer->location);
}

TEST(DaemonSendFailure, RefusedConnectionIsAConnectFailure) {
    std::uint16_t port;
    {
        // The server lives only inside this block. Once it is destroyed its port has no listener,
        // so the connection is refused.
        LoopbackServer gone;
        port = gone.port();
    }
    auto sent = auth::send_once_limited_inner("http://127.0.0.1:" + std::to_string(port), Method::Get, "/",
                                              std::nullopt, {}, std::nullopt, false, false,
                                              auth::kDaemonBodyLimit);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().connect_failed);
    EXPECT_TRUE(sent.error().message.starts_with("daemon request failed: ")) << sent.error().message;
}

TEST(DaemonSendFailure, LocalhostNamesResolveOverIpv4Only) {
    LoopbackServer v6("::1");
    // Some machines have IPv6 switched off; the test is skipped there because it could not tell a
    // refusal from a missing address.
    if (!v6.bound()) GTEST_SKIP() << "no IPv6 loopback here";
    auto sent = auth::send_once_limited_inner("http://localhost:" + std::to_string(v6.port()), Method::Get,
                                              "/", std::nullopt, {}, std::nullopt, false, false,
                                              auth::kDaemonBodyLimit);
    // The listener is on ::1 only, so resolving localhost to IPv4 alone finds nothing on that
    // port.
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().connect_failed);
    EXPECT_EQ(v6.request_count(), 0u);
    // The bracketed address itself is reachable: the refusal came from the IPv4-only rule.
    auto direct = auth::send_once_limited_inner("http://[::1]:" + std::to_string(v6.port()), Method::Get,
                                                "/", std::nullopt, {}, std::nullopt, false, false,
                                                auth::kDaemonBodyLimit);
    EXPECT_TRUE(direct);
}

TEST(DaemonSendFailure, AnonymousRequestOnPortZeroFailsWithoutTraffic) {
    auto sent = auth::daemon_request_anonymous(0, Method::Get, "/", std::nullopt);
    ASSERT_FALSE(sent);
    // The error here is a plain string, unlike the lower-level send, whose error also says whether
    // connecting failed.
    EXPECT_EQ(sent.error(), "HOX daemon port is offline (0)");
}

}  // namespace

namespace {

// 127.0.0.2 is none of the loopback names credentials may travel to in the clear, so it stands in
// for another machine reached over plain HTTP.
TEST(DaemonSendPrivacy, PlainHttpToAnotherHostCarriesNoTokenOrCookies) {
    LoopbackServer other("127.0.0.2");
    if (!other.bound()) GTEST_SKIP() << "cannot bind 127.0.0.2 here";
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    std::string origin = "http://127.0.0.2:" + std::to_string(other.port());
    // Puts a cookie in store for this very origin, so its absence from the request comes from the
    // privacy rule and not from an empty store.
    auth::capture_ceremony_cookies(origin, {}, {"kel_owner_claim=c"});
    // Path, token, cookie session and force all favour sending credentials, which leaves the
    // origin as the only ground for withholding them. The request itself still goes through.
    auto sent = auth::send_once_limited_inner(origin, Method::Get, "/.well-known/service/api/did/session",
                                              std::nullopt, {}, "tok", true, true, auth::kDaemonBodyLimit);
    ASSERT_TRUE(sent) << sent.error().message;
    auto req = other.requests().at(0);
    EXPECT_FALSE(req.has("Authorization"));
    EXPECT_FALSE(req.has("Cookie"));
    // The same origin is also reported as unfit for a login, with a reason.
    EXPECT_TRUE(auth::insecure_login_origin_reason(origin).has_value());
}

}  // namespace
