/*
 * Checks which nodes count as showing when a page is walked for voice fields, windows, app shell
 * panes, portaled overlays and ambient effects. Each test builds a store from the visibility
 * fixture or a small inline page, changes node state, props or the session, and compares the ids a
 * walk returns. The window and pane helpers take the state as an argument and the store beside it,
 * so their tables can vary state without touching the store, while props set at run time reach
 * them through the store. Voice field ids come as an unordered set; the window, pane and overlay
 * lists are compared in order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"

namespace {

using namespace store_tests;

// Copies the set into a sorted vector, so that a comparison does not depend on hash order and a
// failure prints a readable list.
std::vector<std::string> sorted(const std::unordered_set<std::string>& ids) {
    std::vector<std::string> out(ids.begin(), ids.end());
    std::ranges::sort(out);
    return out;
}

TEST(VisibleWalk, VoiceFieldsFollowEveryVisibilityRule) {
    auto store = VopRuntimeStore(bundle_fixture("visibility"));
    // The expected ids stand in the byte order that std::string comparison gives, so a field added
    // to the fixture has to be entered at its sorted place. The later tests on this fixture lean
    // on this list as their starting point.
    EXPECT_EQ(sorted(store.collect_visible_voice_field_ids()),
              (std::vector<std::string>{"cond-session", "cond-state", "field-number", "in-dialog",
                                        "in-main", "in-portal", "in-sheet", "in-win-a",
                                        "in-wm-dialog", "in-wrapper", "list-footer", "mic",
                                        "off-string", "secret", "shown", "state-string", "tab-0"}));
}

TEST(VisibleWalk, OpeningContainersBringsTheirFieldsIn) {
    auto store = VopRuntimeStore(bundle_fixture("visibility"));
    store.list_controls().select_tab("tabs", 7);
    store_tests::replace_state(store, "closed", object(R"({"open":true})"));
    store_tests::replace_state(store, "desk", object(R"({"__wm_minimized_win-b-1":false})"));
    store_tests::replace_state(store, "shell", object(R"({"__sidebar_collapsed":false})"));
    store_tests::replace_state(store, "box", object(R"({"visible":true})"));
    // An open value that is the string "yes" does not keep the dialog open: in-dialog shows in the
    // untouched fixture and has to be gone below.
    store_tests::replace_state(store, "dialog", object(R"({"open":"yes"})"));
    auto ids = store.collect_visible_voice_field_ids();
    for (const char* id : {"tab-2", "in-closed", "in-win-b", "in-side", "in-hidden-box"}) {
        EXPECT_TRUE(ids.contains(id)) << id;
    }
    for (const char* id : {"tab-0", "in-dialog", "in-inner"}) EXPECT_FALSE(ids.contains(id)) << id;
}

TEST(VisibleWalk, ConditionsSeeTheInheritedScopeAndTheSession) {
    auto store = VopRuntimeStore(bundle_fixture("visibility"));
    // The untouched fixture shows cond-state and cond-session but not cond-other, so all three
    // answers flip here. The mode is set on root, not on the conditional fields themselves, so
    // they have to find it through their ancestors.
    store_tests::replace_state(store, "root", object(R"({"mode":"view"})"));
    store.page_session().apply_session_ctx(object(R"({"authenticated":true})"));
    auto ids = store.collect_visible_voice_field_ids();
    EXPECT_TRUE(ids.contains("cond-other"));
    EXPECT_FALSE(ids.contains("cond-state"));
    EXPECT_FALSE(ids.contains("cond-session"));
}

TEST(VisibleWalk, StateDisabledHidesAVoiceField) {
    auto store = VopRuntimeStore(bundle_fixture("visibility"));
    store_tests::replace_state(store, "shown", object(R"({"disabled":true})"));
    EXPECT_FALSE(store.collect_visible_voice_field_ids().contains("shown"));
}

TEST(VisibleWalk, BlockedPageShowsNothing) {
    auto text = R"({"manifest":{"defaultPage":"p","pages":{"p":{"tree":"t","requireLogin":true}}},
                    "pages":{"p":{"id":"r","children":[{"id":"f","type":"input"}]}}})";
    auto store = make_store(text);
    EXPECT_EQ(store.collect_visible_voice_field_ids().size(), 1u);
    // Until a session context has been applied, the login requirement does not hide the page, and
    // its one field is found. An empty context carries no authenticated flag, so from here on the
    // page is blocked and both walks come back empty.
    store.page_session().apply_session_ctx(object("{}"));
    EXPECT_TRUE(store.collect_visible_voice_field_ids().empty());
    EXPECT_TRUE(store.collect_active_input_specs().empty());
}

// One row: the state handed to the walk, the props written into the wm node, both as JSON text,
// and the expected children in tree order, each with its overlay flag.
struct WmCase {
    std::string state;
    std::string props;
    std::vector<std::pair<std::string, bool>> expected;
};

TEST(WindowManager, VisibleChildrenFollowTheStrategy) {
    const std::string children = R"([
        {"id":"s-a","type":"wm-surface","props":{"surfaceName":"Alpha"}},
        {"id":"note","type":"text"},
        {"id":"s-b","type":"wm-surface","props":{"surfaceName":"Beta","desktop":1}},
        {"id":"ov","type":"overlay"},
        {"id":"s-c","type":"wm-surface","props":{"title":"Gamma","desktop":-1}}])";
    // An active window is matched by surfaceName or by id plus its index among the surfaces alone:
    // s-c is child 4 but surface 2, hence "s-c-2". A name that matches nothing falls back to the
    // first surface. A "__wm_" key of the wrong type still hides its plain twin: "__wm_active":1
    // gives s-a, not Beta, and "__wm_strategy":3 skips the state's "single" and takes "virtual"
    // from the props. Desktop -1 counts as desktop 0. The plain note child shows only under no
    // strategy or "bento", and the overlay shows in every row.
    const std::vector<WmCase> cases = {
        {R"({"__wm_strategy":"single","__wm_active":"Beta"})",
         "{}",
         {{"s-b", false}, {"ov", true}}},
        {R"({"__wm_strategy":"single","__wm_active":"s-c-2"})",
         "{}",
         {{"s-c", false}, {"ov", true}}},
        {R"({"__wm_strategy":"single","active":"nobody"})", "{}", {{"s-a", false}, {"ov", true}}},
        {R"({"__wm_strategy":"single","__wm_active":1,"active":"Beta"})",
         "{}",
         {{"s-a", false}, {"ov", true}}},
        {R"({"__wm_strategy":3,"strategy":"single"})",
         R"({"strategy":"virtual"})",
         {{"s-a", false}, {"s-c", false}, {"ov", true}}},
        {R"({"strategy":"virtual","activeDesktop":1})", "{}", {{"s-b", false}, {"ov", true}}},
        {R"({"strategy":"virtual","__wm_desktop":"1","activeDesktop":1})",
         "{}",
         {{"s-a", false}, {"s-c", false}, {"ov", true}}},
        {R"({"strategy":"floating","__wm_minimized_s-a-0":true,"__wm_closed_s-c-2":true,
             "__wm_maximized_s-b-1":true})",
         "{}",
         {{"s-b", false}, {"ov", true}}},
        {"{}",
         "{}",
         {{"s-a", false}, {"note", false}, {"s-b", false}, {"ov", true}, {"s-c", false}}},
        {"{}",
         R"({"strategy":"bento"})",
         {{"s-a", false}, {"note", false}, {"s-b", false}, {"ov", true}, {"s-c", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + " " + c.props);
        auto store = make_store(one_page(R"({"id":"wm","type":"wm","props":)" + c.props +
                                         R"(,"children":)" + children + "}"));
        const auto* node = store.active_page_root();
        ASSERT_NE(node, nullptr);
        std::vector<std::pair<std::string, bool>> got;
        // The state comes from the row and not from the store, which is passed along with the node
        // so that props can be looked up.
        for (auto [child, overlay] : runtime::visible_wm_children(*node, object(c.state), store)) {
            got.emplace_back(child->id, overlay);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The strategy and a surface's desktop, set at run time, decide which windows count as showing.
TEST(WindowManager, VisibleChildrenFollowPropsSetAtRunTime) {
    auto store = make_store(one_page(R"({"id":"wm","type":"wm","props":{"strategy":"panels"},
        "children":[{"id":"s-a","type":"wm-surface"},{"id":"s-b","type":"wm-surface"}]})"));
    // Captures the store by reference and walks afresh on each call, so each check sees the
    // overrides made just before it.
    auto shown = [&] {
        std::vector<std::string> ids;
        for (auto [child, overlay] :
             runtime::visible_wm_children(*store.active_page_root(), {}, store))
            ids.push_back(child->id);
        return ids;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"s-a", "s-b"}));
    // With the state empty no window is named as active, so single falls back to the first
    // surface, s-a.
    store.node_states().override_prop("wm", "strategy", json(R"("single")"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"s-a"}));
    store.node_states().override_prop("wm", "strategy", json(R"("virtual")"));
    // The active desktop defaults to 0, so moving s-a to desktop 1 leaves only s-b, which has no
    // desktop prop and counts as being on 0.
    store.node_states().override_prop("s-a", "desktop", json("1"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"s-b"}));
}

TEST(WindowManager, SingleWithoutSurfacesShowsEveryChild) {
    auto store = make_store(one_page(
        R"({"id":"wm","type":"wm","props":{"strategy":"single"},"children":[{"id":"x"},{"id":"o","type":"overlay"}]})"));
    // There is no wm-surface to pick as the single window, so the strategy hides nothing: x stays
    // although it is a plain child, and o keeps its overlay flag.
    auto got = runtime::visible_wm_children(*store.active_page_root(), {}, store);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].second);
}

TEST(AppShell, PanesFollowTheCollapseFlags) {
    auto store = make_store(one_page(
        R"({"id":"shell","type":"app-shell","props":{"inspectorInitiallyMinimized":true},
        "children":[{"id":"side","props":{"variant":"app-shell-sidebar"}},
                    {"id":"main"},
                    {"id":"insp","props":{"variant":"app-shell-inspector"}},
                    {"id":"tabs","props":{"variant":"app-shell-mobile-tabs"}}]})"));
    const auto* shell = store.active_page_root();
    ASSERT_NE(shell, nullptr);
    // One row: the shell's state as JSON text, the window width, and the ids of the panes expected
    // in child order.
    struct PaneCase {
        std::string state;
        float window;  // px wide, 0 unknown
        std::vector<std::string> shown;
    };
    // Only a real boolean in the state settles a pane. "no" for the inspector is ignored and
    // inspectorInitiallyMinimized keeps it hidden; 1 for the sidebar is ignored and the width
    // decides. The sidebar starts collapsed below 720, so 719 hides it and 720 shows it, while
    // width 0 is treated as wide. The mobile tabs pane shows in no row.
    const PaneCase cases[] = {
        {"{}", 1280, {"side", "main"}},
        {"{}", 0, {"side", "main"}},
        {R"({"__inspector_collapsed":false})", 1280, {"side", "main", "insp"}},
        {R"({"__inspector_collapsed":"no","__sidebar_collapsed":true})", 1280, {"main"}},
        {R"({"__sidebar_collapsed":1,"__inspector_collapsed":false})", 1280, {"side", "main", "insp"}},
        // A narrow window starts with the sidebar on its rail; a boolean in the state decides.
        {"{}", 560, {"main"}},
        {"{}", 719, {"main"}},
        {"{}", 720, {"side", "main"}},
        {R"({"__sidebar_collapsed":false})", 560, {"side", "main"}},
        {R"({"__sidebar_collapsed":"false"})", 560, {"main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + " at " + std::to_string(c.window));
        std::vector<std::string> got;
        for (const auto* child :
             runtime::visible_app_shell_children(*shell, object(c.state), c.window, store)) {
            got.push_back(child->id);
        }
        EXPECT_EQ(got, c.shown);
        // The separate collapse query has to agree with the pane list: whenever side is missing
        // from the expected panes, it must report collapsed.
        EXPECT_EQ(runtime::app_shell_sidebar_collapsed(object(c.state), c.window),
                  std::ranges::find(c.shown, "side") == c.shown.end());
    }
}

// The shell draws every overlay child after its body row, whatever pane its variant names, so
// the walks for inputs, chat surfaces and voice fields keep them too.
TEST(AppShell, OverlayChildrenStayWhateverTheirVariant) {
    auto store = make_store(one_page(
        R"({"id":"shell","type":"app-shell","children":[
            {"id":"side","props":{"variant":"app-shell-sidebar"}},
            {"id":"o1","type":"overlay","props":{"variant":"app-shell-sidebar"}},
            {"id":"o2","type":"overlay","props":{"variant":"app-shell-mobile-tabs"}},
            {"id":"tabs","props":{"variant":"app-shell-mobile-tabs"}}]})"));
    const auto* shell = store.active_page_root();
    ASSERT_NE(shell, nullptr);
    std::vector<std::string> got;
    for (const auto* child :
         runtime::visible_app_shell_children(*shell, object(R"({"__sidebar_collapsed":true})"),
                                             1280, store)) {
        got.push_back(child->id);
    }
    // side and tabs carry the same two variants and are dropped, so it is the overlay type that
    // keeps o1 and o2.
    EXPECT_EQ(got, (std::vector<std::string>{"o1", "o2"}));
}

TEST(PortaledOverlays, StopAtTheFirstOverlayAndLeaveWmOverlaysToTheWm) {
    auto store = VopRuntimeStore(bundle_fixture("visibility"));
    std::vector<const VopJsonNode*> overlays;
    // Appends to the vector it is given. The ids are compared in the order found, so the expected
    // list also fixes the order of the walk.
    runtime::collect_portaled_overlays(store, *store.active_page_root(), overlays);
    std::vector<std::string> ids;
    for (const auto* o : overlays) ids.push_back(o->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"dialog", "closed", "shell-sheet"}));
}

// glow is the second child of a tabs view in which no tab was selected, yet it counts, so
// detection does not follow the selected tab. A node whose state says it is not visible does cut
// off its subtree: once glow and deep are off, the leaf-shadow under gone is not enough.
TEST(Ambient, SceneDetectionIgnoresContainersButHonoursPresets) {
    auto text = one_page(R"({"id":"r","children":[
        {"id":"tabs","type":"view","props":{"mode":"tabs"},"children":[{"id":"t0"},
            {"id":"glow","props":{"ambient":"aurora"},"children":[{"id":"deep","props":{"ambient":"caustics"}}]}]},
        {"id":"gone","state":{"visible":false},"children":[{"id":"g","props":{"ambient":"leaf-shadow"}}]}]})");
    auto store = make_store(text);
    EXPECT_TRUE(store.active_page_has_ambient_fx());
    // A preset of "off" silences only the node it is set on; deep, inside glow, keeps its own
    // effect until it is turned off too.
    store.gesture_views().set_ambient_preset("glow", "off");
    EXPECT_TRUE(store.active_page_has_ambient_fx()) << "its child still counts";
    store.gesture_views().set_ambient_preset("deep", "off");
    EXPECT_FALSE(store.active_page_has_ambient_fx());
}

TEST(Ambient, OverlayNodeTakesModeFromOverridesFirst) {
    auto text = one_page(R"({"id":"r","children":[
        {"id":"a","props":{"ambient":"rain","ambientMode":"inline"}},
        {"id":"b","props":{"ambient":"snow","ambientMode":"overlay","ambientOpacity":2,"ambientControls":true}},
        {"id":"c","props":{"ambient":"fog","ambientMode":"overlay","ambientOpacity":"0.5"}}]})");
    auto store = make_store(text);
    // a comes first but is inline, so b is taken, with its opacity of 2 passed on without
    // clamping.
    EXPECT_EQ(store.active_overlay_ambient_node(), (AmbientOverlay{"b", "snow", 2.0f, true}));
    store_tests::replace_props(store, "b", object(R"({"ambientMode":"inline"})"));
    // With b turned inline by the override, c is next. Its opacity is the string "0.5", not a
    // number, so the default 0.28 is used, and the controls flag defaults to false.
    EXPECT_EQ(store.active_overlay_ambient_node(), (AmbientOverlay{"c", "fog", 0.28f, false}));
    store_tests::replace_props(store, "a", object(R"({"ambientMode":"overlay"})"));
    // a precedes c in the tree, so it wins as soon as its mode is overlay.
    EXPECT_EQ(store.active_overlay_ambient_node()->node_id, "a");
    // Hiding the root hides every candidate below it, although a and c both still ask for overlay
    // mode.
    store_tests::replace_state(store, "r", object(R"({"visible":false})"));
    EXPECT_EQ(store.active_overlay_ambient_node(), std::nullopt);
}

TEST(TreeHelpers, ShowsHiddenAndTreePaths) {
    // Either place is enough: a showHidden of false on the node does not veto true inside
    // listOptions. The string "yes" does not count as true.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"id":"n","props":{"showHidden":true}})", true},
        {R"({"id":"n","props":{"showHidden":false,"listOptions":{"showHidden":true}}})", true},
        {R"({"id":"n","props":{"listOptions":{"showHidden":"yes"}}})", false},
        {R"({"id":"n"})", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto store = make_store(one_page(text));
        EXPECT_EQ(runtime::node_shows_hidden(*store.active_page_root(), store), expected);
    }
    auto root = *VopJsonNode::deserialize(R"({"children":[{},{},{"children":[{},{"id":"t"}]}]})");
    const auto& target = (*(*root.children)[2].children)[1];
    // The path starts from the prefix given for the root and adds one child index per level: child
    // 2 of the root, then child 1 of that, gives "0.2.1".
    EXPECT_EQ(runtime::find_node_tree_path(root, target, "0"), "0.2.1");
    auto copy = target;
    EXPECT_EQ(runtime::find_node_tree_path(root, copy, "0"), std::nullopt)
        << "identity, not equality";
}

// A prop the page sets at run time decides what the walks count as showing, as it decides what is
// drawn: the voice fields, the app shell's panes and a list's hidden files all follow it.
TEST(VisibleWalk, PropsSetAtRunTimeDecideWhatShows) {
    auto store = make_store(one_page(R"({"id":"r","children":[
        {"id":"shown","type":"input"},
        {"id":"box","props":{"style":{"display":"none"}},"children":[{"id":"boxed","type":"input"}]},
        {"id":"sheet","type":"overlay","props":{"open":false},"children":[{"id":"in-sheet","type":"input"}]},
        {"id":"list","type":"hox-list"}]})"));
    EXPECT_EQ(sorted(store.collect_visible_voice_field_ids()), (std::vector<std::string>{"shown"}));
    EXPECT_FALSE(runtime::node_shows_hidden(*store.find_node_by_id("list"), store));

    store.node_states().override_prop("shown", "style", json(R"({"display":"none"})"));
    // The override replaces the whole style value instead of merging into it, so an empty object
    // removes display none and boxed comes into view.
    store.node_states().override_prop("box", "style", json("{}"));
    store.node_states().override_prop("sheet", "open", json("true"));
    store.node_states().override_prop("list", "showHidden", json("true"));
    EXPECT_EQ(sorted(store.collect_visible_voice_field_ids()),
              (std::vector<std::string>{"boxed", "in-sheet"}));
    EXPECT_TRUE(runtime::node_shows_hidden(*store.find_node_by_id("list"), store));
}

TEST(AppShell, PanesFollowPropsSetAtRunTime) {
    auto store = make_store(one_page(
        R"({"id":"shell","type":"app-shell","props":{"inspectorInitiallyMinimized":true},
        "children":[{"id":"side","props":{"variant":"app-shell-sidebar"}},
                    {"id":"main"},
                    {"id":"insp","props":{"variant":"app-shell-inspector"}}]})"));
    const auto& shell = *store.active_page_root();
    auto shown = [&] {
        std::vector<std::string> got;
        for (const auto* child : runtime::visible_app_shell_children(shell, {}, 1280, store))
            got.push_back(child->id);
        return got;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"side", "main"}));
    store.node_states().override_prop("shell", "inspectorInitiallyMinimized", json("false"));
    // Both overrides act at once: insp appears because it no longer starts minimized, and main
    // drops out because its new variant makes it the mobile tabs pane.
    store.node_states().override_prop("main", "variant", json(R"("app-shell-mobile-tabs")"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"side", "insp"}));
}

}  // namespace
