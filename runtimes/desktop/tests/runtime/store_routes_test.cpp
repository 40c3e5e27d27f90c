/*
 * Feeds hrefs to resolve_app_href_route and compares the page, the parameters and the explorer
 * path of the route that comes back. The "navigation" bundle gives words such as "explorer" and
 * "spaces" a meaning of their own, while the small bundles built from text know only their page
 * ids. The tests go from those words to the decoding of the query, then to the bundles in which
 * the words count.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

// The world is static because the store outlives this call and still uses it. Stores made here
// thus share one world, and a change to it would reach later tests.
VopRuntimeStore storage_store() {
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("navigation"), std::nullopt, world.env());
}

// Flattens a route into one string a table row can hold: "/en/files" becomes "files {} @/".
// Parameters print in the order they are held, so a row fixes that order too.
std::string describe(const std::optional<AppHrefRoute>& route) {
    if (!route) return "none";
    std::string out = route->page + " " + core::JsonValue(route->params).to_string();
    if (route->explorer_path) out += " @" + *route->explorer_path;
    return out;
}

}  // namespace

TEST(StoreRoutes, StorageAppRouteWords) {
    auto store = storage_store();
    struct Case {
        std::string_view href;
        std::string_view expected;
    };
    // A leading locale is skipped, so "/zh-TW" equals "/". An escaped space is decoded, but an
    // escaped ".." or slash refuses the whole href. The space id in the path beats a spaceId in
    // the query: "q" gives way to "s1" but keeps its first place.
    const Case cases[] = {
        {"", "none"},
        {"   ", "none"},
        {"#top", "none"},
        {"//evil.example/x", "none"},
        {"/", "my {}"},
        {"/zh-TW", "my {}"},
        {"/en/files", "files {} @/"},
        {"explorer", "files {} @/"},
        {"/explorer/docs/a%20b", "files {} @/docs/a b"},
        {"/explorer/%2E%2E/x", "none"},
        {"/explorer/a%2Fb", "none"},
        {"/legacy", "legacy {} @/space/tinkets/vaultrin-legacy/user"},
        {"/my/vaultrin-legacy", "legacy {} @/space/tinkets/vaultrin-legacy/user"},
        {"/my/vaultrin-legacy/x/y", "legacy {} @/space/tinkets/vaultrin-legacy/user/x/y"},
        {"/my/other", "none"},
        {"/my/other/files", "none"},
        {"/spaces/team-a", R"(ostrivel {"spaceId":"team-a"})"},
        {"/spaces/team%20a", "none"},
        {"/spaces", "none"},
        {"/_space/s1?x=1", R"(space {"x":"1","spaceId":"s1"})"},
        {"/_ostrivel/s1?spaceId=q&b=2", R"(workbench {"spaceId":"s1","b":"2"})"},
        // No compiled "published" page: the site resolver has nothing either.
        {"/published/did/slug", "none"},
        {"/published/did", "none"},
        // Unknown words go to the site resolver, which knows the bundle's page ids.
        {"/shell?tab=info#frag", R"(shell {"tab":"info"})"},
        {"/nowhere", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(store.resolve_app_href_route(c.href)), c.expected) << c.href;
        // The yes-or-no answer has to agree with the full resolution in every row.
        EXPECT_EQ(store.resolves_in_bundle_href(c.href), c.expected != "none") << c.href;
    }
}

TEST(StoreRoutes, QueryDecoding) {
    auto store = make_store(one_page(R"({"id":"r","type":"page"})"));
    struct Case {
        std::string_view href;
        std::string_view params;
    };
    // A repeated key keeps its first place and takes the last value, so a=1, b=2, a=3 gives a 3,
    // then b 2. Broken escapes stay as written, and the byte FF, not valid UTF-8, becomes U+FFFD.
    // Pairs are split at the first "=" before decoding, so "a%3Db" can name the key "a=b".
    const Case cases[] = {
        {"main?a=1&b=2&a=3", R"({"a":"3","b":"2"})"},
        {"main?=skip&flag&k=v", R"({"flag":"","k":"v"})"},
        {"main?q=%4a%4A+x", R"({"q":"JJ x"})"},
        {"main?q=100%&r=%zz&s=%4", R"({"q":"100%","r":"%zz","s":"%4"})"},
        {"main?k=%ff", "{\"k\":\"\xEF\xBF\xBD\"}"},
        {"main?a%3Db=c=d", R"({"a=b":"c=d"})"},
    };
    for (const auto& c : cases) {
        auto route = store.resolve_app_href_route(c.href);
        ASSERT_TRUE(route) << c.href;
        EXPECT_EQ(route->page, "main");
        EXPECT_EQ(core::JsonValue(route->params).to_string(), c.params) << c.href;
    }
}

TEST(StoreRoutes, RouteWordsOnlyInStorageAppOutsideJoinedPages) {
    // "files" resolves here as a page id, hence without an explorer path, and "/" gives none
    // although the manifest has a default page.
    auto other = make_store(R"({"appName":"else","manifest":{"defaultPage":"main"},
        "pages":{"main":{"id":"r","type":"page"},"files":{"id":"f","type":"page"}}})");
    EXPECT_EQ(describe(other.resolve_app_href_route("/explorer/docs")), "none");
    EXPECT_EQ(describe(other.resolve_app_href_route("/files")), "files {}");
    EXPECT_EQ(describe(other.resolve_app_href_route("/")), "none");

    auto store = storage_store();
    store.page_session().open_as_daemon_page(DaemonPageSession{}, {}, false, std::nullopt,
                                             std::nullopt);
    EXPECT_EQ(describe(store.resolve_app_href_route("/explorer/docs")), "files {} @/docs");
}
