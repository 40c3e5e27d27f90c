/*
 * Drives open_peer_app_with against in-memory peers and checks the three things that follow from
 * an open: the installed and loaded bundle, the compiled cache, and the decision whether the app
 * can be drawn natively. Apps are generated from a marker, and since the digest depends on
 * content, different markers give different cache keys. The compiled cache is shared by the whole
 * process, so the tests either look for their own key or first fill the cache with entries of
 * their own. Each test installs into its own temporary directory.
 */
#include "net/peer_app/peer_app_open.hpp"

#include <gtest/gtest.h>

#include "fake_peer.hpp"
#include "support/test_paths.hpp"

using peer_app::InstallError;
using test_support::FakePeer;

namespace {

// An app whose content (and so digest) is unique to `marker`.
FakePeer app_with(const std::string& marker, const std::string& page_type = "text") {
    FakePeer peer;
    // The marker is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    peer.files["app.json"].bytes = R"({"defaultPage":"home","title":")" + marker +
                                   R"(","pages":{"home":{"tree":"pages/home.json"}}})";
    peer.files["pages/home.json"].bytes =
        R"({"id":"home","type":"view","children":[{"id":"t","type":")" + page_type + R"("}]})";
    return peer;
}

PeerTarget target(const std::string& tinket) {
    return PeerTarget{"0m-box-0123456789abcdef.localhost", 4321, tinket};
}

// Builds the key the cache is expected to use. The NUL is made with std::string(1, '\0') because a
// "\0" literal would append nothing. Needs opened.second to be set, which also holds when an app
// installs but fails to load.
std::string key_of(const peer_app::OpenedPeerApp& opened, const std::string& tinket) {
    return opened.second->digest + std::string(1, '\0') + tinket;
}

VopJsonNode node(std::string type, VopNodeList children = {}) {
    VopJsonNode n;
    n.type = std::move(type);
    // Without children the field stays at its default instead of being assigned an empty list.
    if (!children.empty()) n.children = std::move(children);
    return n;
}

}  // namespace

TEST(PeerAppOpen, OpensInstallsAndCachesTheCompiledBundle) {
    test_support::TempDir root;
    FakePeer peer = app_with("open-once");
    // Captures just the first open, whose log line names the app URL and gives the install and
    // compile times.
    testing::internal::CaptureStderr();
    auto first = peer_app::open_peer_app_with(peer.rpc(), target("notes"), root.path());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first.first) << first.first.error().message;
    ASSERT_TRUE(first.second);
    EXPECT_FALSE(first.second->reused);
    EXPECT_EQ(first.first->manifest.default_page, "home");
    EXPECT_TRUE(first.first->pages.contains("home"));
    EXPECT_EQ(peer_app::decide(first.first), std::nullopt);
    EXPECT_TRUE(
        err.starts_with("kel-desktop: peer app "
                        "http://0m-box-0123456789abcdef.localhost:4321/?tinket=notes: install "))
        << err;
    EXPECT_NE(err.find(" ms, compile "), std::string::npos);

    auto second = peer_app::open_peer_app_with(peer.rpc(), target("notes"), root.path());
    ASSERT_TRUE(second.first);
    EXPECT_TRUE(second.second->reused);
    EXPECT_EQ(*second.first, *first.first);
    const auto keys = peer_app::compiled_cache_keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key_of(first, "notes")), 1);
}

