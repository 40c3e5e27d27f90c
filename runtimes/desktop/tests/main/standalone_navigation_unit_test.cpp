/*
 * Passes a table of URLs to the function that judges navigations of the standalone window and
 * compares each verdict with the expected one.
 */
#include <gtest/gtest.h>

#include "main/standalone_app_window.hpp"

namespace {

using app::NavigationVerdict;

TEST(StandaloneNavigation, LoopbackLoadsPublicHttpsGoesToTheBrowserRestIsDropped) {
    struct Row {
        std::string url;
        NavigationVerdict want;
    };
    // The scheme and the host decide together: example.com goes to the browser over https but is
    // dropped over http. A private address, the short form 127.1 and a URL with a user part are
    // dropped in spite of https.
    const Row rows[] = {
        {"about:blank", NavigationVerdict::Allow},
        {"http://localhost:4900/explorer", NavigationVerdict::Allow},
        {"http://127.0.0.1:9/", NavigationVerdict::Allow},
        {"https://localhost:8443/a", NavigationVerdict::Allow},
        {"http://channel-chat.localhost:4900/", NavigationVerdict::Allow},
        {"https://example.com/docs", NavigationVerdict::OpenInBrowser},
        {"http://example.com/docs", NavigationVerdict::Drop},
        {"https://10.0.0.1/", NavigationVerdict::Drop},
        {"https://127.1/", NavigationVerdict::Drop},
        {"https://user@example.com/", NavigationVerdict::Drop},
        {"file:///etc/passwd", NavigationVerdict::Drop},
        {"javascript:alert(1)", NavigationVerdict::Drop},
        {"data:text/html,hi", NavigationVerdict::Drop},
        {"about:srcdoc", NavigationVerdict::Drop},
        {"/explorer", NavigationVerdict::Drop},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(app::standalone_navigation_verdict(row.url), row.want) << row.url;
    }
}

}  // namespace
