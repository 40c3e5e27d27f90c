/*
 * Checks what a store built from the "fetch" bundle still wants fetched, which of its lists want
 * their entries' contents too, and what a write or a reload takes out of the cache. The tests fill
 * the file cache by hand through its receive and request calls, then ask the store for its plan or
 * have it invalidate something and read the cache back. No fetch really runs, so cached answers
 * and requests marked as under way stand in for the traffic.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

VopRuntimeStore fetch_store(std::optional<std::string_view> page = std::nullopt) {
    // Static because env() hands out callbacks that point back at this world, which therefore has
    // to outlive the returned stores. Stores made here share its clock.
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("fetch"), page, world.env());
}

using Items = std::vector<std::string>;

}  // namespace

TEST(StoreFetchPlan, CollectsUncachedItemsWrapperFirst) {
    auto store = fetch_store();
    const Items all = {"/shared", "/docs", "/docs/sub/", R"(/docs#opts={"a":1})",
                       "/docs/readme.md", "/cards", "/tpl", "/tpl2", "/tpl3", "/grid", "/cols",
                       "/fields"};
    // Comparing the whole vector fixes the order as well as the contents, so a path planned twice
    // or out of turn fails too.
    EXPECT_EQ(store.collect_uncached_hox_paths(), all);

    store.file_cache().receive_listing("/shared", {});
    // A request under way is enough to take a path out of the plan, before any answer exists.
    store.file_cache().request_fetch("/cards", store.env().now());
    store.file_cache().receive_listing("/docs/readme.md",
                                       {});  // a list result does not stand for a stat
    store.file_cache().receive_stat("/tpl", {}, std::nullopt);  // nor a stat for a list
    auto items = store.collect_uncached_hox_paths();
    EXPECT_EQ(std::ranges::count(items, "/shared"), 0);
    EXPECT_EQ(std::ranges::count(items, "/cards"), 0);
    EXPECT_EQ(std::ranges::count(items, "/docs/readme.md"), 1);
    EXPECT_EQ(std::ranges::count(items, "/tpl"), 1);

    auto bare = fetch_store("bare");
    EXPECT_EQ(bare.collect_uncached_hox_paths(), Items{"/docs"});
}

TEST(StoreFetchPlan, ListsThatNeedEntryContents) {
    auto store = fetch_store();
    struct Case {
        std::string_view key;
        bool needs;
    };
    const Case cases[] = {
        {"/cards", true},  {"/tpl", true},   {"/tpl2", false}, {"/tpl3", true},
        {"/grid", false},  {"/cols", true},  {"/fields", true}, {"/docs", false},
        {"/nowhere", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.list_needs_content_for_path(c.key), c.needs) << c.key;
    }
}

// A look or template the page sets at run time decides, as the tree's own props do, whether the
// list's entries are fetched with their contents.
TEST(StoreFetchPlan, PropsSetAtRunTimeDecideWhetherContentsAreFetched) {
    auto store = fetch_store();
    // "/grid" needs no contents even without an override, so the later switch to "flipboard" is
    // what shows that its override is read; "/cols" already turns from true to false here.
    store.node_states().override_prop("grid-slides", "layout", json(R"("cards")"));
    store.node_states().override_prop("cols", "columns", json(R"([{"key":"name"}])"));
    EXPECT_FALSE(store.list_needs_content_for_path("/grid"));
    EXPECT_FALSE(store.list_needs_content_for_path("/cols"));
    store.node_states().override_prop("grid-slides", "layout", json(R"("flipboard")"));
    store.node_states().override_prop("tpl-letter", "fields", json(R"({"t":"content.title"})"));
    EXPECT_TRUE(store.list_needs_content_for_path("/grid"));
    EXPECT_TRUE(store.list_needs_content_for_path("/tpl2"));
}

TEST(StoreFetchPlan, ExplorerWriteDropsFileFolderAndTop) {
    auto store = fetch_store();
    for (const char* key : {"/docs", R"(/docs#opts={"a":1})", "/docs/sub", "/", "/shared",
                            "/docs/x#args={}"}) {
        // The listing goes in first because its arrival ends a request for the same key; the other
        // way round, no request would be left for the write to drop.
        store.file_cache().receive_listing(key, {});
        store.file_cache().request_fetch(key, store.env().now());
    }
    store.record_exec_page_header("/docs", core::JsonObject{});
    store.file_cache().receive_stat("/docs/new.txt", {}, std::nullopt);
    store.file_cache().receive_stat("/docs/readme.md", {}, std::nullopt);
    // The trailing slashes are trimmed before the parent is worked out, giving "/docs/new.txt" and
    // "/docs". The parent goes in both its plain and its "#opts" form, while "/docs/sub" and
    // "/docs/x#args={}" stay: sharing the prefix is not enough.
    auto out = store.invalidate_explorer_write_caches("/docs/new.txt//");
    EXPECT_FALSE(store.file_cache().list_cache().contains("/docs"));
    EXPECT_FALSE(store.file_cache().list_cache().contains(R"(/docs#opts={"a":1})"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/"));
    EXPECT_FALSE(store.file_cache().fetch_requested().contains("/docs"));
    EXPECT_TRUE(store.file_cache().exec_page_headers().empty());
    EXPECT_FALSE(store.file_cache().stat_cache().contains("/docs/new.txt"));
    EXPECT_TRUE(store.file_cache().stat_cache().contains("/docs/readme.md"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/docs/sub"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/shared"));
    EXPECT_TRUE(store.file_cache().fetch_requested().contains("/docs/x#args={}"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "/docs/new.txt");
    EXPECT_EQ(std::ranges::count(out, "/docs"), 1);

    // A page behind the sign-in card plans nothing but the written path.
    auto blocked = VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m","access":{"requireLogin":true}}}},
        "pages":{"main":{"id":"r","type":"page","children":[{"type":"hox-list","src":"/d"}]}}})"));
    blocked.page_session().apply_session_ctx(object(R"({"authenticated":false})"));
    // The two checks only mean something on a blocked page, so an unblocked one is reported as a
    // failure instead of skipping them silently.
    if (blocked.page_blocked_by_access()) {
        EXPECT_TRUE(blocked.collect_uncached_hox_paths().empty());
        EXPECT_EQ(blocked.invalidate_explorer_write_caches("/d/f"), Items{"/d/f"});
    } else {
        ADD_FAILURE() << "fixture page is not blocked";
    }
}

TEST(StoreFetchPlan, ReloadTargetsAndSubscribers) {
    auto store = fetch_store();
    store.file_cache().receive_listing("/docs", {});
    store.file_cache().receive_stat("/docs/readme.md", {}, std::nullopt);
    store.file_cache().request_fetch("/docs/readme.md", store.env().now());
    // With no ids given, "/docs" alone is resolved and loses its listing; the stat of a file
    // inside that folder is left in place.
    EXPECT_EQ(store.invalidate_and_resolve_reload_targets({}), Items{"/docs"});
    EXPECT_FALSE(store.file_cache().list_cache().contains("/docs"));
    EXPECT_TRUE(store.file_cache().stat_cache().contains("/docs/readme.md"));

    EXPECT_EQ(store.invalidate_and_resolve_reload_targets({"readme", "opts", "unsafe"}),
              (Items{"/docs", R"(/docs#opts={"a":1})", "/docs/readme.md"}));
    EXPECT_FALSE(store.file_cache().stat_cache().contains("/docs/readme.md"));
    EXPECT_FALSE(store.file_cache().fetch_requested().contains("/docs/readme.md"));
}
