/*
 * Runs event steps written as JSON through dispatch_events and looks at what they leave behind:
 * prop overrides, node state, sources, the page, its parameters and the locale. Steps take effect
 * in the order of their list, so a later one sees what an earlier one wrote. The call returns
 * source paths, which the tests compare along with the stored values. The last test enters through
 * apply_result_spec, which binds a reply before its steps run.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

// Each call gives a new store, so writes of one table row cannot reach the next, while the static
// world stays alive for all of them.
VopRuntimeStore steps_store() {
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("steps"), std::nullopt, world.env());
}

// Text that does not parse as steps fails the test with that text shown, and the empty list lets
// the test run on without reading an absent value.
std::vector<VopEventStep> steps(std::string_view text) {
    auto list = VopEventStep::deserialize_list(json(text));
    EXPECT_TRUE(list.has_value()) << text;
    return list.value_or(std::vector<VopEventStep>{});
}

core::JsonValue step_state_of(const VopRuntimeStore& store, const std::string& node,
                         std::string_view key) {
    auto it = store.node_states().states().find(node);
    const auto* value = it == store.node_states().states().end() ? nullptr : it->second.find(key);
    return value ? *value : core::JsonValue("<none>");
}

core::JsonValue prop_of(const VopRuntimeStore& store, const std::string& node,
                        std::string_view key) {
    auto it = store.node_states().prop_overrides().find(node);
    const auto* value =
        it == store.node_states().prop_overrides().end() ? nullptr : it->second.find(key);
    return value ? *value : core::JsonValue("<none>");
}

}  // namespace

TEST(StoreSteps, ActiveIndexStepsStopAtTheVariantCap) {
    struct Case {
        std::string_view target;
        std::string_view start;  // override before the step, JSON; empty for none
        std::string_view move;
        std::uint64_t expected;
    };
    // A step counts from the override if it can be read as a number, else from the prop. The text
    // " +3 " is trimmed and read as 3, so "next" gives 4. "book" starts at its prop 1, and its
    // three spreads end at index 2, where a further "next" stays. "prev" stops at 0.
    const Case cases[] = {
        {"cover", "4", "next", 4},    // five slides: the last is 4
        {"cover", "", "next", 1},
        {"book", "", "next", 2},      // prop 1, five pages make three spreads
        {"book", "2", "next", 2},
        {"strip", "9", "next", 10},   // no cap without a variant
        {"strip", "0", "prev", 0},
        {"strip", R"(" +3 ")", "next", 4},
        {"strip", R"("x")", "next", 1},  // unreadable: the prop (0) counts
    };
    for (const auto& c : cases) {
        auto store = steps_store();
        if (!c.start.empty()) {
            // Written straight into the overrides, not by a step, so the start keeps its JSON kind
            // and text such as "x" arrives unread.
            store.node_states().override_prop(std::string(c.target), "activeIndex", json(c.start));
        }
        store.dispatch_events(steps(R"([{"target":")" + std::string(c.target) +
                                    R"(","set":{"props":{"activeIndex":")" + std::string(c.move) +
                                    R"("}}}])"),
                              {});
        EXPECT_EQ(prop_of(store, std::string(c.target), "activeIndex"), core::JsonValue(c.expected))
            << c.target << " " << c.start << " " << c.move;
    }
}

TEST(StoreSteps, PropValuesReadArgsResultSessionAndTemplates) {
    auto store = steps_store();
    store.page_session().apply_session_ctx(object(R"({"user":{"name":"Ann"},"role":"admin"})"));
    // "$result" is taken from the "__result" key of the args, so "$result.ok.n" finds 3 here.
    auto args = object(R"({"id":7,"deep":{"list":[1,2]},"__result":{"ok":{"n":3}}})");
    store.dispatch_events(steps(R"([{"target":"panel","set":{"props":{
        "a":" $args.deep.list ","b":"$result.ok.n","c":"$result.missing","d":"$session.user",
        "e":"$state.mode","f":"Hi ${session.role}","g":42,"h":null,"src":"/x"}}}])"),
                          args);
    // A value that is one whole reference keeps the JSON kind of what it finds, here an array, and
    // the blanks around it do not matter. A reference inside a longer text, as in "f", yields a
    // string.
    EXPECT_EQ(prop_of(store, "panel", "a"), json("[1,2]"));
    EXPECT_EQ(prop_of(store, "panel", "b"), json("3"));
    // A path missing from the result gives an empty string, not a null or a skipped write.
    EXPECT_EQ(prop_of(store, "panel", "c"), json(R"("")"));
    EXPECT_EQ(prop_of(store, "panel", "d"), json(R"({"name":"Ann"})"));
    // No state is in scope for prop values: the page's "mode" is not found.
    EXPECT_NE(prop_of(store, "panel", "e"), json(R"("grid")"));
    EXPECT_EQ(prop_of(store, "panel", "f"), json(R"("Hi admin")"));
    EXPECT_EQ(prop_of(store, "panel", "g"), json("42"));
    // A null is written as an override of null; it does not remove the key.
    EXPECT_EQ(prop_of(store, "panel", "h"), json("null"));
    EXPECT_EQ(store.node_states().src_generation("panel"), 1u);
}

TEST(StoreSteps, StateAddAndToggle) {
    auto store = steps_store();
    // Two lists hold a selection, so that writing "none" to selectedId is seen to clear both and
    // not just one.
    store.list_controls().select_item("a", "/x");
    store.list_controls().select_item("b", "/y");
    auto out = store.dispatch_events(steps(R"([
        {"target":"panel","set":{"state":{"selectedId":"none","label":"mode ${$state.mode}","r":"$result.x","n":"$args.n"}}},
        {"target":"panel","set":{"add":{"count":1,"total":"0.5","bad":"abc","inf":1e308}}},
        {"target":"panel","set":{"add":{"inf":1e308}}},
        {"target":"panel","set":{"add":{"tiny":"1e-400","huge":"1e400","total":"-1e-400"}}},
        {"target":"panel","set":{"toggle":["expanded","on","flag",5]}}
    ])"),
                                     object(R"({"n":[1]})"));
    // None of these steps sets a source, so there is no path to return.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(store.list_controls().selections().empty());
    EXPECT_EQ(step_state_of(store, "panel", "selectedId"), json(R"("none")"));
    // State values, unlike prop values, do have the page's state in scope, so the template finds
    // "grid".
    EXPECT_EQ(step_state_of(store, "panel", "label"), json(R"("mode grid")"));
    EXPECT_EQ(step_state_of(store, "panel", "r"), json(R"("")"));
    EXPECT_EQ(step_state_of(store, "panel", "n"), json("[1]"));
    EXPECT_EQ(step_state_of(store, "panel", "count"), json("1"));
    // The text "0.5" is added as a number. The later "-1e-400" is too small to hold and adds zero,
    // so 1.5 stays.
    EXPECT_EQ(step_state_of(store, "panel", "total"), json("1.5"));
    // An addend that is no number writes nothing, not even a zero.
    EXPECT_EQ(step_state_of(store, "panel", "bad"), json(R"("<none>")"));
    EXPECT_EQ(step_state_of(store, "panel", "inf"), json("1e308"));  // the sum overflowed: kept
    // Too small to hold is zero; too large is infinite and skipped.
    EXPECT_EQ(step_state_of(store, "panel", "tiny"), json("0"));
    EXPECT_EQ(step_state_of(store, "panel", "huge"), json(R"("<none>")"));
    // The 5 in the toggle list is no key; the three names before it are still toggled. "on" turns
    // false because the page declares it true, though no state had been written for it.
    EXPECT_EQ(step_state_of(store, "panel", "expanded"), json("true"));
    EXPECT_EQ(step_state_of(store, "panel", "on"), json("false"));
    EXPECT_EQ(step_state_of(store, "panel", "flag"), json("true"));
}

TEST(StoreSteps, LocMovesTheSpaceAndDropsSpaceLists) {
    auto store = steps_store();
    // One listing lies under "/spaces/" and one does not, to show that only the first kind is
    // dropped when the space changes.
    store.file_cache().receive_listing("/spaces/old/views", {});
    store.file_cache().receive_listing("/docs", {});
    store.dispatch_events(steps(R"([{"target":"panel","set":{"state":{"loc":" /spaces/team-a/docs"}}}])"), {});
    EXPECT_EQ(store.page_session().url_params(), object(R"({"spaceId":"team-a"})"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/spaces/old/views"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/docs"));

    store.file_cache().receive_listing("/spaces/team-a/views", {});
    // "/home" names no space, so the parameters keep "team-a", yet the space listing is dropped
    // all the same.
    store.dispatch_events(steps(R"([{"target":"panel","set":{"state":{"loc":"/home"}}}])"), {});
    EXPECT_EQ(store.page_session().url_params(), object(R"({"spaceId":"team-a"})"));
    EXPECT_TRUE(store.file_cache().list_cache().size() == 1 &&
                store.file_cache().list_cache().contains("/docs"));

    // An invalid active space falls back to the loc already held.
    store.dispatch_events(steps(R"([{"target":"panel","set":{"state":{"loc":"/spaces/b2/x"}}},
        {"target":"panel","set":{"state":{"activeSpaceId":"no good"}}}])"), {});
    EXPECT_EQ(store.page_session().url_params(), object(R"({"spaceId":"b2"})"));
}

TEST(StoreSteps, SourcesNavigationAndStepOrder) {
    auto store = steps_store();
    // Both "browser" steps end at "/docs" and both "stat" steps at "/docs/a.txt", so each path
    // comes back once. The page's mode is "grid", so the step asking for "list" is skipped.
    auto out = store.dispatch_events(steps(R"([
        {"target":"browser","set":{"src":"/data/../etc"}},
        {"target":"browser","set":{"src":"/elsewhere"}},
        {"target":"stat","set":{"src":"/docs/${$args.name}"}},
        {"target":"stat","set":{"src":"/docs/${$args.name}"}},
        {"when":"mode == list","target":"panel","open":true},
        {"target":"panel","close":true,"open":true},
        {"action":"set-locale","locale":"zh","target":"panel","close":true}
    ])"),
                                     object(R"({"name":"a.txt"})"));
    EXPECT_EQ(out, (std::vector<std::string>{"/docs", "/docs/a.txt"}));
    EXPECT_EQ(store.node_states().src_overrides().at("browser"),
              "/docs");  // outside its root: the root itself
    EXPECT_EQ(store.node_states().src_overrides().at("stat"), "/docs/a.txt");
    EXPECT_EQ(store.page_chrome().status(), "VOP → stat.src = /docs/a.txt");
    // With "close" and "open" in one step, open wins. The locale step after it carries a "close"
    // too, but a step with an action leaves the panel as it is.
    EXPECT_EQ(step_state_of(store, "panel", "open"), json("true"));
    EXPECT_EQ(store.page_session().locale(), "zh");

    // A step that names a page only navigates: its "close" is not applied, so the panel is still
    // open below. The returned path is now the source on the new page.
    out = store.dispatch_events(
        steps(R"([{"page":"other","target":"panel","close":true}])"), {});
    EXPECT_EQ(store.page_session().current_page(), "other");
    EXPECT_EQ(out, std::vector<std::string>{"/photos"});
    EXPECT_EQ(step_state_of(store, "panel", "open"), json("true"));
    out = store.dispatch_events(
        steps(R"([{"target":"_root","set":{"page":"${$args.p}","state":{"x":1}}}])"),
        object(R"({"p":"main"})"));
    EXPECT_EQ(store.page_session().current_page(), "main");
    // The page switch dropped the overrides: the stat node is back on its own source.
    EXPECT_EQ(out, (std::vector<std::string>{"/docs", "/docs/readme.md"}));
    // The state sent along with the page switch makes no entry under the name "_root".
    EXPECT_FALSE(store.node_states().states().contains("_root"));
}

TEST(StoreSteps, ApplyResultBindsTheReplyData) {
    auto spec = json(R"([{"target":"panel","set":{"state":{"got":"$result.id"}}}])");
    struct Case {
        std::string_view reply;
        std::string_view got;
    };
    // A reply with "data" binds that part as the result, so the id is 5; one without it is bound
    // whole, giving 6. An array has no "id", which reads as an empty string.
    const Case cases[] = {
        {R"({"ok":true,"data":{"id":5}})", "5"},
        {R"({"id":6})", "6"},
        {"[1,2]", R"("")"},
    };
    for (const auto& c : cases) {
        auto store = steps_store();
        store.apply_result_spec(spec, json(c.reply));
        EXPECT_EQ(step_state_of(store, "panel", "got"), json(c.got)) << c.reply;
    }
    auto store = steps_store();
    // The spec may also be a single step object instead of a list. This one has a target but
    // nothing to do, so it returns no path and leaves no empty state entry for "panel".
    EXPECT_TRUE(store.apply_result_spec(json(R"({"target":"panel"})"), json("{}")).empty());
    EXPECT_TRUE(store.node_states().states().empty());
}
