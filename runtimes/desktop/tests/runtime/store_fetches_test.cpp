/*
 * Follows fetches through the file cache from request to answer, failure, retry and reload, and
 * checks after each step what the store would plan next. The first group covers whole answers: a
 * list, a stat and a picture. The second covers listings that arrive in pages, where an explorer
 * notes a wish, the store takes it and marks a page as under way, and the answer is appended or
 * replaces everything. Answers are handed in by the tests themselves, so their order is exact,
 * including answers that arrive after the listing they belonged to was dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store_fixture.hpp"
#include "runtime/acquire_from_entry.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

// One page with a list, a stat card and a picture: each of the three fetches the page plans.
VopRuntimeStore page_store() {
    // Shared by the stores made here and kept for the whole run, since their clock and random
    // callbacks point into it.
    static FakeWorld world;
    return VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m"}}},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"docs","type":"hox-list","src":"/docs"},
          {"id":"card","type":"hox-stat","src":"/docs/a.md"},
          {"id":"pic","type":"media","src":"/pics/a.png"}]}}})"),
                           std::nullopt, world.env());
}

// Asks for exactly one occurrence, so a key planned twice reads as not planned. An EXPECT_FALSE on
// this therefore does not by itself prove the key absent.
bool plans(const VopRuntimeStore& store, std::string_view key) {
    return std::ranges::count(store.collect_uncached_hox_paths(), key) == 1;
}

// Pictures have a plan of their own, apart from the lists and stats that plans() looks through.
bool plans_picture(const VopRuntimeStore& store, std::string_view url) {
    return std::ranges::count(store.collect_uncached_media_urls(), url) == 1;
}

// One failure value for all the tests, compared whole afterwards to show that the cache hands back
// the reason it was given unchanged.
const runtime::LoadFailure kRefused{runtime::LoadFailure::Kind::Forbidden, "no", 4960};

std::vector<HoxEntry> one_entry() {
    return {HoxEntry{"a", "/docs/a.md", {}, std::nullopt}};
}

}  // namespace

// Walks one key through success, failure and success again. A failed list goes straight back into
// the plan, unlike a failed stat or picture, which stays out until it is forgotten.
TEST(FetchAnswers, AFailedListIsAskedForAgainAndSaysWhyUntilAListingArrives) {
    auto store = page_store();
    ASSERT_TRUE(plans(store, "/docs"));
    ASSERT_TRUE(store.file_cache().request_fetch("/docs", store.env().now()));
    EXPECT_FALSE(store.file_cache().request_fetch("/docs", store.env().now()))
        << "one fetch of a key at a time";
    EXPECT_FALSE(plans(store, "/docs"));
    store.file_cache().receive_listing("/docs", one_entry());
    EXPECT_FALSE(plans(store, "/docs"));

    // A failure drops what was listed before, so the explorer says why instead.
    ASSERT_TRUE(store.file_cache().request_fetch("/docs", store.env().now()));
    store.file_cache().record_list_failure("/docs", kRefused);
    EXPECT_FALSE(store.file_cache().list_cache().contains("/docs"));
    EXPECT_TRUE(store.file_cache().list_fetch_failures().contains("/docs"));
    EXPECT_EQ(store.file_cache().list_failure_reasons().at("/docs"), kRefused);
    EXPECT_TRUE(plans(store, "/docs"));

    ASSERT_TRUE(store.file_cache().request_fetch("/docs", store.env().now()));
    store.file_cache().receive_listing("/docs", one_entry());
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 1u);
    EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/docs"));
    EXPECT_FALSE(store.file_cache().list_failure_reasons().contains("/docs"));
    // Each answer, good or bad, has ended its request, so none is left to hold back the next fetch
    // of "/docs".
    EXPECT_TRUE(store.file_cache().fetch_requested().empty());
}

TEST(FetchAnswers, AFailedStatOrPictureWaitsForARetryOrAReload) {
    struct Case {
        std::string_view label;
        std::function<void(VopRuntimeStore&)> forget;
    };
    // Both ways back must lead to the same plan: a retry forgets the two failures one by one, a
    // reload forgets the fetched data as a whole.
    const Case cases[] = {
        {"retry",
         [](VopRuntimeStore& s) {
             s.file_cache().forget_stat("/docs/a.md");
             s.file_cache().forget_media_failure("/pics/a.png");
         }},
        {"reload", [](VopRuntimeStore& s) { s.forget_fetched_data(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh store for each case, so that what one way of forgetting leaves behind cannot
        // help the other pass.
        auto store = page_store();
        ASSERT_TRUE(plans(store, "/docs/a.md"));
        ASSERT_TRUE(plans_picture(store, "/pics/a.png"));
        store.file_cache().request_fetch("/docs/a.md", store.env().now());
        // A good answer with text comes first, so that the failure below has something to clear
        // away; without it, the check on file_texts would pass on a cache that never held any
        // text.
        store.file_cache().receive_stat("/docs/a.md", HoxStatInfo{"a", "/docs/a.md", {}}, "# A");
        ASSERT_EQ(store.file_cache().file_texts().at("/docs/a.md"), "# A");
        store.file_cache().request_fetch("/docs/a.md", store.env().now());
        store.file_cache().record_stat_failure("/docs/a.md", kRefused);
        store.file_cache().request_fetch("/pics/a.png", store.env().now());
        store.file_cache().record_media_failure("/pics/a.png", kRefused);

        // The stat card says why over an empty stat; the text of the earlier answer is gone.
        EXPECT_EQ(store.file_cache().stat_cache().at("/docs/a.md").path, "");
        EXPECT_EQ(store.file_cache().stat_failure_reasons().at("/docs/a.md"), kRefused);
        EXPECT_FALSE(store.file_cache().file_texts().contains("/docs/a.md"));
        EXPECT_EQ(store.file_cache().media_failures().at("/pics/a.png"), kRefused);
        EXPECT_TRUE(store.file_cache().fetch_requested().empty());
        EXPECT_FALSE(plans(store, "/docs/a.md"));
        EXPECT_FALSE(plans_picture(store, "/pics/a.png"));

        c.forget(store);
        EXPECT_TRUE(plans(store, "/docs/a.md"));
        EXPECT_TRUE(plans_picture(store, "/pics/a.png"));
        EXPECT_FALSE(store.file_cache().stat_failure_reasons().contains("/docs/a.md"));
    }
}

TEST(FetchAnswers, AReloadKeepsFetchesUnderWayAListsFailureAndAcquiredEntries) {
    auto store = page_store();
    store.file_cache().receive_listing("/docs", one_entry());
    store.record_exec_page_header("/docs", core::JsonObject{});
    store.file_cache().record_list_failure("/other", kRefused);
    store.file_cache().receive_acquire_entry(
        "/act|from|x|en", std::make_shared<const AcquireFromEntry>(AcquireFromEntry{}));
    // Left unanswered on purpose: the reload has to find a fetch under way.
    store.file_cache().request_fetch("/docs/a.md", store.env().now());
    store.action_states().record_bound_value("/value", core::JsonValue(1.0));

    store.forget_fetched_data();
    EXPECT_TRUE(store.file_cache().list_cache().empty());
    EXPECT_TRUE(store.file_cache().exec_page_headers().empty());
    EXPECT_TRUE(store.action_states().prop_bind_values().empty());
    EXPECT_TRUE(plans(store, "/docs"));
    // What is already on its way lands as it would have; a failed list says why until its
    // next answer, and acquire-from entries do not follow the file service's data.
    EXPECT_FALSE(store.file_cache().request_fetch("/docs/a.md", store.env().now()));
    EXPECT_EQ(store.file_cache().list_failure_reasons().at("/other"), kRefused);
    EXPECT_TRUE(store.file_cache().acquire_cache().contains("/act|from|x|en"));
}

namespace {

// `count` entries of /docs from `from` on, named in order.
std::vector<HoxEntry> docs_page(std::size_t from, std::size_t count) {
    std::vector<HoxEntry> out;
    for (std::size_t i = from; i < from + count; ++i)
        out.push_back(HoxEntry{"f" + std::to_string(i), "/docs/f" + std::to_string(i), {}, {}});
    return out;
}

// As an explorer drawing the listing notes it.
void want(const VopRuntimeStore& store, const std::string& key, runtime::ListingWant what) {
    store.view_tables().wanted_listing_pages().with(
        [&](VopRuntimeStore::StrMap<runtime::ListingWant>& table) { table[key] = what; });
}

// Not a mere look: taking the wishes empties the table and marks the pages as under way, so a
// second call in a row returns nothing.
std::vector<std::string> wanted_keys(VopRuntimeStore& store) {
    std::vector<std::string> out;
    for (auto& [key, what] : store.take_wanted_listing_pages()) out.push_back(key);
    return out;
}

// A first page of 96 of /docs is shown and more exist.
VopRuntimeStore store_with_first_page() {
    auto store = page_store();
    store.file_cache().request_fetch("/docs", store.env().now());
    // The last argument says that more entries exist, which is what leaves a partial record beside
    // the 96 rows. Without it the listing counts as whole.
    store.file_cache().receive_listing("/docs", docs_page(0, 96), true);
    return store;
}

}  // namespace

TEST(PartialListings, ALaterPageGoesOutOnceWantedAndTheListingIsWholeAfterAShortOne) {
    auto store = store_with_first_page();
    ASSERT_NE(store.file_cache().list_cache().partial("/docs"), nullptr);
    EXPECT_FALSE(plans(store, "/docs")) << "the first page is cached: no fetch of it again";
    EXPECT_TRUE(wanted_keys(store).empty()) << "nothing goes out until the explorer wants it";

    want(store, "/docs", runtime::ListingWant::NextPage);
    // The wish turns into a page under way at the moment it is taken, with no separate
    // begin_listing_page call.
    ASSERT_EQ(wanted_keys(store), std::vector<std::string>{"/docs"});
    EXPECT_TRUE(store.file_cache().list_cache().partial("/docs")->page_in_flight) << "a wish taken is a page under way";
    EXPECT_TRUE(wanted_keys(store).empty()) << "taking the wishes clears them";
    // One page at a time, however often the explorer asks while it is under way.
    want(store, "/docs", runtime::ListingWant::NextPage);
    EXPECT_TRUE(wanted_keys(store).empty());
    EXPECT_FALSE(store.file_cache().begin_listing_page("/docs"));

    store.file_cache().receive_listing_page("/docs", docs_page(96, 96), true);
    const auto& listing = store.file_cache().list_cache().at("/docs");
    ASSERT_EQ(listing.size(), 192u);
    // Rows 95 and 96 sit on either side of the join, so they show that the second page was
    // appended after the first and in order.
    EXPECT_EQ(listing[95].path, "/docs/f95");
    EXPECT_EQ(listing[96].path, "/docs/f96");
    EXPECT_FALSE(store.file_cache().list_cache().partial("/docs")->page_in_flight);

    // A page that comes back short ends the listing: nothing more is asked for.
    ASSERT_TRUE(store.file_cache().begin_listing_page("/docs"));
    store.file_cache().receive_listing_page("/docs", docs_page(192, 5), false);
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 197u);
    EXPECT_EQ(store.file_cache().list_cache().partial("/docs"), nullptr);
    want(store, "/docs", runtime::ListingWant::NextPage);
    EXPECT_TRUE(wanted_keys(store).empty());
    EXPECT_FALSE(store.file_cache().begin_listing_page("/docs"));
    // An answer nobody asked for any more appends nothing.
    store.file_cache().receive_listing_page("/docs", docs_page(197, 3), false);
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 197u);
}

TEST(PartialListings, AFailedLaterPageKeepsTheRowsShownAndWaitsForARetry) {
    auto store = store_with_first_page();
    // A page has to be under way before it can fail, so it is started directly here instead of
    // through a wish.
    ASSERT_TRUE(store.file_cache().begin_listing_page("/docs"));
    store.file_cache().record_listing_page_failure("/docs", kRefused);

    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 96u);
    const runtime::PartialListing* partial = store.file_cache().list_cache().partial("/docs");
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->failure, kRefused);
    EXPECT_FALSE(partial->page_in_flight);
    // Not the whole list's failure: the explorer keeps its rows, and nothing plans a refetch.
    EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/docs"));
    EXPECT_FALSE(plans(store, "/docs"));
    // Scrolling on does not hammer the daemon: only a retry asks again.
    want(store, "/docs", runtime::ListingWant::NextPage);
    EXPECT_TRUE(wanted_keys(store).empty());
    EXPECT_FALSE(store.file_cache().begin_listing_page("/docs"));

    // Clears the failure but sends nothing itself; the page still has to be begun, and its 10 rows
    // then join the 96 kept, giving 106.
    store.file_cache().retry_listing_page("/docs");
    EXPECT_FALSE(store.file_cache().list_cache().partial("/docs")->failure);
    ASSERT_TRUE(store.file_cache().begin_listing_page("/docs"));
    store.file_cache().receive_listing_page("/docs", docs_page(96, 10), false);
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 106u);
}

TEST(PartialListings, TheWholeRestReplacesThePagesAndEndsTheListing) {
    auto store = store_with_first_page();
    ASSERT_TRUE(store.file_cache().begin_listing_page("/docs"));
    store.file_cache().receive_listing_page("/docs", docs_page(96, 96), true);
    want(store, "/docs", runtime::ListingWant::NextPage);
    want(store, "/docs", runtime::ListingWant::Rest);
    // Taken directly instead of through wanted_keys(), which would drop the kind of wish. The two
    // wishes for "/docs" come out as one, and the later Rest wins.
    const auto wanted = store.take_wanted_listing_pages();
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0].second, runtime::ListingWant::Rest);
    EXPECT_FALSE(store.file_cache().begin_listing_page("/docs")) << "the rest is under way already";
    // A whole listing replaces the 192 rows already held; appending would leave 492. With no word
    // of more entries, the partial record goes as well.
    store.file_cache().receive_listing("/docs", docs_page(0, 300));
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 300u);
    EXPECT_EQ(store.file_cache().list_cache().partial("/docs"), nullptr);
}

TEST(PartialListings, AChangeToTheFolderOrARefreshStartsItOverFromItsFirstPage) {
    struct Case {
        std::string_view label;
        std::function<void(VopRuntimeStore&)> change;
    };
    const Case cases[] = {
        {"a file written in it",
         [](VopRuntimeStore& s) { s.invalidate_explorer_write_caches("/docs/new.txt"); }},
        {"a reload", [](VopRuntimeStore& s) { s.forget_fetched_data(); }},
        {"the list asked for afresh",
         [](VopRuntimeStore& s) { s.file_cache().forget_list("/docs"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto store = store_with_first_page();
        ASSERT_TRUE(store.file_cache().begin_listing_page("/docs"));
        // Stands for the attempt of the page now under way, kept so that it can be compared with
        // the one started after the change.
        const std::uint64_t page_attempt = store.list_controls().start_fetch_attempt("/docs");

        // Each change has to drop the rows and the partial record together. Rows left behind would
        // keep "/docs" out of the plan, and a partial record left behind would let the late page
        // attach itself.
        c.change(store);
        EXPECT_EQ(store.file_cache().list_cache().partial("/docs"), nullptr);
        EXPECT_TRUE(plans(store, "/docs")) << "the first page is asked for again";
        // The page that was under way lands on nothing: it is neither a listing nor its part.
        store.file_cache().receive_listing_page("/docs", docs_page(96, 96), true);
        EXPECT_FALSE(store.file_cache().list_cache().contains("/docs"));

        // The new first page starts a new count of attempts, so that page's answer is stale.
        store.file_cache().request_fetch("/docs", store.env().now());
        const std::uint64_t first_attempt = store.list_controls().start_fetch_attempt("/docs");
        EXPECT_FALSE(store.list_controls().is_latest_fetch_attempt("/docs", page_attempt));
        EXPECT_TRUE(store.list_controls().is_latest_fetch_attempt("/docs", first_attempt));
        store.file_cache().receive_listing("/docs", docs_page(0, 96), true);
        EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 96u);
        ASSERT_NE(store.file_cache().list_cache().partial("/docs"), nullptr);
        // The new partial record starts idle: the page that was under way before the change must
        // not block the next one.
        EXPECT_FALSE(store.file_cache().list_cache().partial("/docs")->page_in_flight);
    }
}
