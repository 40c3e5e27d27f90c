/*
 * Checks how run-time values lie over a parsed node tree. Writes go into the store's
 * node_states(), the tree's own props stay as parsed, and a PropReader given a node and the store
 * reads the two together. The first test carries such writes through a page switch and back. The
 * middle ones fix which value wins by its JSON kind, and the last counts how often a step names a
 * source. Tests that need a store make a FakeWorld first, since the store is built from
 * world.env().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "store_fixture.hpp"

using namespace store_tests;

namespace {

// The node text is spliced as is between the brackets of "children", so it may hold several
// objects parted by commas, as the all-props test uses. The store goes on reading the caller's
// world after this returns, so the world has to be declared before the store.
VopRuntimeStore one_node_store(FakeWorld& world, std::string_view node) {
    return VopRuntimeStore(
        bundle_from_text(R"({"pages":{"home":{"id":"root","type":"page","children":[)" +
                         std::string(node) + "]}}}"),
        std::nullopt, world.env());
}

}  // namespace

TEST(NodeStateAcrossNavigation, APageSwitchDropsSourcesKeepsStateAndPropsAndBackRestores) {
    FakeWorld world;
    VopRuntimeStore store(bundle_fixture("navigation"), "files", world.env());
    store.node_states().apply_state_write("files-root", "picked", "a");
    store.node_states().override_prop("files-primary-list", "layout", "grid");
    store.node_states().override_src("files-primary-list", "/docs");

    // The source override must be kept outside the live overrides when it is dropped here, since
    // going back has to find "/docs" again. State and prop overrides are looked up by node id, so
    // they can still be read while another page shows.
    ASSERT_TRUE(store.navigate_to_page("my"));
    EXPECT_EQ(store.node_states().src_override("files-primary-list"), nullptr);
    ASSERT_NE(store.node_states().own_state("files-root"), nullptr);
    EXPECT_EQ(*store.node_states().own_state("files-root")->find("picked"), core::JsonValue("a"));
    EXPECT_EQ(*store.node_states().prop_override("files-primary-list", "layout"),
              core::JsonValue("grid"));

    ASSERT_TRUE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "files");
    ASSERT_NE(store.node_states().src_override("files-primary-list"), nullptr);
    EXPECT_EQ(*store.node_states().src_override("files-primary-list"), "/docs");
    EXPECT_EQ(*store.node_states().prop_override("files-primary-list", "layout"),
              core::JsonValue("grid"));
}

// json() and raw_text() may disagree on the same key: with "tree" in the tree and 5 as its
// override, json() gives 5 while raw_text() passes over the number and gives "tree".
TEST(NodeProps, AnOverrideOfAnotherKindWinsAsAValueButNotAsAText) {
    struct Case {
        const char* props;     // the tree's props of node "n"
        const char* override;  // its override of "mode", or none
        const char* value;     // the value in force, as JSON, or none
        std::optional<std::string> text;
    };
    // An empty string is still a string, so it hides "tree" and reads as empty text. A null
    // override counts as a value too: json() then gives a JSON null, but the text falls back to
    // "tree". With 7 below and [1] above, neither layer holds a string, so there is no text at
    // all.
    const Case cases[] = {
        {R"({"mode":"tree"})", nullptr, R"("tree")", "tree"},
        {R"({"mode":"tree"})", R"("over")", R"("over")", "over"},
        {R"({"mode":"tree"})", R"("")", R"("")", ""},
        {R"({"mode":"tree"})", "5", "5", "tree"},
        {R"({"mode":"tree"})", "null", "null", "tree"},
        {R"({"mode":7})", R"([1])", "[1]", std::nullopt},
        {R"({})", "7", "7", std::nullopt},
        {R"({})", nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.props) + " " + (c.override ? c.override : "-"));
        FakeWorld world;
        auto store = one_node_store(
            world, std::string(R"({"id":"n","type":"text","props":)") + c.props + "}");
        // A null pointer in the row means that nothing is written, which differs from the text
        // "null": that parses to a JSON null and is written as an override.
        if (c.override)
            store.node_states().override_prop("n", "mode", *core::JsonValue::parse(c.override));
        const VopJsonNode& node = *store.find_node_by_id("n");
        const runtime::PropReader read(node, store);
        // A null pointer here means the key has no value in force; a JSON null comes back as a
        // valid pointer to a null value.
        const core::JsonValue* value = read.json("mode");
        if (c.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, *core::JsonValue::parse(c.value));
        } else {
            EXPECT_EQ(value, nullptr);
        }
        const auto text = read.raw_text("mode");
        // Both sides become optional strings, so a missing text (nullopt) and an empty one stay
        // different results.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text);
    }
}

// The whole props object a caller of the voice settings gets: the node's own while nothing
// overrides them (not a copy), else the overrides over them, a key set only at run time included.
TEST(NodeProps, AllPropsInForceLayTheOverridesOverTheNodesOwn) {
    FakeWorld world;
    auto store = one_node_store(
        world, R"({"id":"n","type":"input","props":{"voice":true,"type":"text"}},
                  {"id":"bare","type":"input"})");
    const VopJsonNode& node = *store.find_node_by_id("n");
    const VopJsonNode& bare = *store.find_node_by_id("bare");
    // The caller lends this object as the place to build a merged result. A returned pointer may
    // therefore point into it, and its contents last only until the next call that fills it.
    core::JsonObject room;
    // Comparing addresses, not contents, is what proves that the node's own props come back
    // uncopied.
    EXPECT_EQ(runtime::PropReader(node, store).all_in_force(room), &*node.props);
    EXPECT_EQ(runtime::PropReader(bare, store).all_in_force(room), nullptr);

    store.node_states().override_prop("n", "voice", core::JsonValue(false));
    store.node_states().override_prop("n", "disabled", core::JsonValue(true));
    store.node_states().override_prop("bare", "type", core::JsonValue("search"));
    const core::JsonObject* shown = runtime::PropReader(node, store).all_in_force(room);
    ASSERT_EQ(shown, &room);
    // The text comparison fixes the order as well: "voice" keeps its place with the new value, and
    // "disabled", unknown to the node, comes last.
    EXPECT_EQ(core::JsonValue(*shown).to_string(),
              R"({"voice":false,"type":"text","disabled":true})");
    // The merge must not write through to the tree, so the node still says true where the override
    // says false.
    EXPECT_EQ(node.props->find("voice")->to_string(), "true");
    // The room still holds the three keys of the call before, so the exact match below shows that
    // none of them leaks into this result.
    const core::JsonObject* set = runtime::PropReader(bare, store).all_in_force(room);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(core::JsonValue(*set).to_string(), R"({"type":"search"})");
}

// Numbers are held as the document wrote them, so an index is only a non-negative integer as
// written: 20.0, 2e1, -0 and "20" are none.
TEST(NodeProps, ReadWithoutAStoreTextsAndIndexesLookOnlyAtTheirKind) {
    const VopJsonNode n = *VopJsonNode::deserialize(
        R"({"props":{"s":"","t":"text","n":20,"z":0,"f":20.0,"e":2e1,"neg":-1,"nz":-0,)"
        R"("str":"20","b":true,"max":18446744073709551615,"over":18446744073709551616}})");
    const runtime::PropReader read(n);
    EXPECT_EQ(read.raw_text("s"), std::optional<std::string_view>(""));
    EXPECT_EQ(read.raw_text("t"), std::optional<std::string_view>("text"));
    EXPECT_FALSE(read.raw_text("n"));
    EXPECT_FALSE(read.raw_text("b"));
    // Keys are matched by case: "t" exists in the props, "T" does not.
    EXPECT_FALSE(read.raw_text("T"));
    struct Row {
        const char* key;
        std::optional<std::uint64_t> expected;
    };
    // The largest unsigned 64-bit value, 18446744073709551615, is still an index; one more is
    // refused instead of wrapping round to 0.
    const Row rows[] = {{"n", 20},
                        {"z", 0},
                        {"f", std::nullopt},
                        {"e", std::nullopt},
                        {"neg", std::nullopt},
                        {"nz", std::nullopt},
                        {"str", std::nullopt},
                        {"b", std::nullopt},
                        {"max", 18446744073709551615ull},
                        {"over", std::nullopt},
                        {"missing", std::nullopt}};
    for (const auto& row : rows) EXPECT_EQ(read.index(row.key), row.expected) << row.key;
    // A default node has no props object at all, and the lookups must answer none for it as for a
    // missing key.
    const VopJsonNode bare;
    EXPECT_FALSE(runtime::PropReader(bare).raw_text("s"));
    EXPECT_FALSE(runtime::PropReader(bare).index("n"));
}

TEST(NodeProps, OnlyAStepsPropsWriteWithSrcCountsANewSource) {
    FakeWorld world;
    auto store =
        one_node_store(world, R"({"id":"f","type":"frame","src":"http://localhost:3000/"})");
    // A bound source or a renderer's control writing "src" replaces the value only.
    store.node_states().override_prop("f", "src", "http://localhost:3000/");
    EXPECT_EQ(store.node_states().src_generation("f"), 0u);
    store.dispatch_events(*VopEventStep::deserialize_list(*core::JsonValue::parse(
                              R"([{"target":"f","set":{"props":{"title":"x"}}}])")),
                          {});
    EXPECT_EQ(store.node_states().src_generation("f"), 0u);
    // The address is the same in both rounds, and the same as the node's own, yet the count goes
    // to 1 and then 2: it follows the writing, not a change of value.
    for (int i = 1; i <= 2; ++i) {
        store.dispatch_events(
            *VopEventStep::deserialize_list(*core::JsonValue::parse(
                R"([{"target":"f","set":{"props":{"src":"http://localhost:3000/"}}}])")),
            {});
        EXPECT_EQ(store.node_states().src_generation("f"), static_cast<std::uint64_t>(i));
    }
    // An id nothing was written for reads as 0.
    EXPECT_EQ(store.node_states().src_generation("other"), 0u);
}
