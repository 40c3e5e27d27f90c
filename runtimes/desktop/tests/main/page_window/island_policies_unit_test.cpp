// What island web views may navigate to, as tables.

#include <gtest/gtest.h>

#include "main/page_window/island_policies.hpp"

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

TEST(IslandPolicies, LoopbackIslandsStayOnLoopback) {
    for (auto c : {Case{"about:blank", true}, Case{"http://127.0.0.1:4000/app", true},
                   Case{"http://localhost:8080/x?y", true}, Case{"https://localhost/", true},
                   Case{"https://example.com/", false}, Case{"http://10.0.0.5:8080/", false},
                   Case{"about:srcdoc", false}, Case{"file:///etc/passwd", false},
                   Case{"javascript:alert(1)", false}, Case{"/relative", false}})
        EXPECT_EQ(page_window::loopback_island_allows(c.url), c.allowed) << c.url;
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
