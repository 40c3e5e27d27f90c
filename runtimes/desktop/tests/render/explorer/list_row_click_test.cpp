/*
 * Checks how a click on a list row is worked out and then carried out. A ListRowClick is built
 * from a list node, a row template, an entry and the store; the constructor settles the steps, the
 * arguments and the follow-up work, and the tests read these as plain fields. Calling run then
 * sends the outcome to a recording host, where the choice between selecting, toggling and
 * executing shows up as an ordered list of calls. The nodes are parsed from JSON in each test, so
 * the store's page needs no list of its own.
 */
#include <gtest/gtest.h>

#include "render/renderer/render_fixture.hpp"
#include "render/explorer/list_row_click.hpp"
#include "runtime/hox_entry.hpp"

namespace {

using render_tests::node;

// The path is what the host calls carry as the row's identity, not the id. The "tone" in the
// content is the input of the derive rule further down.
HoxEntry photo_entry() {
    auto e = HoxEntry::from_json(*core::JsonValue::parse(
        R"({"id": "a.jpg", "path": "/photos/a.jpg", "content": {"title": "A", "tone": "warm"}})"));
    return *e;
}

constexpr std::string_view kRowClickBundle =
    R"({"manifest": {"defaultPage": "p"}, "pages": {"p": {"type": "view"}}})";

// Turns steps into JSON text, so that two lists can be compared, and printed on failure, as
// strings.
std::string steps_json(const std::vector<VopEventStep>& steps) {
    std::string out;
    core::write_event_steps(out, steps);
    return out;
}

TEST(ListRowClick, SelectStepsComeFromTheTemplateClickElseTheListSelect) {
    render_tests::StoreWorld w(kRowClickBundle);
    // The last two fields hold the joined targets of the steps expected; an empty string means no
    // steps.
    struct Row {
        std::string_view list, item, select, deselect;
    };
    const Row rows[] = {
        // The template's click wins over the list's select.
        {R"({"id": "l", "type": "hox-list", "events": {"select": {"target": "s", "set": {"a": 1}}}})",
         R"({"type": "view", "events": {"click": [{"target": "t"}]}})", "t", ""},
        // An empty click list falls back to the list's select.
        {R"({"id": "l", "type": "hox-list", "events": {"select": {"target": "s"}}})",
         R"({"type": "view", "events": {"click": []}})", "s", ""},
        // The list's deselect is never used; the template's is.
        {R"({"id": "l", "type": "hox-list", "events": {"deselect": {"target": "ld"}}})",
         R"({"type": "view", "events": {"deselect": {"target": "td"}}})", "", "td"},
        {R"({"id": "l", "type": "hox-list", "events": {"deselect": {"target": "ld"}}})",
         R"({"type": "view"})", "", ""},
    };
    for (const auto& row : rows) {
        renderer::ListRowClick click(node(row.list), node(row.item), photo_entry(), *w.store);
        // Joins the targets in order, with "?" for a step that has none, so a missing target still
        // shows up as a step.
        auto targets = [](const std::vector<VopEventStep>& steps) {
            std::string out;
            for (const auto& s : steps) out += s.target.value_or("?");
            return out;
        };
        EXPECT_EQ(targets(click.select_steps), row.select) << row.list << row.item;
        EXPECT_EQ(targets(click.deselect_steps), row.deselect) << row.list << row.item;
        EXPECT_EQ(click.list_id, "l");
        EXPECT_EQ(click.entry_path, "/photos/a.jpg");
    }
}

// The step to execute is the first whose exec is more than blanks, here the second. The first one
// is passed over for execution but stays among the select steps, which is why there are two of
// those.
TEST(ListRowClick, ExecStepArgsResultStepsAndReloadList) {
    render_tests::StoreWorld w(kRowClickBundle);
    // In reloadOnSuccess the number and the null are dropped and the two strings kept in order.
    // The derive rule looks up the entry's tone, "warm", in its map and gives mood the value
    // "sunny".
    auto list = node(R"({"id": "l", "type": "hox-list", "props": {
        "applyResult": [{"target": "r", "set": {"done": true}}],
        "reloadOnSuccess": ["a", 3, "b", null],
        "derive": {"mood": {"field": "tone", "map": {"warm": "sunny"}}}}})");
    auto item = node(R"({"type": "view", "events": {"click": [
        {"target": "first", "exec": "  "},
        {"target": "second", "exec": "/tinkets/x/run", "args": {"p": "$args.path"}}]}})");
    renderer::ListRowClick click(list, item, photo_entry(), *w.store);
    ASSERT_TRUE(click.exec_step);
    EXPECT_EQ(click.exec_step->target, "second");
    EXPECT_EQ(click.select_steps.size(), 2u);
    // The arguments are already resolved when the click is built: "$args.path" has become the path
    // of the entry.
    EXPECT_EQ(click.exec_args.to_string(), R"({"p":"/photos/a.jpg"})");
    EXPECT_EQ(steps_json(click.apply_result),
              steps_json({*VopEventStep::deserialize(
                  *core::JsonValue::parse(R"({"target":"r","set":{"done":true}})"))}));
    EXPECT_EQ(click.reload_on_success, (std::vector<std::string>{"a", "b"}));
    const auto* entry = click.event_args.find("entry");
    ASSERT_TRUE(entry && entry->is_object());
    // Derived values are added to the entry handed to event handlers, under "_derived", rather
    // than mixed in with its own fields.
    EXPECT_NE(entry->to_string().find(R"("_derived":{"mood":"sunny"})"), std::string::npos)
        << entry->to_string();

    click.run(*w.host);
    // Order counts: the row is selected before the action runs. With something to execute the call
    // is a plain select, so clicking a selected row again does not deselect it.
    std::vector<render_tests::Call> want{
        {"vop_select_item", {"l", "/photos/a.jpg"}},
        {"vop_exec_action", {"/tinkets/x/run", R"({"p":"/photos/a.jpg"})"}}};
    EXPECT_EQ(w.host->calls, want);
}

