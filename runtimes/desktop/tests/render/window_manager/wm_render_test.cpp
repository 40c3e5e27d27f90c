// The window manager's strategy choice and its panels and single strategies, and the surface frame.

#include <functional>

#include "render/window_manager/wm.hpp"
#include "runtime/wm_surface.hpp"
#include "wm_fixture.hpp"

namespace wm_tests {
namespace {

using render_tests::find_element;
using render_tests::find_text;

// The search covers the element itself and everything below it, so a marker is found however deep
// a strategy nests it.
bool has_id(const ui::Element& e, std::string_view id) {
    return find_element(e, [&](const ui::Element& x) { return x.id == id; }) != nullptr;
}

// The ids of "chip" leaves drawn, in tree order.
void chips(const ui::Element& e, std::vector<std::string>& out) {
    // A chip is recognised by its text being the same as its own id, as with "in-a". Tabs and
    // title bars carry ids such as "wm-single-m-a-0" that differ from their text, so they stay out
    // of the list.
    if (e.has_text() && e.id == e.text() && !e.id.empty()) out.push_back(e.id);
    for (const auto& c : e.children) chips(c, out);
}
std::vector<std::string> chips(const ui::Element& e) {
    std::vector<std::string> out;
    chips(e, out);
    return out;
}

// The third surface has no id, so its key is built from the title "Log".
constexpr const char* kThree = R"([
  {"id":"a","type":"wm-surface","children":[{"id":"in-a","type":"chip"}]},
  {"id":"b","type":"wm-surface","children":[{"id":"in-b","type":"chip"}]},
  {"type":"wm-surface","props":{"title":"Log"},"children":[{"id":"in-log","type":"chip"}]},
  {"id":"ov","type":"overlay","props":{"open":true},"children":[{"id":"in-ov","type":"chip"}]}])";

// The arguments are pasted in as JSON text, so each must be valid JSON by itself. The node id is
// fixed to "m", which is the "m" in expected element ids such as "wm-single-m-a-0".
std::string wm(std::string_view state, std::string_view props = "{}",
               std::string_view children = kThree) {
    return R"({"id":"m","type":"wm","state":)" + std::string(state) + R"(,"props":)" +
           std::string(props) + R"(,"children":)" + std::string(children) + "}";
}

// Each row draws one wm and looks for an element that marks the strategy chosen. The first row
// holds three candidates: the internal key is a number, so the plain state key "single" is passed
// over as well and the prop's "bento" wins. A spelling that matches no strategy, such as
// "Floating", falls back to panels.
TEST_F(WmTest, StrategyChoiceDrawsTheNamedLayout) {
    struct Row {
        const char* name;
        const char* state;
        const char* props;
        const char* marker;  // an element id only that strategy draws
    };
    const Row rows[] = {
        {"a number skips the plain key, the prop wins",
         R"({"__wm_strategy":5,"strategy":"single"})", R"({"strategy":"bento"})",
         "wm-bento-scroller-m"},
        {"the plain key alone", R"({"strategy":"single"})", "{}", "wm-single-m-a-0"},
        {"floating", R"({"__wm_strategy":"floating"})", "{}", "wm-title-m-a-0"},
        {"virtual", R"({"__wm_strategy":"virtual"})", "{}", "wm-desk-m-0"},
        {"capitalised draws panels", R"({"__wm_strategy":"Floating"})", "{}", "in-log"},
        {"no strategy draws panels", "{}", "{}", "in-log"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = draw(wm(row.state, row.props));
        EXPECT_TRUE(has_id(e, row.marker));
        // "in-log" is the id of a child and not of something the strategy builds, so panels need
        // more proof: no floating title bar, and the chips of all three surfaces in tree order.
        if (std::string_view(row.marker) == "in-log") {
            EXPECT_FALSE(has_id(e, "wm-title-m-a-0"));
            EXPECT_EQ(chips(e), (std::vector<std::string>{"in-a", "in-b", "in-log"}));
        }
    }
    // Floating over a node without surfaces: panels, its views placed by their panel.
    auto e = draw(wm(R"({"__wm_strategy":"floating"})", "{}",
                     R"([{"id":"x","type":"chip","props":{"panel":"sidebar"}}])"));
    EXPECT_EQ(chips(e), std::vector<std::string>{"x"});
    EXPECT_FALSE(has_id(e, "wm-strat-m-floating"));
}

TEST_F(WmTest, KeysAndDesktopFollowTheSharedRules) {
    auto node = render_tests::node(wm("{}"));
    auto children = renderer::classify_wm_children(node);
    ASSERT_EQ(children.surfaces.size(), 3u);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 3; ++i)
        keys.push_back(renderer::wm_surface_key(runtime::PropReader(*children.surfaces[i]), i));
    // The key is the surface's id, or its title when it has no id, then a hyphen and its position
    // among the surfaces: the title "Log" at index 2 gives "Log-2".
    EXPECT_EQ(keys, (std::vector<std::string>{"a-0", "b-1", "Log-2"}));
    // 1.0 is a JSON float and does not count as a desktop number, yet its presence keeps
    // activeDesktop from being read, so the result is 0 and not 1. Without the internal key,
    // activeDesktop is used.
    EXPECT_EQ(renderer::wm_current_desktop(render_tests::json(R"({"__wm_desktop":1.0,
        "activeDesktop":1})")
                                               .as_object()),
              0u);
    EXPECT_EQ(
        renderer::wm_current_desktop(render_tests::json(R"({"activeDesktop":2})").as_object()), 2u);
    // Stripping goes by the prefix "__wm_": the bare prefix is removed too, while "__w" is shorter
    // and stays.
    auto scope = render_tests::json(R"({"__wm_x":1,"__wm_":2,"keep":3,"__w":4})").as_object();
    EXPECT_EQ(core::JsonValue(renderer::strip_wm_internal_state(scope)).to_string(),
              R"({"keep":3,"__w":4})");
}

