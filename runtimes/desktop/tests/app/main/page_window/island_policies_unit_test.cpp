// What island web views may navigate to, as tables.

#include <gtest/gtest.h>

#include "app/main/page_window/island_policies.hpp"
#include "runtime/store.hpp"

namespace {

struct PolicyCase {
    const char* url;
    bool allowed;
};

TEST(IslandPolicies, HtmlIslandsStayOnTheirDocument) {
    for (auto c : {PolicyCase{"about:srcdoc", true}, PolicyCase{"about:blank", true},
                   PolicyCase{" about:blank", false}, PolicyCase{"http://127.0.0.1:4000/", false},
                   PolicyCase{"https://example.com/", false}, PolicyCase{"about:srcdoc#x", false}})
        EXPECT_EQ(page_window::html_island_allows(c.url), c.allowed) << c.url;
}

TEST(IslandPolicies, LoopbackIslandsReachOnlyTheDaemonWebAndChatPorts) {
    const page_window::LoopbackIslandPolicy policy{{4900, 4996, 4995}};
    for (auto c : {PolicyCase{"about:blank", true}, PolicyCase{"http://127.0.0.1:4900/app", true},
                   PolicyCase{"http://localhost:4996/x?y", true}, PolicyCase{"https://localhost:4995/", true},
                   PolicyCase{"http://localhost:04900/", true},
                   // Another local service, even on loopback, is out of reach.
                   PolicyCase{"http://localhost:8080/x", false}, PolicyCase{"http://127.0.0.1:22/", false},
                   PolicyCase{"http://localhost/", false}, PolicyCase{"https://localhost/", false},
                   PolicyCase{"http://localhost:4900@evil.example/", false},
                   PolicyCase{"https://example.com:4900/", false}, PolicyCase{"http://10.0.0.5:4900/", false},
                   PolicyCase{"about:srcdoc", false}, PolicyCase{"file:///etc/passwd", false},
                   PolicyCase{"javascript:alert(1)", false}, PolicyCase{"/relative", false}})
        EXPECT_EQ(policy.allows(c.url), c.allowed) << c.url;
    // The default ports only when the daemon itself is on them.
    EXPECT_TRUE((page_window::LoopbackIslandPolicy{{80}}).allows("http://localhost/"));
    EXPECT_TRUE((page_window::LoopbackIslandPolicy{{443}}).allows("https://localhost/a"));
}

TEST(IslandPolicies, FingerprintsFollowTheContentNotTheHeight) {
    using Content = WebViewIslandContent;
    using page_window::island_fingerprint;
    // FNV-1a 64 of the variant byte alone is the standard value for one byte.
    EXPECT_EQ(island_fingerprint(Content::html("")), 0xaf63bc4c8601b62cull);
    const auto base = island_fingerprint(Content::html("<p>hi</p>"));
    EXPECT_EQ(island_fingerprint(Content::html("<p>hi</p>")), base);
    EXPECT_NE(island_fingerprint(Content::html("<p>ho</p>")), base);
    EXPECT_NE(island_fingerprint(Content::loopback_url("<p>hi</p>")), base)
        << "the variant takes part";
    const auto hud = island_fingerprint(Content::hud_frame_url("http://192.168.1.2:80/", 1));
    EXPECT_NE(island_fingerprint(Content::hud_frame_url("http://192.168.1.2:80/", 2)), hud);
    EXPECT_NE(island_fingerprint(Content::hud_frame_url("http://192.168.1.2:80/", 1ull << 56)), hud)
        << "all eight bytes of the number";
    EXPECT_EQ(island_fingerprint(Content::hud_frame_url("http://192.168.1.2:80/", 1)), hud);
}

TEST(IslandPolicies, IslandOrigins) {
    EXPECT_EQ(page_window::island_origin(" http://Box.LAN:8080/a?b "),
              std::optional<std::string>("http://box.lan:8080"));
    EXPECT_EQ(page_window::island_origin("http://h:1?x"), std::optional<std::string>("http://h:1"));
    for (auto bad : {"https://box.lan:8080/", "HTTP://box.lan:8080/", "http:///path",
                     "http://user@box.lan:8080/", "ftp://box.lan/"})
        EXPECT_EQ(page_window::island_origin(bad), std::nullopt) << bad;
}

TEST(IslandPolicies, HudFramesStayInsideTheirVerifiedOrigin) {
    const page_window::HudFrameIslandPolicy policy{"http://192.168.1.20:8080",
                                                   {"http://192.168.1.20:8080"}};
    for (auto c :
         {PolicyCase{"about:blank", true}, PolicyCase{"http://192.168.1.20:8080/other/page", true},
          PolicyCase{"http://192.168.1.20:8080/?q=1", true}, PolicyCase{"http://192.168.1.20:9090/", false},
          PolicyCase{"https://192.168.1.20:8080/", false}, PolicyCase{"http://me@192.168.1.20:8080/", false},
          PolicyCase{"http://192.168.1.21:8080/", false}, PolicyCase{"about:srcdoc", false}})
        EXPECT_EQ(policy.allows(c.url), c.allowed) << c.url;
    // Host letter case does not change the origin.
    const page_window::HudFrameIslandPolicy named{"http://box.localhost:8080", {}};
    EXPECT_TRUE(named.allows("http://BOX.localhost:8080/next"));
    EXPECT_FALSE(named.allows("http://box.localhost:8081/next"));
    EXPECT_FALSE(page_window::island_allows_new_window("http://box.localhost:8080/"));
}

}  // namespace
