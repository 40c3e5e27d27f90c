// What island web views may navigate to, as tables.

#include <gtest/gtest.h>

#include "main/page_window/island_policies.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

struct Case {
    const char* url;
    bool allowed;
};

TEST(IslandPolicies, HtmlIslandsStayOnTheirDocument) {
    for (auto c : {Case{"about:srcdoc", true}, Case{"about:blank", true},
                   Case{" about:blank", false}, Case{"http://127.0.0.1:4000/", false},
                   Case{"https://example.com/", false}, Case{"about:srcdoc#x", false}})
        EXPECT_EQ(page_window::html_island_allows(c.url), c.allowed) << c.url;
}

TEST(IslandPolicies, LoopbackIslandsReachOnlyTheDaemonWebAndChatPorts) {
    const page_window::LoopbackIslandPolicy policy{{4900, 4996, 4995}};
    for (auto c : {Case{"about:blank", true}, Case{"http://127.0.0.1:4900/app", true},
                   Case{"http://localhost:4996/x?y", true}, Case{"https://localhost:4995/", true},
                   Case{"http://localhost:04900/", true},
                   // Another local service, even on loopback, is out of reach.
                   Case{"http://localhost:8080/x", false}, Case{"http://127.0.0.1:22/", false},
                   Case{"http://localhost/", false}, Case{"https://localhost/", false},
                   Case{"http://localhost:4900@evil.example/", false},
                   Case{"https://example.com:4900/", false}, Case{"http://10.0.0.5:4900/", false},
                   Case{"about:srcdoc", false}, Case{"file:///etc/passwd", false},
                   Case{"javascript:alert(1)", false}, Case{"/relative", false}})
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
         {Case{"about:blank", true}, Case{"http://192.168.1.20:8080/other/page", true},
          Case{"http://192.168.1.20:8080/?q=1", true}, Case{"http://192.168.1.20:9090/", false},
          Case{"https://192.168.1.20:8080/", false}, Case{"http://me@192.168.1.20:8080/", false},
          Case{"http://192.168.1.21:8080/", false}, Case{"about:srcdoc", false}})
        EXPECT_EQ(policy.allows(c.url), c.allowed) << c.url;
    // Host letter case does not change the origin.
    const page_window::HudFrameIslandPolicy named{"http://box.localhost:8080", {}};
    EXPECT_TRUE(named.allows("http://BOX.localhost:8080/next"));
    EXPECT_FALSE(named.allows("http://box.localhost:8081/next"));
    EXPECT_FALSE(page_window::island_allows_new_window("http://box.localhost:8080/"));
}

}  // namespace
