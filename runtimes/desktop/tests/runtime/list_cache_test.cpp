// The store's listings count every change made to them: whatever is read from a listing and kept
// between frames is known to still hold exactly while the count has not moved.

#include <gtest/gtest.h>

#include <functional>

#include "store_fixture.hpp"
#include "runtime/list_cache.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

// Every entry gets a path under "/docs", whatever key the listing is stored under; the tests here
// compare ids only.
std::vector<HoxEntry> listing_of(std::initializer_list<const char*> ids) {
    std::vector<HoxEntry> out;
    for (const char* id : ids)
        out.push_back({id, std::string("/docs/") + id, std::nullopt, std::nullopt});
    return out;
}

std::string ids_in(const runtime::ListCache& cache, const std::string& key) {
    auto found = cache.find(key);
    if (found == cache.end()) return "<none>";
    std::string out;
    for (const HoxEntry& e : found->second) out += e.id + ";";
    return out;
}

// Each case acts once on a fresh cache, then compares the count with the one taken just before and
// reads "/docs" back. The count follows writes, not differences in content: storing an equal
// listing moves it, while an erase that matches nothing leaves it alone.
TEST(ListCache, EveryChangeMovesTheCountAndOnlyAChange) {
    struct Case {
        const char* what;
        std::function<void(runtime::ListCache&)> act;
        bool changes;
        const char* docs_after;  // the ids under "/docs" afterwards
    };
    const std::vector<Case> cases = {
        {"a new listing", [](auto& c) { c.insert_or_assign("/new", listing_of({"n"})); }, true,
         "a;b;"},
        {"a listing replaced by an equal one",
         [](auto& c) {
             // The ids come out the same as before, yet a reader must treat this as a change.
             c.insert_or_assign("/docs", listing_of({"a", "b"}));
         },
         true, "a;b;"},
        {"a listing written in place, same size", [](auto& c) { c["/docs"][0].id = "z"; }, true,
         "z;b;"},
        {"a listing grown in place", [](auto& c) { c["/docs"].push_back(listing_of({"c"})[0]); },
         true, "a;b;c;"},
        {"a listing erased", [](auto& c) { c.erase("/docs"); }, true, "<none>"},
        {"no listing under the key erased", [](auto& c) { c.erase("/nothing"); }, false, "a;b;"},
        {"listings erased by a rule",
         [](auto& c) { c.erase_if([](const auto& item) { return item.first == "/docs"; }); }, true,
         "<none>"},
        {"a rule that erases nothing",
         [](auto& c) { c.erase_if([](const auto&) { return false; }); }, false, "a;b;"},
        {"every listing dropped", [](auto& c) { c.clear(); }, true, "<none>"},
        {"only reads",
         [](auto& c) {
             // Reading through a const reference picks the const overloads. Access through the
             // mutable cache, as in the cases that write in place, is expected to move the count.
             const auto& read = c;
             EXPECT_TRUE(read.contains("/docs"));
             EXPECT_EQ(read.at("/docs").size(), 2u);
             EXPECT_EQ(read.size(), 2u);
             for (const auto& item : read) EXPECT_FALSE(item.first.empty());
         },
         false, "a;b;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime::ListCache cache;
        cache.insert_or_assign("/docs", listing_of({"a", "b"}));
        // A second listing shows that a case aimed at "/docs" works with a neighbour present; the
        // case that only reads also counts on finding two.
        cache.insert_or_assign("/other", listing_of({"o"}));
        const std::uint64_t before = cache.generation();
        c.act(cache);
        // Only whether the count moved is compared, not by how much, so an operation may raise it
        // more than once.
        EXPECT_EQ(cache.generation() != before, c.changes);
        EXPECT_EQ(ids_in(cache, "/docs"), c.docs_after);
    }
    // An empty cache cleared is no change.
    runtime::ListCache empty;
    empty.clear();
    EXPECT_EQ(empty.generation(), 0u);
}

// Every way the store drops a listing goes through the cache and so moves its count.
TEST(ListCache, TheStoresWritersMoveTheCount) {
    // The list "files" reads "/docs" and is what the page, filter and reload cases name; "panel"
    // is there for the step that sets its state.
    const std::string app = one_page(R"({"id":"root","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"panel","type":"view"}]})");
    struct Case {
        const char* what;
        std::function<void(VopRuntimeStore&)> act;
        const char* dropped;  // the key the writer drops
    };
    const std::vector<Case> cases = {
        {"a page of the list chosen", [](auto& s) { s.set_list_page("files", "/docs", 2); },
         "/docs"},
        {"a list filter set", [](auto& s) { s.set_list_filter("files", "/docs", "kind", "pdf"); },
         "/docs"},
        {"a file written into the folder",
         [](auto& s) { s.invalidate_explorer_write_caches("/docs/new.txt"); }, "/docs"},
        {"the list reloaded", [](auto& s) { s.invalidate_and_resolve_reload_targets({"files"}); },
         "/docs"},
        {"another space chosen by a step",
         [](auto& s) {
             auto steps = VopEventStep::deserialize_list(
                 json(R"([{"target":"panel","set":{"state":{"loc":"/spaces/team-b/x"}}}])"));
             // ASSERT leaves only this lambda, not the test: after a failure here the checks below
             // still run for the case and fail as well.
             ASSERT_TRUE(steps);
             s.dispatch_events(*steps, {});
         },
         "/spaces/team-a/views/photos"},
        {"another space navigated to",
         [](auto& s) { ASSERT_TRUE(s.navigate_to_href("main?spaceId=team-c")); },
         "/spaces/team-a/views/photos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = make_store(app);
        // Both listings go in for every case, so the key a case names is present before its writer
        // runs. Without that, the check that it is gone would pass even if the writer did nothing.
        store.file_cache().receive_listing("/docs", listing_of({"a"}));
        store.file_cache().receive_listing("/spaces/team-a/views/photos", listing_of({"p"}));
        // Taken after the two listings have arrived, so that their arrival cannot pass for the
        // writer's change.
        const std::uint64_t before = store.file_cache().list_cache().generation();
        c.act(store);
        EXPECT_FALSE(store.file_cache().list_cache().contains(c.dropped));
        EXPECT_GT(store.file_cache().list_cache().generation(), before);
    }
}

}  // namespace