// What the renderer draws of a wm's children is what the store's visibility walk lists.
TEST_F(WmTest, DrawsExactlyTheChildrenTheStoreCountsVisible) {
    // Surface a names no desktop while b and Log sit on desktop 1, so the states below change
    // which children are visible. The third surface is named by surfaceName here, not by title.
    constexpr const char* kDesks = R"([
      {"id":"a","type":"wm-surface","children":[{"id":"in-a","type":"chip"}]},
      {"id":"b","type":"wm-surface","props":{"desktop":1},"children":[{"id":"in-b","type":"chip"}]},
      {"type":"wm-surface","props":{"surfaceName":"Log","desktop":1},
       "children":[{"id":"in-log","type":"chip"}]},
      {"id":"ov","type":"overlay","props":{"open":true},"children":[{"id":"in-ov","type":"chip"}]},
      {"id":"loose","type":"chip"}])";
    const char* states[] = {
        "{}",
        R"({"__wm_strategy":"single","__wm_active":"Log"})",
        R"({"__wm_strategy":"single","__wm_active":7,"active":"b-1"})",
        R"({"__wm_strategy":"floating","__wm_minimized_b-1":true})",
        R"({"__wm_strategy":"virtual","__wm_desktop":1,"__wm_closed_Log-2":true})",
        R"({"__wm_strategy":"virtual","activeDesktop":1})",
        R"({"__wm_strategy":"virtual","__wm_desktop":1.0,"activeDesktop":1})",
        R"({"__wm_strategy":"bento"})",
    };
    for (const char* state : states) {
        SCOPED_TRACE(state);
        auto node = render_tests::node(wm(state, "{}", kDesks));
        std::vector<std::string> listed;
        for (auto [child, overlay] :
             runtime::visible_wm_children(node, render_tests::json(state).as_object(),
                                          *w.store)) {
            std::vector<std::string> inner;
            // The loose chip has no children, so its own id is listed; surfaces and overlays are
            // listed by the chips inside them. The children field is read unchecked, so a new
            // child in kDesks needs children or a branch here.
            if (child->type == "chip")
                inner.push_back(child->id);
            else
                for (const auto& c : *child->children) inner.push_back(c.id);
            listed.insert(listed.end(), inner.begin(), inner.end());
        }
        auto drawn = chips(draw(wm(state, "{}", kDesks)));
        // Overlay nodes draw nothing in place (their windows and the page frame show them).
        std::erase(listed, "in-ov");
        // Both sides are sorted because the test compares what is visible, not the order; a chip
        // drawn twice would still show up as a difference.
        std::sort(listed.begin(), listed.end());
        std::sort(drawn.begin(), drawn.end());
        // Bento cards are wm surfaces only: the loose chip and the overlay are not cards.
        if (std::string_view(state).find("bento") != std::string_view::npos)
            std::erase(listed, "loose");
        EXPECT_EQ(drawn, listed);
    }
}

