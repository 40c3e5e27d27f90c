#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

VopRuntimeStore selection_store() {
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("selection"), std::nullopt, world.env());
}

std::vector<HoxEntry> entries(int n) {
    std::vector<HoxEntry> out;
    for (int i = 0; i < n; ++i) out.push_back({"e" + std::to_string(i), "/photos/" + std::to_string(i) + ".jpg", {}, {}});
    return out;
}

}  // namespace

TEST(StoreSelection, AutoSelectPicksTheFirstEntryOnce) {
    auto store = selection_store();
    EXPECT_TRUE(store.apply_auto_select_for_path("/photos").empty());  // nothing cached
    store.file_cache().receive_listing("/photos", {});
    EXPECT_TRUE(store.apply_auto_select_for_path("/photos").empty());
    EXPECT_TRUE(store.list_controls().selections().empty());

    store.file_cache().receive_listing("/photos", entries(3));
    store.list_controls().select_item("c", "/photos/2.jpg");
    auto out = store.apply_auto_select_for_path("/photos");
    // "a" runs its item template's click; "b" falls back to its select steps, whose path
    // comes back once although the same source is set again.
    EXPECT_EQ(out, std::vector<std::string>{"/photos/0.jpg"});
    EXPECT_EQ(store.list_controls().selections().at("a"), "/photos/0.jpg");
    EXPECT_EQ(store.list_controls().selections().at("b"), "/photos/0.jpg");
    EXPECT_EQ(store.list_controls().selections().at("c"),
              "/photos/2.jpg");  // already selected: left alone
    EXPECT_FALSE(
        store.list_controls().selections().contains("d"));  // autoSelect must be true itself
    EXPECT_EQ(store.node_states().states().at("viewer").find("picked")->as_string(),
              "/photos/0.jpg");
    EXPECT_EQ(store.node_states().states().at("lb").find("open")->as_bool(), true);

    store.list_controls().clear_selection("c");
    EXPECT_TRUE(store.apply_auto_select_for_path("/photos").empty());  // no steps to run
    EXPECT_EQ(store.list_controls().selections().at("c"), "/photos/0.jpg");
}

// The item template is the first child whose role, as the page has it now, is "item".
TEST(StoreSelection, ItemTemplateFollowsARoleSetAtRunTime) {
    auto store = make_store(one_page(R"({"id":"r","children":[{"id":"l","type":"hox-list",
        "children":[
            {"id":"t1","props":{"role":"item"},"events":{"click":{"target":"one","open":true}}},
            {"id":"t2","props":{"role":"header"},"events":{"click":{"target":"two","open":true}}}]}]})"));
    const auto& list = *store.find_node_by_id("l");
    ASSERT_EQ(store.collect_list_selection_steps(list).size(), 1u);
    EXPECT_EQ(store.collect_list_selection_steps(list)[0].target, "one");
    store.node_states().override_prop("t1", "role", json(R"("header")"));
    store.node_states().override_prop("t2", "role", json(R"("item")"));
    ASSERT_EQ(store.collect_list_selection_steps(list).size(), 1u);
    EXPECT_EQ(store.collect_list_selection_steps(list)[0].target, "two");
}

TEST(StoreSelection, SelectionStepsAndShellLayoutTargets) {
    auto store = selection_store();
    auto steps = store.collect_list_selection_steps(*store.find_node_by_id("a"));
    ASSERT_EQ(steps.size(), 2u);  // its select step, then the first item template's click only
    EXPECT_TRUE(steps[0].set.has_value());
    EXPECT_EQ(steps[1].target, "viewer");
    EXPECT_EQ(store.collect_list_selection_steps(*store.find_node_by_id("b")).size(), 2u);
    EXPECT_TRUE(store.collect_list_selection_steps(*store.find_node_by_id("c")).empty());

    struct Case {
        std::string_view node;
        bool target;
    };
    const Case cases[] = {
        {R"({"type":"hox-list","props":{"scrubber":"  ","layout":"grid"}})", false},
        {R"({"type":"hox-list","props":{"scrubber":0}})", true},
        {R"({"type":"hox-list","props":{"scrubber":"year"}})", true},
        {R"({"type":"hox-list","props":{"scrubber":false,"layout":"justified"}})", true},
        {R"({"type":"hox-list","props":{"scrubber":null}})", false},
        {R"({"type":"hox-list"})", false},
        {R"({"type":"view","props":{"scrubber":true}})", false},
    };
    for (const auto& c : cases) {
        auto node = VopJsonNode::deserialize(c.node);
        ASSERT_TRUE(node) << c.node;
        EXPECT_EQ(runtime::is_shell_layout_target_list(runtime::PropReader(*node)), c.target) << c.node;
    }
}

