// Site media URLs: how content references become them and which are safe.

#include "runtime/site_media.hpp"

#include <gtest/gtest.h>

namespace {

// Segments are judged one by one: an empty one, "." or ".." refuses the URL, yet "a..b.png" passes
// because its dots are part of a name. Percent-encoded dots and slashes are refused like plain
// ones. The row with a zero byte gives its length, 17 for the prefix and 3 for the rest, since a
// view made from the bare literal would end at "a".
TEST(SiteMedia, SafeUrls) {
    const std::pair<std::string_view, bool> table[] = {
        {"vop-site-media://a/b.png", true},
        {"  vop-site-media://a.png ", true},
        {"vop-site-media://a..b.png", true},
        {"vop-site-media://", false},
        {"vop-site-media:///a", false},
        {"vop-site-media://a//b", false},
        {"vop-site-media://a/./b", false},
        {"vop-site-media://a/", false},
        {"vop-site-media://a/../b", false},
        {"vop-site-media://..", false},
        {"vop-site-media://a/%2E%2E/b", false},
        {"vop-site-media://a/b%5Cc", false},
        {"vop-site-media://a%2fb", false},
        {"vop-site-media://a\\b", false},
        {"vop-site-media://a/b\tc.png", false},
        {"vop-site-media://a/b\x7f.png", false},
        {"vop-site-media://a/b\u0085.png", false},
        {"vop-site-media://a/b\u00e9.png", true},
        {std::string_view("vop-site-media://a\0b", 20), false},
        {"https://example.org/a.png", false},
    };
    for (const auto& [url, safe] : table)
        EXPECT_EQ(site_reader::is_safe_site_media_url(url), safe) << url;
}

// A relative reference is joined to the content's folder; one with a leading slash ignores that
// folder and loses a leading locale, so "/en/images/logo.png" becomes "images/logo.png".
TEST(SiteMedia, ContentReferencesBecomeSiteMediaUrls) {
    using Opt = std::optional<std::string>;
    // The query and fragment are cut first, which leaves "?v=1" with no path and so no URL. Only a
    // leading "./" is forgiven: the inner one in "./a/./b.png" refuses it.
    const std::tuple<std::string_view, std::string_view, Opt> table[] = {
        {"./cover.png", "articles/hello", "vop-site-media://articles/hello/cover.png"},
        {" cover.png?v=2#x ", "articles/hello", "vop-site-media://articles/hello/cover.png"},
        {"img/a.png", "docs", "vop-site-media://docs/img/a.png"},
        {"/en/images/logo.png", "docs", "vop-site-media://images/logo.png"},
        {"/images/logo.png", "docs", "vop-site-media://images/logo.png"},
        {"//images/x.png", "docs", "vop-site-media://images/x.png"},
        {"/zh-CN//x.png", "docs", "vop-site-media://x.png"},
        {"/images/../secret", "docs", std::nullopt},
        {"a\\b.png", "docs", std::nullopt},
        {"https://x/y.png", "docs", std::nullopt},
        {"http://x/y.png", "docs", std::nullopt},
        {"data:x", "docs", std::nullopt},
        {"vop-site-media://a/b.png", "docs", std::nullopt},
        {"cover.png", "", std::nullopt},  // would begin "vop-site-media:///"
        {"?v=1", "docs", std::nullopt},
        {"/", "docs", std::nullopt},
        {"./a/./b.png", "docs", std::nullopt},
    };
    for (const auto& [ref, dir, want] : table)
        EXPECT_EQ(site_reader::normalize_content_media_ref(ref, dir), want) << ref;
}

}  // namespace