// The result refers into root, so the caller must keep that element alive while using it. When no
// column matches, root itself is returned.
const ui::Element& pane_with(const ui::Element& root, std::string_view chip_id) {
    // The innermost flex column holding the chip.
    const ui::Element* best = nullptr;
    // Children are walked before the element itself is tested, and the first match is kept, so
    // best ends as the deepest fitting column around the chip.
    std::function<bool(const ui::Element&)> walk = [&](const ui::Element& e) {
        bool inside = e.id == chip_id;
        for (const auto& c : e.children) inside = walk(c) || inside;
        // A pane is told from the columns that wrap it by having no id and a positive width other
        // than 100%.
        if (inside && !best && e.style.direction == ui::FlexDirection::Column &&
            e.style.width.value > 0 && e.id.empty() && e.style.width != ui::Length::pct(100))
            best = &e;
        return inside;
    };
    walk(root);
    return best ? *best : root;
}

TEST_F(WmTest, PanelWidthsComeFromTheFirstUsableEntryClamped) {
    struct Row {
        const char* name;
        const char* panels;
        const char* chip;
        float width;
    };
    // A size counts when it is text: 500 as a number is passed over, and the next sidebar entry,
    // 90px, is used and raised to 160. "20rem" gives 320, so one rem is 16px. An entry for the
    // sidebar leaves the inspector at its own default of 300.
    const Row rows[] = {
        {"0 is raised to 160", R"([{"position":"sidebar","defaultSize":"0"}])", "s", 160},
        {"a number is skipped for a later 90px", R"([{"position":"sidebar","defaultSize":500},
          {"position":"sidebar","defaultSize":"90px"}])",
         "s", 160},
        {"rem", R"([{"position":"sidebar","defaultSize":"20rem"}])", "s", 320},
        {"no entry keeps 220", "[]", "s", 220},
        {"1000px inspector is 420", R"([{"position":"inspector","defaultSize":"1000px"}])", "i",
         420},
        {"inspector default 300", R"([{"position":"sidebar","defaultSize":"200px"}])", "i", 300},
    };
    const char* children = R"([{"id":"s","type":"chip","props":{"panel":"sidebar"}},
        {"id":"i","type":"chip","props":{"panel":"inspector"}},{"id":"p","type":"chip"}])";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = draw(wm("{}", std::string(R"({"panels":)") + row.panels + "}", children));
        EXPECT_EQ(pane_with(e, row.chip).style.width, ui::Length::px(row.width));
    }
}

// The regions have a fixed order: the header is the second child here but is drawn first. Region
// names are case-sensitive, so "Sidebar" lands in the primary pane, and the overlay's panel prop
// opens no sidebar. Each statusbar child gets a bar of its own.
TEST_F(WmTest, PanelsPlaceChildrenByRegion) {
    auto e = draw(wm("{}", "{}", R"([
        {"id":"st1","type":"chip","props":{"panel":"statusbar"}},
        {"id":"h","type":"chip","props":{"panel":"header"}},
        {"id":"cap","type":"chip","props":{"panel":"Sidebar"}},
        {"id":"ov","type":"overlay","props":{"open":true,"panel":"sidebar"},
         "children":[{"id":"in-ov","type":"chip"}]},
        {"id":"st2","type":"chip","props":{"panel":"statusbar"}}])"));
    // Header, the main row (primary only), two status bars, then the overlay.
    ASSERT_EQ(e.children.size(), 5u);
    EXPECT_EQ(e.children[0].id, "h");
    const auto& main = e.children[1];
    ASSERT_EQ(main.children.size(), 1u);  // no sidebar, no inspector
    EXPECT_EQ(chips(main), std::vector<std::string>{"cap"});
    EXPECT_EQ(chips(e.children[2]), std::vector<std::string>{"st1"});
    EXPECT_EQ(chips(e.children[3]), std::vector<std::string>{"st2"});
    EXPECT_EQ(e.children[2].style.background, ui::Color::rgb(theme.surface_muted));
    EXPECT_TRUE(render_tests::is_empty_element(e.children[4]));  // the overlay, drawn elsewhere
}