TEST(StoreSelection, LightboxSourceAndWrappingSteps) {
    auto store = selection_store();
    // "source" names a view: the next reference, a list, is used.
    EXPECT_EQ(store.find_lightbox_source_list(store.find_node_by_id("lb"))->id, "c");
    // Without references: the list whose select steps open the lightbox beats a masonry list
    // only when no shell layout list exists; here "b" both opens "lb" and is masonry.
    EXPECT_EQ(store.find_lightbox_source_list(store.find_node_by_id("lb2"))->id, "b");
    EXPECT_EQ(store.find_lightbox_source_list(nullptr)->id, "b");

    EXPECT_FALSE(store.resolve_lightbox_selection_step("lb", 1));  // not cached yet
    store.file_cache().receive_listing("/photos", entries(5));
    struct Case {
        std::optional<std::string> selected;
        std::int64_t step;
        std::string expected;
    };
    const Case cases[] = {
        {"/photos/4.jpg", 1, "/photos/0.jpg"},
        {std::nullopt, 1, "/photos/1.jpg"},
        {std::nullopt, -1, "/photos/4.jpg"},
        {"/elsewhere.jpg", 2, "/photos/2.jpg"},
        {"/photos/3.jpg", -11, "/photos/2.jpg"},
    };
    for (const auto& c : cases) {
        store.list_controls().clear_selection("c");
        if (c.selected) store.list_controls().select_item("c", *c.selected);
        auto result = store.resolve_lightbox_selection_step("lb", c.step);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->list_id, "c");
        EXPECT_EQ(result->entry_path, c.expected);
        EXPECT_EQ(result->args.find("path")->as_string(), c.expected);
        EXPECT_TRUE(result->steps.empty());
    }
    auto via_b = store.resolve_lightbox_selection_step(std::nullopt, 1);
    ASSERT_TRUE(via_b);
    EXPECT_EQ(via_b->list_id, "b");
    EXPECT_EQ(via_b->steps.size(), 2u);
}

// A list with no props of its own picks its first entry when told to at run time.
TEST(StoreSelection, AutoSelectSetAtRunTimeOnABareList) {
    VopRuntimeStore store(bundle_from_text(R"({"manifest":{"defaultPage":"main"},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"bare","type":"hox-list","src":"/photos"}]}}})"));
    store.file_cache().receive_listing("/photos", entries(2));
    store.apply_auto_select_for_path("/photos");
    EXPECT_FALSE(store.list_controls().selections().contains("bare"));
    store.node_states().override_prop("bare", "autoSelect", json("true"));
    store.apply_auto_select_for_path("/photos");
    ASSERT_TRUE(store.list_controls().selections().contains("bare"));
    EXPECT_EQ(store.list_controls().selections().at("bare"), "/photos/0.jpg");
}

// A lightbox with no props of its own shows the list named for it at run time.
TEST(StoreSelection, LightboxSourceSetAtRunTimeOnABareLightbox) {
    auto store = selection_store();
    ASSERT_EQ(store.find_lightbox_source_list(store.find_node_by_id("lb2"))->id, "b");
    store.node_states().override_prop("lb2", "source", json(R"(" c ")"));
    EXPECT_EQ(store.find_lightbox_source_list(store.find_node_by_id("lb2"))->id, "c");
}
