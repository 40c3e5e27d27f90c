/*
 * Checks two pure decisions of the standalone web window from tables of input and expected result:
 * what happens to an address it is asked to open, and whether a page's title may name the window.
 */
#include <gtest/gtest.h>

#include "app/main/standalone_app_window.hpp"

namespace {

using app::NavigationVerdict;

TEST(StandaloneNavigation, LoopbackLoadsPublicHttpsGoesToTheBrowserRestIsDropped) {
    struct Row {
        std::string url;
        NavigationVerdict want;
    };
    // Loopback hosts, names under .localhost included, are allowed on http and https and on
    // differing ports. The browser gets https on a public name; a private address, the short
    // numeric host 127.1, a user name in the address and a relative path without a host are all
    // dropped.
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

// A web window opened without a title takes its page's, but never an address the engine names a
// page without a title by.
TEST(StandaloneNavigation, AWebWindowIsNamedByItsPagesTitleButNotByAnAddress) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"My Kel Computer", "My Kel Computer"},
        {"  HOX Explorer \n", "HOX Explorer"},
        {"http://127.0.0.1:4900/?tinket=my-kel-computer", std::nullopt},
        {"localhost:4900/explorer://x", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [page, want] : rows) EXPECT_EQ(app::web_window_title_from_page(page), want) << page;
}

}  // namespace
