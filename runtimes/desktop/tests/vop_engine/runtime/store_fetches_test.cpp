/*
 * Checks how the store plans fetches and files their answers. A key is planned while nothing is
 * cached for it, leaves the plan when requested, and stops being under way when an answer or a
 * failure is recorded. What a failure does depends on the kind: a list is planned again at once,
 * while a stat or a picture waits until it is forgotten. The plan, the caches, the failure reasons
 * and the set of requested keys all live in one store, so the tests read them together after each
 * step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store_fixture.hpp"
#include "vop_engine/runtime/acquire_from_entry.hpp"
#include "vop_engine/runtime/store.hpp"

using namespace store_tests;

namespace {

// One page with a list, a stat card and a picture: each of the three fetches the page plans.
VopRuntimeStore page_store() {
    // Static because the store is returned by value and keeps using the environment made from this
    // world; a local one would be gone by then.
    static FakeWorld world;
    return VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m"}}},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"docs","type":"hox-list","src":"/docs"},
          {"id":"card","type":"hox-stat","src":"/docs/a.md"},
          {"id":"pic","type":"media","src":"/pics/a.png"}]}}})"),
                           std::nullopt, world.env());
}

// Counts instead of searching, so a key planned twice fails as well as one not planned at all.
bool plans(const VopRuntimeStore& store, std::string_view key) {
    return std::ranges::count(store.collect_uncached_hox_paths(), key) == 1;
}

// Pictures are planned in a list of their own, apart from lists and stats.
bool plans_picture(const VopRuntimeStore& store, std::string_view url) {
    return std::ranges::count(store.collect_uncached_media_urls(), url) == 1;
}

const runtime::LoadFailure kRefused{runtime::LoadFailure::Kind::Forbidden, "no", 4960};

std::vector<HoxEntry> one_entry() {
    return {HoxEntry{"a", "/docs/a.md", {}, std::nullopt}};
}

}  // namespace

// Follows one list through request, answer, failure and a second answer, with the plan checked
// between steps.
TEST(FetchAnswers, AFailedListIsAskedForAgainAndSaysWhyUntilAListingArrives) {
    auto store = page_store();
    ASSERT_TRUE(plans(store, "/docs"));
    // Requesting marks the key as under way, which takes it out of the plan before any answer
    // exists.
    ASSERT_TRUE(store.request_fetch("/docs"));
    EXPECT_FALSE(store.request_fetch("/docs")) << "one fetch of a key at a time";
    EXPECT_FALSE(plans(store, "/docs"));
    store.receive_listing("/docs", one_entry());
    EXPECT_FALSE(plans(store, "/docs"));

    // A failure drops what was listed before, so the explorer says why instead.
    ASSERT_TRUE(store.request_fetch("/docs"));
    // Drops the cached listing and keeps the reason. With nothing cached the list is planned
    // again, so the next pass retries it without the reader asking.
    store.record_list_failure("/docs", kRefused);
    EXPECT_FALSE(store.list_cache().contains("/docs"));
    EXPECT_TRUE(store.list_fetch_failures().contains("/docs"));
    EXPECT_EQ(store.list_failure_reasons().at("/docs"), kRefused);
    EXPECT_TRUE(plans(store, "/docs"));

    ASSERT_TRUE(store.request_fetch("/docs"));
    // A good answer clears both the failure mark and its reason, and no key stays marked as under
    // way.
    store.receive_listing("/docs", one_entry());
    EXPECT_EQ(store.list_cache().at("/docs").size(), 1u);
    EXPECT_FALSE(store.list_fetch_failures().contains("/docs"));
    EXPECT_FALSE(store.list_failure_reasons().contains("/docs"));
    EXPECT_TRUE(store.fetch_requested().empty());
}

// Unlike a list, a failed stat or picture is not planned again by itself, so a refused file is not
// asked for over and over.
TEST(FetchAnswers, AFailedStatOrPictureWaitsForARetryOrAReload) {
    struct Case {
        std::string_view label;
        // The action that lifts the failure. Both ways must lead to the same state, so the checks
        // after it are shared.
        std::function<void(VopRuntimeStore&)> forget;
    };
    const Case cases[] = {
        {"retry",
         [](VopRuntimeStore& s) {
             s.forget_stat("/docs/a.md");
             s.forget_media_failure("/pics/a.png");
         }},
        {"reload", [](VopRuntimeStore& s) { s.forget_fetched_data(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto store = page_store();
        ASSERT_TRUE(plans(store, "/docs/a.md"));
        ASSERT_TRUE(plans_picture(store, "/pics/a.png"));
        store.request_fetch("/docs/a.md");
        // A good answer comes first, so that the failure below has a stored text to remove.
        store.receive_stat("/docs/a.md", HoxStatInfo{"a", "/docs/a.md", {}}, "# A");
        ASSERT_EQ(store.file_texts().at("/docs/a.md"), "# A");
        store.request_fetch("/docs/a.md");
        store.record_stat_failure("/docs/a.md", kRefused);
        store.request_fetch("/pics/a.png");
        store.record_media_failure("/pics/a.png", kRefused);

        // The stat card says why over an empty stat; the text of the earlier answer is gone.
        EXPECT_EQ(store.stat_cache().at("/docs/a.md").path, "");
        EXPECT_EQ(store.stat_failure_reasons().at("/docs/a.md"), kRefused);
        EXPECT_FALSE(store.file_texts().contains("/docs/a.md"));
        EXPECT_EQ(store.media_failures().at("/pics/a.png"), kRefused);
        EXPECT_TRUE(store.fetch_requested().empty());
        // The empty stat stays in the cache and keeps the key out of the plan, although no fetch
        // is under way.
        EXPECT_FALSE(plans(store, "/docs/a.md"));
        EXPECT_FALSE(plans_picture(store, "/pics/a.png"));

        c.forget(store);
        EXPECT_TRUE(plans(store, "/docs/a.md"));
        EXPECT_TRUE(plans_picture(store, "/pics/a.png"));
        EXPECT_FALSE(store.stat_failure_reasons().contains("/docs/a.md"));
    }
}

// A reload empties what came from the file service, with three exceptions that are set up here
// beside the data that must go.
TEST(FetchAnswers, AReloadKeepsFetchesUnderWayAListsFailureAndAcquiredEntries) {
    auto store = page_store();
    store.receive_listing("/docs", one_entry());
    store.record_exec_page_header("/docs", core::JsonObject{});
    store.record_list_failure("/other", kRefused);
    store.receive_acquire_entry("/act|from|x|en",
                                std::make_shared<const AcquireFromEntry>(AcquireFromEntry{}));
    // Requested and left unanswered, so this key is still under way when the reload happens.
    store.request_fetch("/docs/a.md");
    store.record_bound_value("/value", core::JsonValue(1.0));

    store.forget_fetched_data();
    EXPECT_TRUE(store.list_cache().empty());
    EXPECT_TRUE(store.exec_page_headers().empty());
    EXPECT_TRUE(store.prop_bind_values().empty());
    // With its listing gone the list is planned again, and this is how a reload brings in new
    // data.
    EXPECT_TRUE(plans(store, "/docs"));
    // What is already on its way lands as it would have; a failed list says why until its
    // next answer, and acquire-from entries do not follow the file service's data.
    EXPECT_FALSE(store.request_fetch("/docs/a.md"));
    // The reason is kept so the reader still sees why the list is missing until the next answer
    // replaces it.
    EXPECT_EQ(store.list_failure_reasons().at("/other"), kRefused);
    EXPECT_TRUE(store.acquire_cache().contains("/act|from|x|en"));
}
