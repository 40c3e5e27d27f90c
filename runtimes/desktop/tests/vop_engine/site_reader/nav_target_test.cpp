/*
 * Pins how a link's href is resolved to a page of an app's bundle. Table rows go through
 * resolve_site_or_app_nav_target against one small store built from JSON text, and the expected
 * result is a page key or nothing. A second test checks the locale stripping by itself, so a
 * failure there can be told from one in the page lookup.
 */
#include <gtest/gtest.h>

#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/store_fixture.hpp"
#include "vop_engine/site_reader/nav_target.hpp"

namespace {

// Three page keys hold a slash, and fr/about sits beside about, so a test can tell a path matched
// whole from one whose first segment was dropped.
VopRuntimeStore store_with_pages(bool site) {
    store_tests::FakeWorld world;
    auto bundle = store_tests::bundle_from_text(R"({
      "appName": "site",
      "manifest": {"defaultPage": "home"},
      "pages": {"home": {"type": "view"}, "about": {"type": "view"}, "docs/setup": {"type": "view"},
                "articles/hello": {"type": "view"}, "fr/about": {"type": "view"}}
    })");
    bundle.is_site = site;
    return VopRuntimeStore(std::move(bundle), std::nullopt, world.env());
}

TEST(SiteNavTarget, BundlePagesByQueryRouteAndLocale) {
    auto store = store_with_pages(false);
    using Opt = std::optional<std::string>;
    // A missing href and an empty one are separate rows, hence the optional on the left; the right
    // side is nothing where no page should be found.
    const std::pair<std::optional<std::string_view>, Opt> rows[] = {
        {std::nullopt, std::nullopt},
        {"https://x/y", std::nullopt},
        {"mailto:a", std::nullopt},
        {"javascript:x", std::nullopt},
        {"c:/x", std::nullopt},
        {"#top", std::nullopt},
        {"//x/y", std::nullopt},
        {"/#x", std::nullopt},
        {"/?x", std::nullopt},
        {"?x", std::nullopt},
        {"?", std::nullopt},
        {"", std::nullopt},
        {"?page=about", "about"},
        {"/anything?page=about", "about"},
        {"/x?a=1&page=&page=about#f", "about"},
        {"?page=", std::nullopt},
        {"?page=missing", std::nullopt},
        {"/", "home"},
        {"/en/", "home"},
        {"/zh-CN/about/", "about"},
        {"/en/about/", "about"},
        {"  /about  ", "about"},
        {"about", "about"},
        {"docs/setup/", "docs/setup"},
        {"/fr/about", "fr/about"},
        {"/de/about", std::nullopt},
        {"/en/zh/about", std::nullopt},  // only one locale segment is stripped
        {"/articles/hello?x=1", "articles/hello"},
        {"/articles/missing", std::nullopt},
        {"docs/a:b", std::nullopt},  // no scheme (the colon follows a "/"), and no such page
    };
    for (const auto& [href, want] : rows)
        EXPECT_EQ(site_reader::resolve_site_or_app_nav_target(store, href), want)
            << href.value_or("<none>");
}

TEST(SiteNavTarget, StripLeadingLocale) {
    EXPECT_EQ(site_reader::strip_leading_locale("en/about"), "about");
    EXPECT_EQ(site_reader::strip_leading_locale("zh-TW"), "");
    // Matching is case-sensitive and takes the whole first segment: EN stays, and english is not
    // cut after two letters.
    EXPECT_EQ(site_reader::strip_leading_locale("EN/about"), "EN/about");
    EXPECT_EQ(site_reader::strip_leading_locale("english/about"), "english/about");
}

}  // namespace
