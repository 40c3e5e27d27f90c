/*
 * Checks which addresses count as a peer app, and which pages and islands a peer's window may
 * show. parse_peer_app_url turns an address into a PeerTarget, whose url() gives the plain form
 * back. The frame tests then compare addresses with the peer's origin, both directly and through
 * the island types. Nothing here touches the network.
 */
#include "net/peer_app/peer_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string H = "0m-box-0123456789abcdef.localhost";

// Accepted spellings all reduce to one target: outer spaces are trimmed, scheme and host are
// lower-cased, "%2D" is decoded to a hyphen, port 04321 becomes 4321 and "/./" becomes "/".
// Refusals include port 80, which is treated like a missing port, an empty fragment, a second
// query parameter and a name that breaks the tinket rules, such as "Notes".
TEST(PeerAppUrl, AcceptsOnlyPlainPeerAppAddresses) {
    struct Case {
        std::string url;
        std::optional<PeerTarget> target;
    } cases[] = {
        {"http://" + H + ":4321/?tinket=notes", PeerTarget{H, 4321, "notes"}},
        {"  HTTP://" + H + ":4321/?tinket=notes\n", PeerTarget{H, 4321, "notes"}},
        {"http://0M-BOX-0123456789ABCDEF.LOCALHOST:4321/?tinket=notes", PeerTarget{H, 4321, "notes"}},
        {"http://" + H + ":4321?tinket=notes", PeerTarget{H, 4321, "notes"}},
        {"http://" + H + ":4321/?tinket=my%2Dnotes", PeerTarget{H, 4321, "my-notes"}},
        {"http://" + H + ":04321/./?tinket=notes", PeerTarget{H, 4321, "notes"}},
        {"http://" + H + "/?tinket=notes", std::nullopt},
        {"http://" + H + ":80/?tinket=notes", std::nullopt},
        {"http://" + H + ":0/?tinket=notes", std::nullopt},
        {"https://" + H + ":4321/?tinket=notes", std::nullopt},
        {"http://u@" + H + ":4321/?tinket=notes", std::nullopt},
        {"http://" + H + ":4321/?tinket=notes#x", std::nullopt},
        {"http://" + H + ":4321/?tinket=notes#", std::nullopt},
        {"http://" + H + ":4321/app?tinket=notes", std::nullopt},
        {"http://" + H + ":4321/?tinket=notes&x=1", std::nullopt},
        {"http://" + H + ":4321/", std::nullopt},
        {"http://" + H + ":4321/?name=notes", std::nullopt},
        {"http://" + H + ":4321/?tinket=Notes", std::nullopt},
        {"http://" + H + ":4321/?tinket=9lives", std::nullopt},
        {"http://localhost:4321/?tinket=notes", std::nullopt},
        {"http://192.168.1.20:4321/?tinket=notes", std::nullopt},
        {"http://" + H + ":4321/?tinket=no tes", std::nullopt},
        {"http:\\\\" + H + ":4321/?tinket=notes", std::nullopt},
        {"", std::nullopt},
    };
    // A refused address yields nullopt, so both outcomes go through the same comparison.
    for (const auto& c : cases) EXPECT_EQ(peer_app::parse_peer_app_url(c.url), c.target) << c.url;
}

TEST(PeerAppUrl, TargetsBuildTheirUrlBack) {
    auto target = peer_app::parse_peer_app_url("http://" + H + ":4321/?tinket=notes");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url(), "http://" + H + ":4321/?tinket=notes");
    // Parsing the rebuilt address must give an equal target, so a target can be stored or passed
    // on as text without loss.
    EXPECT_EQ(peer_app::parse_peer_app_url(target->url()), target);
}

// After the origin there must be a "/" or a "?". A plain prefix test would not do: port 43210
// begins with 4321, and ".evil/" also follows the full origin text. The bare origin and a fragment
// right after it are refused too.
TEST(PeerFrames, StayInsideThePeerOrigin) {
    const std::string origin = "http://" + H + ":4321";
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        {origin + "/x", true},
        {origin + "?x", true},
        {" http://0M-BOX-0123456789ABCDEF.localhost:4321/x ", true},
        {origin, false},
        {origin + "#x", false},
        {"http://" + H + ":43210/", false},
        {origin + ".evil/", false},
        {"http://localhost:4321/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(peer_app::peer_frame_url_allowed(origin, c.url), c.allowed) << c.url;
}

// The same address is wrapped in each island type, so the differing results come from the type and
// the window flag and not from the text. Only a frame island with the flag false gives a target,
// and its address must still parse as a peer app.
TEST(PeerFrames, FrameIslandsNameTheirPeerOnlyInAPlainWindow) {
    const std::string url = "http://" + H + ":4321/?tinket=notes";
    using Island = WebViewIslandContent;
    EXPECT_EQ(peer_app::frame_peer_target(false, Island::hud_frame_url(url, 1)), (PeerTarget{H, 4321, "notes"}));
    EXPECT_EQ(peer_app::frame_peer_target(true, Island::hud_frame_url(url, 1)), std::nullopt);
    EXPECT_EQ(peer_app::frame_peer_target(false, Island::loopback_url(url)), std::nullopt);
    EXPECT_EQ(peer_app::frame_peer_target(false, Island::html(url)), std::nullopt);
    EXPECT_EQ(peer_app::frame_peer_target(false, Island::hud_frame_url("http://localhost:4321/?tinket=notes", 1)),
              std::nullopt);
}

// An HTML island carries its own document and is allowed, a loopback address is refused whatever
// the origin, and a frame address follows the same origin rule as peer_frame_url_allowed.
TEST(PeerFrames, PeerWindowsShowDocumentsAndTheirOwnFramesButNeverTheLocalMachine) {
    const std::string origin = "http://" + H + ":4321";
    using Island = WebViewIslandContent;
    EXPECT_TRUE(peer_app::peer_island_allowed(origin, Island::html("<p>x</p>")));
    EXPECT_FALSE(peer_app::peer_island_allowed(origin, Island::loopback_url("http://127.0.0.1:4900/")));
    EXPECT_TRUE(peer_app::peer_island_allowed(origin, Island::hud_frame_url(origin + "/map", 2)));
    EXPECT_FALSE(peer_app::peer_island_allowed(origin, Island::hud_frame_url(origin + "#x", 2)));
    EXPECT_FALSE(peer_app::peer_island_allowed(origin, Island::hud_frame_url(origin + ".evil/", 2)));
}

}  // namespace