// One entry that is not a step, the 4, empties the whole applyResult list, whereas reloadOnSuccess
// above just skips wrong elements. A bare string in place of the reload array gives no names, and
// a derive rule that is not an object adds no "_derived" key.
TEST(ListRowClick, BlankExecTogglesSelectionAndBadRulesAreIgnored) {
    render_tests::StoreWorld w(kRowClickBundle);
    for (std::string_view derive : {R"(["x"])", R"("x")"}) {
        auto list = node(
            std::string(
                R"({"id": "l", "type": "hox-list", "props": {"applyResult": [{"target": "r"}, 4],
            "reloadOnSuccess": "a", "derive": )") +
            std::string(derive) + "}}");
        auto item = node(R"({"type": "view", "events": {"click": {"target": "t", "exec": " "}}})");
        renderer::ListRowClick click(list, item, photo_entry(), *w.store);
        EXPECT_FALSE(click.exec_step);
        EXPECT_TRUE(click.apply_result.empty());
        EXPECT_TRUE(click.reload_on_success.empty());
        EXPECT_EQ(click.exec_args.to_string(), "{}");
        EXPECT_EQ(click.event_args.find("entry")->to_string().find("_derived"), std::string::npos);
        w.host->calls.clear();
        click.run(*w.host);
        // With nothing to execute, the click becomes a single toggle call in place of select and
        // execute.
        std::vector<render_tests::Call> want{
            {"vop_toggle_select_template_item", {"l", "/photos/a.jpg"}}};
        EXPECT_EQ(w.host->calls, want);
    }
}

TEST(ListRowClick, ArgsThatCannotBeGeneratedSelectWithoutRunning) {
    render_tests::StoreWorld w(kRowClickBundle);
    // Set before the click is built, since "$generate.uuid" needs random bytes and the arguments
    // are resolved from then on.
    w.world.random_fails = true;
    auto list = node(R"({"id": "l", "type": "hox-list"})");
    auto item = node(
        R"({"type": "view", "events": {"click": {"exec": "/x", "args": {"id": "$generate.uuid"}}}})");
    renderer::ListRowClick click(list, item, photo_entry(), *w.store);
    // The step is still recognised as one to execute. What fails is its arguments, so run selects
    // the row and leaves the action out instead of sending it with incomplete arguments.
    ASSERT_TRUE(click.exec_step);
    click.run(*w.host);
    std::vector<render_tests::Call> want{{"vop_select_item", {"l", "/photos/a.jpg"}}};
    EXPECT_EQ(w.host->calls, want);
}

// The path goes in unchanged, with its blank and its slashes neither escaped nor encoded.
TEST(BuildPathEventArgs, OnePathKey) {
    EXPECT_EQ(core::JsonValue(renderer::build_path_event_args("/a b/c")).to_string(),
              R"({"path":"/a b/c"})");
}

}  // namespace
