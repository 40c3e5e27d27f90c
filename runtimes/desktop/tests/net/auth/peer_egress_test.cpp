/*
 * Sends requests through auth::peer_egress_request and the first-owner knock calls to an HTTP
 * server on loopback, then checks the headers and body that arrived as well as the answer that
 * came back. The PeerEgress fixture gives a test its own server and an empty in-memory credential
 * store, so a login or cookie on the wire can only come from what the test planted. The IPv6 and
 * join URL tests stand outside it, since one needs a server on ::1 and the other sends nothing.
 */
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/peer_egress.hpp"
#include "support/loopback_server.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

using auth::Method;
using test_support::LoopbackServer;

// A host name that peer_egress_request accepts; the same name with BOX in capitals is refused
// further down.
constexpr const char* kPeer = "0m-box-0123456789abcdef.localhost";

class PeerEgress : public ::testing::Test {
protected:
    // The credential store is shared by the whole process, so a login left by an earlier test
    // would still be there without this reset.
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    std::string port_text() const { return std::to_string(server.port()); }
    LoopbackServer server;
};

TEST_F(PeerEgress, SendsThePeerHostAndOriginWithoutCredentials) {
    // A login is stored under both loopback names of this port, so the missing Authorization and
    // Cookie headers below mean that it was held back, not that there was none to send.
    auth::set_credentials("http://127.0.0.1:" + port_text(), auth::Credentials::cookie_session("tok", std::nullopt));
    auth::set_credentials("http://localhost:" + port_text(), auth::Credentials::cookie_session("tok", std::nullopt));
    server.on("POST", "/api/hox/rpc", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        // The answer sets a cookie so that the last check of this test can show that it was not
        // captured for the loopback origin.
        res.set_header("Set-Cookie", "kel_owner_claim=p");
        res.set_content(R"({"ok":false})", "application/json");
    });
    auto answer = auth::peer_egress_request(server.port(), kPeer, Method::Post, "/api/hox/rpc", std::string("{\"a\":1}"));
    ASSERT_TRUE(answer) << answer.error();
    // An HTTP error status is still an answer: the result holds a value, and error() is kept for
    // refusals and failed transfers.
    EXPECT_EQ(answer->status, 500);
    auto req = server.requests().at(0);
    // The connection goes to loopback while Host and Origin name the peer, both with the port. On
    // port 40001 Host would be 0m-box-0123456789abcdef.localhost:40001.
    EXPECT_EQ(req.header("Host"), std::string(kPeer) + ":" + port_text());
    EXPECT_EQ(req.header("Origin"), "http://" + std::string(kPeer) + ":" + port_text());
    EXPECT_FALSE(req.has("Authorization"));
    EXPECT_FALSE(req.has("Cookie"));
    EXPECT_EQ(req.body, "{\"a\":1}");
    EXPECT_EQ(auth::build_cookie_header("http://127.0.0.1:" + port_text(), {}, std::nullopt, false, true), std::nullopt);
}

TEST_F(PeerEgress, RefusesPortZeroAndHostsThatAreNotPeers) {
    EXPECT_EQ(auth::peer_egress_request(0, kPeer, Method::Get, "/", std::nullopt).error(),
              std::string("not a mesh peer egress origin: ") + kPeer + ":0");
    std::string upper = "0m-BOX-0123456789abcdef.localhost";
    EXPECT_EQ(auth::peer_egress_request(server.port(), upper, Method::Get, "/", std::nullopt).error(),
              "not a mesh peer egress origin: " + upper + ":" + port_text());
    // The upper-case host was paired with the live server's port, so a count of zero shows that
    // the refusal comes before a request is sent.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PeerEgress, BodiesAreBoundedByTheCallersLimit) {
    server.on("GET", "/big", [](const httplib::Request&, httplib::Response& res) {
        // One byte over the default limit, so the same body is refused without a limit argument
        // and accepted in full with 32 MiB.
        res.set_content(std::string(auth::kPeerBodyLimit + 1, 'x'), "application/octet-stream");
    });
    auto refused = auth::peer_egress_request(server.port(), kPeer, Method::Get, "/big", std::nullopt);
    ASSERT_FALSE(refused);
    // A body over the limit turns the whole call into an error; the caller does not get a
    // shortened body.
    EXPECT_TRUE(refused.error().starts_with("daemon response read failed: ")) << refused.error();
    auto raised = auth::peer_egress_request(server.port(), kPeer, Method::Get, "/big", std::nullopt,
                                            32u * 1024 * 1024);
    ASSERT_TRUE(raised) << raised.error();
    EXPECT_EQ(raised->body.size(), auth::kPeerBodyLimit + 1);
}

