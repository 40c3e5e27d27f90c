#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

VopRuntimeStore exec_store() {
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("exec_lists"), std::nullopt, world.env());
}

std::string key_of(const VopRuntimeStore& store, std::string_view id) {
    auto key = store.list_cache_key(*store.find_node_by_id(id));
    EXPECT_TRUE(key) << id;
    return key.value_or("");
}

std::string args_of(const VopRuntimeStore& store, std::string_view id) {
    auto source = store.exec_source_for_path(key_of(store, id));
    EXPECT_TRUE(source) << id;
    return source ? source->args.to_string() : "";
}

}  // namespace

TEST(StoreExecLists, ReadsTheSourceAndSkipsUnsafePaths) {
    auto store = exec_store();
    // The outer list shares its key with the inner one but has an unsafe path.
    auto inner = store.exec_source_for_path(key_of(store, "unsafe"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->path, "/apps/inner");

    auto source = store.exec_source_for_path(key_of(store, "paged"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->path, "/apps/list");
    EXPECT_EQ(source->entries_field, "items");
    EXPECT_EQ(source->key_field, "");  // an empty string is still a value
    EXPECT_EQ(source->prepare, "/apps/prep");
    EXPECT_TRUE(source->prepare_optional);
    EXPECT_EQ(source->option_keys, (std::vector<std::string>{"limit", "sort"}));
    EXPECT_EQ(source->label_field, "name");
    EXPECT_FALSE(source->url_field);
    EXPECT_EQ(source->args.to_string(), R"({"limit":24})");
    EXPECT_FALSE(store.exec_source_for_path("/nothing"));

    auto query = store.exec_source_for_path(key_of(store, "query"));
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->prepare);  // not a safe path
}

TEST(StoreExecLists, BootTargetFiltersAndPaging) {
    auto store = exec_store();
    EXPECT_EQ(args_of(store, "query"),
              R"({"kind":"all","keep":1,"path":"/spaces/default/views","spaceId":"default","limit":1})");
    store.page_session().open_with_url_params(object(R"({"spaceId":" team-a "})"));
    EXPECT_EQ(args_of(store, "query"),
              R"({"kind":"all","keep":1,"path":"/spaces/team-a/views","spaceId":"team-a","limit":1})");

    // Only allowed names pass: "kind" from the server filters, "sort" from the option keys;
    // "limit" is never a filter. An empty value removes the name (the last entry moves up).
    for (auto [name, value] :
         {std::pair{"kind", "raw"}, {"limit", "5"}, {"sort", "name"}, {"other", "x"}})
        store.set_list_filter("paged", "", name, value);
    EXPECT_EQ(args_of(store, "paged"), R"({"kind":"raw","sort":"name","limit":24})");
    store.set_list_filter("filtered", "", "kind", "");
    EXPECT_EQ(args_of(store, "filtered"), R"({"b":2,"a":1})");
    store.set_list_filter("query", "", "kind", "");  // nothing allowed on this list
    EXPECT_EQ(args_of(store, "query"),
              R"({"kind":"all","keep":1,"path":"/spaces/team-a/views","spaceId":"team-a","limit":1})");

    store.set_list_page("paged", "", 2);
    EXPECT_EQ(args_of(store, "paged"), R"({"kind":"raw","sort":"name","limit":24,"offset":48})");
    store.set_list_page("paged", "", 1);
    store.record_exec_page_header(key_of(store, "paged"), object(R"({"nextCursor":"c2"})"));
    store.set_list_page("paged", "", 2);
    EXPECT_EQ(args_of(store, "paged"), R"({"kind":"raw","sort":"name","limit":24,"cursor":"c2"})");
    store.set_list_page("paged", "", 0);
    EXPECT_EQ(args_of(store, "paged"), R"({"kind":"raw","sort":"name","limit":24})");

    // Arguments that resolve to text skip every completion.
    store.page_session().open_with_url_params(object(R"({"note":"hello"})"));
    EXPECT_EQ(args_of(store, "text-args"), R"("hello")");
}

TEST(StoreExecLists, CursorChainFollowsTheReplies) {
    auto store = exec_store();
    const std::string key = key_of(store, "paged");
    using Chain = std::unordered_map<std::uint64_t, std::string>;
    auto chain = [&] {
        auto it = store.list_controls().cursors().find("paged");
        return it == store.list_controls().cursors().end() ? Chain{} : it->second;
    };

    store.record_exec_page_header(key, object(R"({"nextCursor":"  abc  ","total":9})"));
    EXPECT_EQ(chain(), (Chain{{1, "abc"}}));
    EXPECT_EQ(store.file_cache().exec_page_headers().at(key),
              object(R"({"nextCursor":"  abc  ","total":9})"));

    store.set_list_page("paged", "", 1);
    store.record_exec_page_header(key, object(R"({"cursor":"def"})"));
    store.set_list_page("paged", "", 2);
    store.record_exec_page_header(key, object(R"({"nextCursor":"ghi"})"));
    store.set_list_page("paged", "", 3);
    store.record_exec_page_header(key, object(R"({"nextCursor":"jkl"})"));
    EXPECT_EQ(chain().size(), 4u);

    // The first page again with the same next cursor keeps the chain.
    store.set_list_page("paged", "", 0);
    store.record_exec_page_header(key, object(R"({"nextCursor":"abc"})"));
    EXPECT_EQ(chain().size(), 4u);

    // The end of the data on page 3 keeps pages 1 to 3; a non-text next cursor counts as none.
    store.set_list_page("paged", "", 2);
    store.record_exec_page_header(key, object(R"({"nextCursor":5,"cursor":"ignored"})"));
    EXPECT_EQ(chain(), (Chain{{1, "abc"}, {2, "def"}}));

    // Changed data on page 0 throws the chain away.
    store.set_list_page("paged", "", 0);
    store.record_exec_page_header(key, object(R"({"nextCursor":"new"})"));
    EXPECT_EQ(chain(), (Chain{{1, "new"}}));

    store.record_exec_page_header(key, std::nullopt);
    EXPECT_FALSE(store.file_cache().exec_page_headers().contains(key));

    // A change of space rewinds every list: its pages and the cursors that reached them go.
    store.set_list_page("paged", "", 1);
    store.record_exec_page_header(key, object(R"({"nextCursor":"c9"})"));
    ASSERT_FALSE(chain().empty());
    store.list_controls().rewind_pages();
    EXPECT_TRUE(chain().empty());
    EXPECT_TRUE(store.list_controls().pages().empty());
}