// A replacement chip renderer reports through its element id whether the scope that reached it
// still holds __wm_desktop. Panels pass that key on to their children; single removes it, so the
// desktop of an enclosing wm does not reach the views inside the surface.
TEST_F(WmTest, PanelsKeepTheWmKeysSingleStripsThem) {
    renderer::register_node_renderer(
        "chip", [](const VopJsonNode& node, runtime::PageView, VopTheme,
                   const core::JsonObject& scope, const core::JsonObject&, const renderer::UiCx&) {
            return ui::text(node.id).with_id(scope.contains("__wm_desktop") ? "seen" : "unseen");
        });
    core::JsonObject outer = render_tests::json(R"({"__wm_desktop":2})").as_object();
    auto panels = draw(wm("{}", "{}", R"([{"id":"c","type":"chip"}])"), outer);
    EXPECT_TRUE(has_id(panels, "seen"));
    auto single =
        draw(wm(R"({"strategy":"single"})", "{}",
                R"([{"id":"s","type":"wm-surface","children":[{"id":"c","type":"chip"}]}])"),
             outer);
    EXPECT_TRUE(has_id(single, "unseen"));
}

// With no active value the first surface is shown, and its tab differs from the others by weight
// 600 against 400.
TEST_F(WmTest, SingleShowsTheActiveSurfaceUnderTabs) {
    auto s = show(wm(R"({"strategy":"single"})"));
    EXPECT_EQ(chips(s->root()), (std::vector<std::string>{"in-a"}));
    auto tab = ui::find(s->root(), "wm-single-m-a-0");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->style->text.weight, 600);
    EXPECT_EQ(tab->style->background, ui::Color::rgb(theme.surface));
    EXPECT_EQ(ui::find(s->root(), "wm-single-m-b-1")->style->text.weight, 400);
    EXPECT_TRUE(find_text(s->root(), "Log"));

    // The click writes the surface's key, index included, into the internal state key of node "m";
    // the value is recorded as JSON, hence the inner quotes.
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-single-m-Log-2"));
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_active", "\"Log-2\"")}));

    // Matched by display name; the click still writes the key.
    auto by_name = draw(wm(R"({"strategy":"single","__wm_active":"Log"})"));
    EXPECT_EQ(chips(by_name), (std::vector<std::string>{"in-log"}));
    // A number is not an active value, and `active` is then not read.
    EXPECT_EQ(chips(draw(wm(R"({"strategy":"single","__wm_active":3,"active":"b-1"})")))[0],
              "in-a");
}

// Hiding the strip removes the tabs but not the surface: in-a is still drawn. The string "true" is
// not the JSON true and leaves the strip in place.
TEST_F(WmTest, HideTabStripOnlyForTheJsonTrue) {
    auto hidden = draw(wm(R"({"strategy":"single"})", R"({"hideTabStrip":true})"));
    EXPECT_FALSE(has_id(hidden, "wm-single-m-a-0"));
    EXPECT_EQ(chips(hidden), (std::vector<std::string>{"in-a"}));
    EXPECT_TRUE(has_id(draw(wm(R"({"strategy":"single"})", R"({"hideTabStrip":"true"})")),
                       "wm-single-m-a-0"));
    // A wm without id: "wm-single-" then a hyphen and the key.
    held = render_tests::node(R"({"type":"wm","state":{"strategy":"single"},
        "children":[{"id":"x","type":"wm-surface"}]})");
    auto e = renderer::render_vop_node(held, *w.store, theme, {}, w.cx());
    EXPECT_TRUE(has_id(e, "wm-single--x-0"));
}

// A title bar needs a title that is not empty, no bleed set to the JSON true, and a panel other
// than header or statusbar. Those two panels also give the frame a grow factor of 0 instead of 1.
TEST_F(WmTest, SurfaceFrameTitleBarRules) {
    struct Row {
        const char* name;
        const char* props;
        bool title_bar;
        bool grows;
    };
    const Row rows[] = {
        {"no props", "{}", false, true},
        {"empty title", R"({"title":""})", false, true},
        {"bleed", R"({"title":"T","bleed":true})", false, true},
        {"bleed as a string", R"({"title":"T","bleed":"true"})", true, true},
        {"header", R"({"title":"T","panel":"header"})", false, false},
        {"statusbar", R"({"title":"T","panel":"statusbar"})", false, false},
        {"sidebar", R"({"title":"T","panel":"sidebar"})", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = draw(std::string(R"({"id":"s","type":"wm-surface","props":)") + row.props +
                      R"(,"children":[{"id":"c","type":"chip"}]})");
        EXPECT_EQ(e.style.grow, row.grows ? 1.f : 0.f);
        EXPECT_EQ(e.children.size(), row.title_bar ? 2u : 1u);
        if (row.title_bar) {
            EXPECT_EQ(deep_text(e.children[0]), "T");
            EXPECT_EQ(e.children[0].style.text.weight, 600);
        }
    }
}

}  // namespace
}  // namespace wm_tests