TEST(PeerEgressIpv6, ARefusedIpv4ConnectIsRetriedOnIpv6Loopback) {
    // The server listens on ::1 alone, so the IPv4 attempt on this port is refused and the request
    // can only arrive through the second attempt.
    LoopbackServer v6("::1");
    if (!v6.bound()) GTEST_SKIP() << "no IPv6 loopback here";
    auto answer = auth::peer_egress_request(v6.port(), kPeer, Method::Get, "/x", std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    // No handler is registered, and the server's own 404 is enough to show that it was reached.
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(v6.request_count(), 1u);

    // A port number that was in use a moment ago and has been given up when the inner block ends,
    // so neither loopback address should answer on it.
    std::uint16_t closed;
    {
        LoopbackServer gone;
        closed = gone.port();
    }
    auto failed = auth::peer_egress_request(closed, kPeer, Method::Get, "/x", std::nullopt);
    ASSERT_FALSE(failed);
    // When both attempts fail, the error keeps the two reasons in one text, with the IPv6 one
    // after the semicolon.
    EXPECT_NE(failed.error().find("; [::1] fallback: daemon request failed: "), std::string::npos) << failed.error();
}

TEST_F(PeerEgress, KnockGoesToIpv4LoopbackAsJsonWithoutCookies) {
    // The cookie is captured for the very origin the knock goes to, so its absence from the
    // request shows that the knock leaves it out.
    auth::capture_ceremony_cookies("http://127.0.0.1:" + port_text(), {}, {"kel_owner_claim=c"});
    server.on("GET", std::string(auth::kKnockPath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"claimed":false})", "application/json");
    });
    auto value = auth::fetch_first_owner_knock_value(server.port());
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->to_string(), R"({"claimed":false})");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_EQ(req.header("Origin"), "http://127.0.0.1:" + port_text());
    EXPECT_FALSE(req.has("Cookie"));

    ASSERT_TRUE(auth::send_loopback_knock_request(server.port(), Method::Post, std::nullopt));
    // A POST without a body goes out as an empty JSON object.
    EXPECT_EQ(server.requests().back().body, "{}");
}

TEST_F(PeerEgress, KnockFailures) {
    // This call has to come before the handler is registered, because it relies on the server's
    // 404.
    EXPECT_EQ(auth::fetch_first_owner_knock_value(server.port()).error(), "first-owner knock GET failed (404)");
    server.on("GET", std::string(auth::kKnockPath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html></html>", "text/html");
    });
    auto html = auth::fetch_first_owner_knock_value(server.port());
    ASSERT_FALSE(html);
    EXPECT_TRUE(html.error().starts_with("invalid knock state JSON: ")) << html.error();
    EXPECT_EQ(auth::fetch_first_owner_knock_value(0).error(), "HOX daemon port is offline (0)");
}

TEST(JoinUrl, KeepsOnlyASafeInvitationCode) {
    ::unsetenv("KEL_DESKTOP_LOGIN_HOST");
    // Spaces and the underscore are dropped, so " ab_c-D " becomes abc-D, and 40 characters are
    // cut to 32. When nothing is left, as with "../?#", the URL ends at /join, just as it does
    // without a code.
    struct Case {
        std::optional<std::string> code;
        std::string url;
    } cases[] = {
        {" ab_c-D ", "http://localhost:4900/join/abc-D"},
        {std::string(40, 'x'), "http://localhost:4900/join/" + std::string(32, 'x')},
        {"../?#", "http://localhost:4900/join"},
        {std::nullopt, "http://localhost:4900/join"},
    };
    for (const auto& c : cases) EXPECT_EQ(auth::join_url_for_port(4900, c.code), c.url);
}

}  // namespace
