/*
 * Checks how list nodes turn into cache keys and request options, and how paging, filters and
 * search act on them. A key is the list's path, followed by "#args=" or "#opts=" when there is
 * something to add. The store looks a list up by that key to build its options, and changing the
 * page or a filter drops what is cached under it, so the next request starts afresh. Lookup by
 * bare path goes the other way, from a path to a suffixed key.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace {

using namespace store_tests;

VopRuntimeStore lists_store() {
    return VopRuntimeStore(bundle_fixture("lists"));
}

// An unknown id fails the test but yields nullopt, so the missing node is not dereferenced.
std::optional<std::string> list_key_of(const VopRuntimeStore& store, std::string_view id) {
    const auto* node = store.find_node_by_id(id);
    EXPECT_NE(node, nullptr) << id;
    return node ? store.list_cache_key(*node) : std::nullopt;
}

TEST(ListCacheKey, CarriesResolvedArgsOrSortedOptions) {
    auto store = lists_store();
    store.page_session().open_with_url_params(
        object(R"({"spaceId":"team","count":12,"sort":"date"})"));
    // Options are written in sorted order, while args keep theirs: "space" becomes "team", "n"
    // stays the number 12 and the blanks in "raw" survive. A list with nothing to add has its bare
    // path as key.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"plain", "/docs"},
        {"hidden", "/docs"},
        {"opts", R"(/media#opts={"a":"date","showHidden":true,"z":1})"},
        {"exec", R"(/apps/run#args={"space":"team","n":12,"raw":"  keep me  "})"},
        {"exec-other", "/apps/run2"},
        {"exec-empty", "/apps/run3"},
        {"paged", R"(/photos#opts={"showHidden":"maybe","sort":"name"})"},
        {"paged-default", "/photos2"},
        {"not-a-list", "/docs/readme"},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(list_key_of(store, id), expected);
    }
}

TEST(ListCacheKey, MissingParametersBecomeEmptyStrings) {
    auto store = lists_store();
    // Without URL parameters the args stay in the key as empty strings instead of being left out.
    EXPECT_EQ(list_key_of(store, "exec"), R"(/apps/run#args={"space":"","n":"","raw":"  keep me  "})");
    auto no_source =
        VopJsonNode::deserialize(R"({"type":"hox-list","props":{"listOptions":{"a":1}}})");
    EXPECT_EQ(store.list_cache_key(*no_source), std::nullopt);
}

TEST(ExecSourceValues, ResolveParametersAndKeepPlainText) {
    auto store = lists_store();
    store.page_session().open_with_url_params(object(R"({"n":3.5,"s":"x","o":{"k":[1]}})"));
    // A string that is one whole reference takes the value with its type, so "${params.n}" gives
    // the number 3.5, and blanks around it are ignored. A reference inside other text is filled in
    // as text and the blanks stay. An unknown parameter becomes an empty string, and arrays and
    // objects are resolved item by item.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("${params.n}")", "3.5"},
        {R"("$urlParams.o")", R"({"k":[1]})"},
        {R"("  params.s ")", R"("x")"},
        {R"("${ $params.s }")", R"("x")"},
        {R"("$params.nope")", R"("")"},
        {R"("  no dollar  ")", R"("  no dollar  ")"},
        {R"(" dir/${$state.folder} ")", R"(" dir/inbox ")"},
        {R"([1,null,true,"params.s",{"b":"$params.n"}])", R"([1,null,true,"x",{"b":3.5}])"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(store.resolve_exec_source_json(json(input)).to_string(), expected);
    }
}

TEST(ListOptions, AddFiltersAndPagingForTheMatchingList) {
    auto store = lists_store();
    auto key = *list_key_of(store, "paged");
    // Of these three only "kind" reaches the options: "other" is left out, and "sort" keeps the
    // list's own "name" instead of "size".
    for (auto [name, value] : {std::pair{"kind", "image"}, {"other", "x"}, {"sort", "size"}})
        store.set_list_filter("paged", "", name, value);
    // The page has to be set after the filters, because setting a filter puts the page back to 0.
    // Page 3 at 96 entries gives the offset 288.
    store.set_list_page("paged", "", 3);
    EXPECT_EQ(core::JsonValue(*store.list_options_for_path(key)).to_string(),
              R"({"showHidden":false,"sort":"name","kind":"image","limit":96,"offset":288})");
    // An empty value removes the filter. It also resets the page, which is why page 3 is set
    // again.
    store.set_list_filter("paged", "", "kind", "");
    store.set_list_page("paged", "", 3);
    EXPECT_EQ(core::JsonValue(*store.list_options_for_path(key)).to_string(),
              R"({"showHidden":false,"sort":"name","limit":96,"offset":288})");

    EXPECT_EQ(core::JsonValue(*store.list_options_for_path("/photos2")).to_string(),
              R"({"showHidden":false,"limit":24,"offset":0})");
    // With a limit of 1 the offset equals the page number, here the largest unsigned 64-bit value,
    // which must be printed exactly and not as a negative or rounded number.
    store.set_list_page("paged-zero", "", UINT64_MAX);
    EXPECT_EQ(core::JsonValue(*store.list_options_for_path("/photos3")).to_string(),
              R"({"showHidden":false,"limit":1,"offset":18446744073709551615})");
    EXPECT_EQ(store.list_options_for_path("/apps/run3"), std::nullopt) << "exec-sourced lists";
    EXPECT_EQ(store.list_options_for_path("/docs/readme"), std::nullopt) << "not a file list";
}

// A list with no props of its own asks for the options and filters set for it at run time.
TEST(ListOptions, ABareListSendsTheOptionsSetForItAtRunTime) {
    VopRuntimeStore store(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m"}}},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"bare","type":"hox-list","src":"/bare"}]}}})"));
    store.node_states().override_prop("bare", "listOptions", json(R"({"sort":"size"})"));
    store.node_states().override_prop("bare", "serverFilters", json(R"([{"key":"kind"}])"));
    store.set_list_filter("bare", "", "kind", "image");
    // The key is taken after the overrides because list options form part of it, and the options
    // are then looked up by that key.
    const auto key = list_key_of(store, "bare");
    ASSERT_TRUE(key);
    const auto options = store.list_options_for_path(*key);
    ASSERT_TRUE(options);
    EXPECT_EQ(core::JsonValue(*options).to_string(),
              R"({"sort":"size","showHidden":false,"kind":"image"})");
}

TEST(ListOptions, SearchTheWrapperUnlessThePageTurnsItOff) {
    auto store = lists_store();
    EXPECT_EQ(core::JsonValue(*store.list_options_for_path("/side")).to_string(),
              R"({"showHidden":false})");
    auto bare = VopRuntimeStore(bundle_fixture("lists"), "nowrap");
    EXPECT_EQ(bare.list_options_for_path("/side"), std::nullopt);
}

TEST(ListControls, PageAndFilterChangesDropTheCachedResult) {
    auto store = lists_store();
    store.page_session().open_with_url_params(object(R"({"sort":"date"})"));
    // The "date" in the key comes from the URL parameter set above, so the key holds only for this
    // session state.
    const std::string key = R"(/media#opts={"a":"date","showHidden":true,"z":1})";
    // A failed list being fetched again, then a listing being refreshed.
    store.file_cache().record_list_failure(key, {});
    store.file_cache().request_fetch(key, store.env().now());
    // The header is passed with the cache key, but its cursor is stored under the control's id, at
    // index 1 for the page after the first.
    store.record_exec_page_header(key, object(R"({"nextCursor":"c1"})"));
    EXPECT_EQ(store.list_controls().cursors().at("opts").at(1), "c1");
    // The list's own key is returned, not the fallback. The listing, the failure and the pending
    // request under it all go, so nothing stale holds back the new fetch.
    EXPECT_EQ(store.set_list_page("opts", "/fallback", 4), key);
    EXPECT_EQ(store.list_controls().pages().at("opts"), 4u);
    EXPECT_FALSE(store.file_cache().list_cache().contains(key));
    EXPECT_FALSE(store.file_cache().list_fetch_failures().contains(key));
    EXPECT_FALSE(store.file_cache().fetch_requested().contains(key));
    // Turning the page keeps the cursors, whereas a filter change further down drops them along
    // with the page number.
    EXPECT_TRUE(store.list_controls().cursors().contains("opts"));

    // Puts a listing and a request back, so that the filter change has something to drop.
    store.file_cache().receive_listing(key, {});
    store.file_cache().request_fetch(key, store.env().now());
    store.set_list_filter("opts", "/fallback", "kind", "a");
    store.set_list_filter("opts", "/fallback", "size", "b");
    // Setting "kind" again replaces "a" and keeps its place ahead of "size".
    EXPECT_EQ(store.set_list_filter("opts", "/fallback", "kind", "video"), key);
    EXPECT_EQ(core::JsonValue(store.list_controls().filters().at("opts")).to_string(),
              R"({"kind":"video","size":"b"})");
    EXPECT_EQ(store.list_controls().pages().at("opts"), 0u);
    EXPECT_FALSE(store.list_controls().cursors().contains("opts"));
    EXPECT_FALSE(store.file_cache().list_cache().contains(key));
    EXPECT_FALSE(store.file_cache().fetch_requested().contains(key));

    // This node does have a cache key, "/docs/readme", but as it is no list the fallback comes
    // back unchanged, as it does for an unknown id.
    EXPECT_EQ(store.set_list_page("not-a-list", "/fallback#x", 2), "/fallback#x");
    EXPECT_EQ(store.list_key_for_control("missing", "/given"), "/given");
}

TEST(ListControls, SearchTextAndNewFolderFlag) {
    auto store = lists_store();
    EXPECT_EQ(store.list_search_query("plain"), "");
    store_tests::replace_state(store, "__list_search::plain", object(R"({"value":"rep"})"));
    EXPECT_EQ(store.list_search_query("plain"), "rep");
    // A value that is not text counts as no search. The new-folder flag below is just as strict:
    // the string "true" does not open it.
    store_tests::replace_state(store, "__list_search::plain", object(R"({"value":5})"));
    EXPECT_EQ(store.list_search_query("plain"), "");

    EXPECT_FALSE(store.is_list_mkdir_open("plain"));
    store_tests::replace_state(store, "plain", object(R"({"__mkdir_open":"true"})"));
    EXPECT_FALSE(store.is_list_mkdir_open("plain"));
    store_tests::replace_state(store, "plain", object(R"({"__mkdir_open":true})"));
    EXPECT_TRUE(store.is_list_mkdir_open("plain"));
}

TEST(CachedListing, BarePathFirstElseTheSmallestSuffixedKey) {
    auto store = lists_store();
    const HoxEntry a{"a", "/p/a", std::nullopt, std::nullopt};
    const HoxEntry b{"b", "/p/b", std::nullopt, std::nullopt};
    const HoxEntry c{"c", "/p/c", std::nullopt, std::nullopt};
    EXPECT_EQ(store.file_cache().find_cached_listing("/p"), nullptr);
    // Stored first, yet not chosen: "#args" sorts before "#opts", so "b" is found until the bare
    // path has a listing of its own. The "/px" keys show that sharing a prefix is no match; the
    // suffix must begin right after the path.
    store.file_cache().receive_listing(R"(/p#opts={"z":1})", {c});
    store.file_cache().receive_listing(R"(/p#args={"q":1})", {b});
    store.file_cache().receive_listing("/px", {a});
    store.file_cache().receive_listing(R"(/px#opts={"a":1})", {a});
    ASSERT_NE(store.file_cache().find_cached_listing("/p"), nullptr);
    EXPECT_EQ(store.file_cache().find_cached_listing("/p")->front().id, "b");
    store.file_cache().receive_listing("/p", {a});
    EXPECT_EQ(store.file_cache().find_cached_listing("/p")->front().id, "a");
    EXPECT_EQ(store.file_cache().find_cached_listing("/q"), nullptr);
}

}  // namespace
