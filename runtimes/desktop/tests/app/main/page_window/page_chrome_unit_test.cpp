// Which page windows are site windows and which draw the page rail, and the rail width each
// writes into its store.

#include <gtest/gtest.h>

#include "app/main/page_window/page_chrome.hpp"
#include "runtime/store.hpp"

namespace {

// Runs a table of window keys, app names, page counts and flags through window_kinds and checks
// the rail width that follows from each result. store_of supplies the stores: bare view pages p0,
// p1 and so on, with p0 as the default and a wrapper node only on request. In the rows, a site
// window gets its rail from the flag together with more than one page, even with a wrapper, while
// an app window needs several pages and no wrapper.
VopRuntimeStore store_of(int pages, bool wrapper) {
    VopAppBundle bundle;
    for (int i = 0; i < pages; ++i) {
        VopJsonNode page;
        page.id = "p" + std::to_string(i);
        page.type = "view";
        bundle.pages.emplace(page.id, page);
    }
    bundle.manifest.default_page = "p0";
    if (wrapper) {
        VopJsonNode wrap;
        wrap.type = "view";
        bundle.wrapper = wrap;
    }
    return VopRuntimeStore(std::move(bundle));
}

struct ChromeCase {
    const char* key;
    const char* app;
    int pages;  // 0: no store
    bool wrapper;
    bool rail_flag;
    page_window::WindowKinds kinds;
};

TEST(PageChrome, WindowKindsAndRailWidths) {
    const ChromeCase cases[] = {
        {"vop-ir:vop-site:docs", "docs", 3, false, false, {true, false}},
        {"vop-ir:vop-site:docs", "docs", 3, false, true, {true, true}},
        {"vop-ir:vop-site:docs", "docs", 1, false, true, {true, false}},
        {"vop-ir:vop-site:docs", "docs", 0, false, true, {true, false}},
        {"compare:vop-site:docs", "docs", 2, true, true, {true, true}},
        // Sixteen characters and nothing after, or no ':' in the seventeenth place.
        {"compare:vop-site", "x", 3, false, true, {false, false}},
        {"compare:vop-siteXdocs", "x", 3, false, true, {false, false}},
        {"vop-ir:vop-app:", "x", 2, false, false, {false, true}},
        {"compare:vop-app:gallery", "gallery", 2, false, false, {false, true}},
        {"vop-ir:vop-app:gallery", "gallery", 2, true, false, {false, false}},
        {"vop-ir:showcase", "showcase-dsl", 2, false, false, {false, true}},
        {"vop-ir:showcase", "showcase-dsl", 2, true, false, {false, false}},
        {"vop-ir:showcase", "showcase-dsl", 1, false, false, {false, false}},
        {"vop-ir:showcase", "Showcase-dsl", 4, false, false, {false, false}},
        {"main", "my-kel-computer", 5, false, true, {false, false}},
    };
    for (const ChromeCase& c : cases) {
        // Stays empty for a row with 0 pages, so window_kinds gets a null store; the docs row for
        // that case still expects a site window, but no rail despite its flag.
        std::optional<VopRuntimeStore> store;
        if (c.pages > 0) store.emplace(store_of(c.pages, c.wrapper));
        const auto kinds =
            page_window::window_kinds(c.key, c.app, store ? &*store : nullptr, c.rail_flag);
        EXPECT_EQ(kinds, c.kinds) << c.key << " " << c.app << " " << c.pages;
        // The width is computed from the returned kinds but compared with the row's, so a wrong
        // rail answer fails here too.
        EXPECT_EQ(page_window::page_rail_width(kinds), c.kinds.rail ? 210.f : 0.f);
    }
}

}  // namespace
