/*
 * Checks how a link's href becomes a page id, first for pages listed in the bundle, then for
 * routes backed by content files on disk. Each resolver test builds a store from a small JSON
 * bundle, passes hrefs to the resolver and compares the id, or its absence, with what is expected.
 * The site flag on the bundle decides whether content routes are followed, so the same files are
 * tried with the flag on and off. The last test reads a shared probe counter before and after, to
 * show that answers are remembered.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.hpp"

#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"
#include "render/site_reader/content_probes.hpp"
#include "render/site_reader/nav_target.hpp"

namespace {

// No content files are written for this store, so the ids expected from it come from the page list
// in the JSON.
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
    // A `page` parameter wins over the path, and empty ones are skipped:
    // "/x?a=1&page=&page=about#f" gives "about". "fr" is not stripped as a locale, so "/fr/about"
    // matches the page with that full id while "/de/about" finds nothing.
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
    EXPECT_EQ(site_reader::strip_leading_locale("zh-CN/a/b"), "a/b");
    // A route that is just a locale leaves an empty string, which is also what remains of a site's
    // root link.
    EXPECT_EQ(site_reader::strip_leading_locale("en"), "");
    EXPECT_EQ(site_reader::strip_leading_locale("en/about"), "about");
    EXPECT_EQ(site_reader::strip_leading_locale("zh-TW"), "");
    // The first segment must match a locale exactly, letter case included, and a longer word that
    // merely starts with "en" is left whole.
    EXPECT_EQ(site_reader::strip_leading_locale("EN/about"), "EN/about");
    EXPECT_EQ(site_reader::strip_leading_locale("english/about"), "english/about");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

void content(const fs::path& site, const std::string& route, const char* file = "content.md") {
    fs::create_directories(site / "content" / route);
    std::ofstream(site / "content" / route / file) << "# " << route;
}

// Members are destroyed in reverse order, so the store goes before the world it was built with and
// before the folder is removed. The store is optional because it can be built only after the files
// are written and the bundle is filled in.
struct SiteStore {
    test_support::TempDir dir;
    store_tests::FakeWorld world;
    std::optional<VopRuntimeStore> store;

    explicit SiteStore(bool site) {
        const fs::path root = dir.path();
        content(root, "articles/hello");
        // "paper" exists in two sections, which gives the bare name two candidates and makes the
        // section order visible.
        content(root, "publications/paper");
        content(root, "articles/paper");
        // This folder has just the Chinese file, so the routes that end at docs/setup show that
        // one language is enough.
        content(root, "docs/setup", "content.zh.md");
        content(root, "guides/intro");
        auto bundle = store_tests::bundle_from_text(R"({
          "appName": "site",
          "manifest": {"defaultPage": "index"},
          "pages": {"index": {"type": "view"}, "articles": {"type": "view"},
                    "learn/basics": {"type": "view"}}
        })");
        bundle.app_dir = root;
        bundle.is_site = site;
        store.emplace(std::move(bundle), std::nullopt, world.env());
    }
};

TEST(SiteNavTarget, SiteRoutesFoundByTheirContent) {
    SiteStore site(true);
    using Opt = std::optional<std::string>;
    // When a route has no page, trailing segments are dropped until one is found:
    // "/zh-CN/docs/setup/install/deeper" loses its locale, then "deeper", then "install", and
    // stops at "docs/setup". The search does not go downwards, so "guides" gives nothing although
    // "guides/intro" exists.
    const std::pair<std::string_view, Opt> rows[] = {
        {"/articles/hello", "articles/hello"},
        {"/en/articles/hello/", "articles/hello"},
        {"hello", "articles/hello"},
        {"paper", "publications/paper"},  // publications come before articles
        {"basics", "learn/basics"},       // a section page counts like content
        {"/articles/page/2", "articles"},
        {"articles-2", "articles"},
        {"docs/setup/install", "docs/setup"},
        {"/zh-CN/docs/setup/install/deeper", "docs/setup"},
        {"guides/intro", "guides/intro"},
        {"guides", std::nullopt},
        {"missing", std::nullopt},
        {"docs/a:b", std::nullopt},
        {"/articles/missing", "articles"},  // the nearest enclosing page
        {"/guides/intro/x/y", "guides/intro"},
        {"learn/basics/more", "learn/basics"},
    };
    for (const auto& [href, want] : rows)
        EXPECT_EQ(site_reader::resolve_site_or_app_nav_target(*site.store, href), want) << href;
}

TEST(SiteNavTarget, ANonSiteBundleRefusesSiteRoutes) {
    SiteStore app(false);
    // The files are the same as above, and "articles" is even a bundle page, yet "articles/page/2"
    // does not fall back to it here.
    for (std::string_view href : {"/articles/hello", "hello", "articles/page/2", "docs/setup/x"})
        EXPECT_EQ(site_reader::resolve_site_or_app_nav_target(*app.store, href), std::nullopt)
            << href;
}

TEST(SiteNavTarget, ContentProbesAreAnsweredOncePerBundle) {
    SiteStore site(true);
    // The counter also includes probes made by earlier tests, so only differences from this value
    // are compared.
    const auto before = site_reader::content_probe_count();
    EXPECT_EQ(site_reader::resolve_site_or_app_nav_target(*site.store, "hello"), "articles/hello");
    const auto first = site_reader::content_probe_count() - before;
    EXPECT_EQ(first, 3u);  // the route, then publications/hello, then articles/hello
    EXPECT_EQ(site_reader::resolve_site_or_app_nav_target(*site.store, "missing"), std::nullopt);
    // The miss costs seven further probes, which brings the total to 3 + 7 = 10.
    EXPECT_EQ(site_reader::content_probe_count() - before, first + 7);
    // "/en/missing/" reduces to the same route as "missing". Without remembered answers, hits and
    // misses alike, three rounds would add 3 × 10 = 30 probes.
    for (int i = 0; i < 3; ++i) {
        site_reader::resolve_site_or_app_nav_target(*site.store, "hello");
        site_reader::resolve_site_or_app_nav_target(*site.store, "/en/missing/");
    }
    EXPECT_EQ(site_reader::content_probe_count() - before, first + 7);
}

}  // namespace
