/*
 * Checks the requests sent to a peer against a real HTTP server on loopback. The fixture sets up
 * one RPC route and one media route; tests then look at both the returned value and the requests
 * the server recorded. The tinket name rule is tested without the server.
 */
#include "support/loopback_server.hpp"
#include "net/peer_app/peer_requests.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::LoopbackServer;

class PeerRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler reads status and answer when a request comes in, so a test can change them
        // between two calls without adding the route again.
        server.on("POST", "/api/hox/rpc", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(answer, "application/json");
        });
        server.on("GET", "/media/logo.svg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<svg/>", "image/svg+xml");
        });
    }
    PeerTarget target() const { return {"0m-box-0123456789abcdef.localhost", server.port(), "notes"}; }
    LoopbackServer server;
    int status = 200;
    std::string answer = R"({"ok":true})";
};

// A name starts with a lower-case letter and has at most 64 characters. Hyphens may repeat or end
// the name but not begin it.
TEST(PeerTinketName, Rules) {
    for (std::string ok : {std::string("a"), std::string("a-"), std::string("a--b"), std::string(64, 'a')})
        EXPECT_TRUE(peer_app::is_hud_tinket_name(ok)) << ok;
    for (std::string bad : {std::string(), std::string(65, 'a'), std::string("-a"), std::string("1a"),
                            std::string("A"), std::string("a_b")})
        EXPECT_FALSE(peer_app::is_hud_tinket_name(bad)) << bad;
}

TEST_F(PeerRequests, RpcDropsTheSessionIdAndNamesTheTargetsTinket) {
    auto body = *core::JsonValue::parse(R"({"sessionId":"s","tinket":"other","type":"list","path":"/"})");
    auto result = peer_app::peer_hox_rpc(target(), body);
    ASSERT_TRUE(result) << result.error();
    // The caller's "other" is overwritten by the target's "notes", so a body cannot reach another
    // tinket. Keys come out sorted, which is why path is first.
    EXPECT_EQ(server.requests().back().body, R"({"path":"/","tinket":"notes","type":"list"})");
}

TEST_F(PeerRequests, RpcAnswersAreJsonWhateverTheStatus) {
    status = 500;
    answer = R"({"ok":false})";
    // A JSON body counts as an answer even with status 500; the caller has to look at "ok". Only a
    // body that doesn't parse becomes an error, and then the status is named.
    auto json = peer_app::peer_hox_rpc(target(), core::JsonObject{});
    ASSERT_TRUE(json);
    EXPECT_EQ(json->to_string(), answer);
    answer = "<html></html>";
    auto html = peer_app::peer_hox_rpc(target(), core::JsonObject{});
    ASSERT_FALSE(html);
    EXPECT_TRUE(html.error().starts_with("peer HOX RPC answered HTTP 500 with no JSON: ")) << html.error();
}

TEST_F(PeerRequests, GetBytesChecksThePathAndTheStatus) {
    EXPECT_EQ(peer_app::peer_get_bytes(target(), "/media/logo.svg"), "<svg/>");
    EXPECT_EQ(peer_app::peer_get_bytes(target(), "/missing"), std::nullopt);
    // The three paths below must be refused before anything is sent, which the unchanged request
    // count proves; "/missing" above did reach the server.
    std::size_t before = server.request_count();
    EXPECT_EQ(peer_app::peer_get_bytes(target(), "//x"), std::nullopt);
    EXPECT_EQ(peer_app::peer_get_bytes(target(), ""), std::nullopt);
    EXPECT_EQ(peer_app::peer_get_bytes(target(), "x"), std::nullopt);
    EXPECT_EQ(server.request_count(), before);
}

}  // namespace