// The cache holds eight entries in insertion order, and the oldest goes first.
TEST(PeerAppOpen, CacheEvictsTheOldestEntryAndHitsDoNotMoveIt) {
    test_support::TempDir root;
    std::vector<FakePeer> peers;
    // Contents unique to this run: the cache lives as long as the process.
    for (int i = 0; i < 9; ++i) peers.push_back(app_with(root.path().filename().string() + "-" + std::to_string(i)));
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto opened = peer_app::open_peer_app_with(peers[i].rpc(),
                                                   target("app" + std::to_string(i)), root.path());
        ASSERT_TRUE(opened.first);
        keys.push_back(key_of(opened, "app" + std::to_string(i)));
    }
    // Eight fresh entries push out whatever earlier tests left behind, so the whole list can be
    // compared.
    EXPECT_EQ(peer_app::compiled_cache_keys(), keys);
    // A hit on the oldest keeps it oldest.
    ASSERT_TRUE(peer_app::open_peer_app_with(peers[0].rpc(), target("app0"), root.path()).first);
    EXPECT_EQ(peer_app::compiled_cache_keys(), keys);
    // The ninth app evicts app0, although app0 was used last: the front becomes keys[1] and the
    // size stays eight.
    auto ninth = peer_app::open_peer_app_with(peers[8].rpc(), target("app8"), root.path());
    ASSERT_TRUE(ninth.first);
    auto now = peer_app::compiled_cache_keys();
    ASSERT_EQ(now.size(), 8u);
    EXPECT_EQ(now.front(), keys[1]);
    EXPECT_EQ(now.back(), key_of(ninth, "app8"));
    // The evicted app is compiled anew and goes last.
    ASSERT_TRUE(peer_app::open_peer_app_with(peers[0].rpc(), target("app0"), root.path()).first);
    EXPECT_EQ(peer_app::compiled_cache_keys().back(), keys[0]);
}

TEST(PeerAppOpen, LoadFailuresAreReportedAndNeverCached) {
    test_support::TempDir root;
    FakePeer peer = app_with("broken");
    // Truncated JSON still downloads and installs, so opened.second is set; the failure comes
    // later, when the bundle is loaded.
    peer.files["app.json"].bytes = R"({"defaultPage":)";
    auto opened = peer_app::open_peer_app_with(peer.rpc(), target("broken"), root.path());
    ASSERT_FALSE(opened.first);
    ASSERT_TRUE(opened.second);
    EXPECT_EQ(opened.first.error().kind, InstallError::Kind::Failed);
    EXPECT_TRUE(opened.first.error().message.starts_with("load: ")) << opened.first.error().message;
    EXPECT_TRUE(peer_app::decide(opened.first)->starts_with("install failed: load: "));
    const auto keys = peer_app::compiled_cache_keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key_of(opened, "broken")), 0);

    // Here the listing itself is refused, so nothing is installed and second is empty. The peer's
    // error text ends up in the decision after the "no VOP app" prefix.
    FakePeer empty;
    empty.list_answer = R"({"ok":false,"code":"HOX_NOT_FOUND","error":"no package"})";
    auto missing = peer_app::open_peer_app_with(empty.rpc(), target("missing"), root.path());
    EXPECT_FALSE(missing.second);
    EXPECT_EQ(peer_app::decide(missing.first), "no VOP app: no package");
}

TEST(PeerAppOpen, NativeOrWebDecision) {
    VopAppBundle bundle;
    // The walk goes down through children, so the b-x below a-y is found as well, yet it is named
    // once. The node with an empty type is left out of the message.
    bundle.pages["a"] =
        node("view", {node("text"), node("b-x"), node(""), node("a-y", {node("b-x")})});
    // Type names are case-sensitive: "text" can be drawn, "Text" cannot. It leads the list because
    // the names are sorted by byte value, where capitals come before small letters.
    bundle.pages["b"] = node("Text");
    EXPECT_EQ(peer_app::decide(bundle),
              "the native renderer does not draw node type(s) Text, a-y, b-x");

    VopAppBundle wrapped;
    wrapped.pages["a"] = node("view", {node("markdown"), node("vop:webview")});
    EXPECT_EQ(peer_app::decide(wrapped), std::nullopt);
    // The wrapper is walked like a page: app-shell itself is accepted, but its child is reported.
    wrapped.wrapper = node("app-shell", {node("mystery")});
    EXPECT_EQ(peer_app::decide(wrapped), "the native renderer does not draw node type(s) mystery");

    // Nodes inside props are not walked.
    VopAppBundle in_props;
    in_props.pages["a"] = node("view");
    // This object looks like a node, but inside props it is plain data and its unknown type does
    // not count.
    in_props.pages["a"].props = core::JsonObject{{"child", core::JsonObject{{"type", "mystery"}}}};
    EXPECT_EQ(peer_app::decide(in_props), std::nullopt);

    // An install error goes through the same decide call, and its message follows the prefix for
    // its kind.
    EXPECT_EQ(
        peer_app::decide(std::unexpected(InstallError{InstallError::Kind::Failed, "disk full"})),
        "install failed: disk full");
}
