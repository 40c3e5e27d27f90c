/*
 * Checks how a "view" node written as JSON becomes a ui::Element: its style, children, id, click
 * handling, and the theme and context it hands to its children. Tests go through one fixture,
 * whose render() builds the element from a store, a theme and two JSON objects, and whose draw()
 * also lays it out when bounds matter. Probe nodes of type "chip" write what they were given into
 * the shared seen() record, which tests read after rendering. Renderers have to be registered
 * before the first render, so the fixture does that in SetUp. Side effects are read from the calls
 * recorded on the world's host and from the surface's clipboard callback.
 */
#include <gtest/gtest.h>

#include <map>

#include "render/renderer/action.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "render/renderer/view.hpp"
#include "render/renderer/view_hooks.hpp"
#include "render_fixture.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "support/json_text.hpp"
#include "ui/focus.hpp"
#include "render/widgets/view_widgets_fixture.hpp"

namespace {

using render_tests::node;
using render_tests::StoreWorld;

// What each "chip" probe saw when drawn: the theme and the context map. One record for these tests
// and the widget tests: a second one of the same name here would hide theirs wherever the two files
// share a unity batch.
using widget_tests::seen;

// Binds "view" to the real renderer and "chip" and "text" to small probes 20 px high, so that what
// the tests measure comes from the view and not from its children. Node types beyond these three,
// such as "action", have to be registered by the test that uses them.
void register_view_renderers() {
    // The record is shared between tests, so it is emptied here; otherwise an entry left by an
    // earlier test with the same node id could satisfy a lookup.
    seen().clear();
    renderer::register_node_renderer("view", renderer::render_view);
    renderer::register_node_renderer(
        "chip", [](const VopJsonNode& node, runtime::PageView, VopTheme theme,
                   const core::JsonObject&, const core::JsonObject& ctx, const renderer::UiCx&) {
            // Entries are keyed by node id alone, so drawing a second chip with the same id
            // replaces the first. A test that renders several trees needs distinct chip ids or has
            // to read the entry before the next render.
            seen()[node.id] = {theme, ctx};
            return ui::text(node.id).with_id(node.id).h(20);
        });
    renderer::register_node_renderer(
        "text", [](const VopJsonNode& node, runtime::PageView, VopTheme, const core::JsonObject&,
                   const core::JsonObject&, const renderer::UiCx&) {
            // A node without a readable "text" prop draws as an empty string instead of failing.
            return ui::text(runtime::PropReader(node).raw_text("text").value_or(""))
                .with_id(node.id)
                .h(20);
        });
}

// The app behind the store. "blue" is the store's palette, which SubtreeTheme tells apart from a
// palette set on a node. "home" is the default page, and the root of "desk" has type "wm", which
// ContentSlotSizing needs for its second half.
constexpr const char* kViewApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue",
               "pages": {"home": {"tree": "home.json"}, "desk": {"tree": "desk.json"}}},
  "pages": {
    "home": {"id": "home-root", "type": "view"},
    "desk": {"id": "desk-root", "type": "wm"}
  }
})";

class View : public ::testing::Test {
protected:
    // gtest runs this after the members below are constructed, and no test renders a node before
    // it.
    void SetUp() override { register_view_renderers(); }
    StoreWorld w{kViewApp};
    // The theme handed to the root node: no axes chosen, light. It is separate from the store's
    // dark flag, so a test can change either one alone. Tests that change it do so before the
    // render call that should see it.
    VopTheme theme = VopTheme::from_axes_with_tone({}, {}, {}, false);

    // The helper takes ctx before scope, while the renderer takes scope before ctx. Both have the
    // same type, so swapping them still compiles; a test that needs only scope passes {} for ctx.
    ui::Element render(std::string_view json, const core::JsonObject& ctx = {},
                       const core::JsonObject& scope = {}) {
        return renderer::render_vop_node_with_ctx(node(json), *w.store, theme, scope, ctx, w.cx());
    }
    // The tree laid out at 1280 × 800.
    std::unique_ptr<ui::Surface> draw(std::string_view json, const core::JsonObject& ctx = {},
                                      const core::JsonObject& scope = {}) {
        return render_tests::lay_out(render(json, ctx, scope));
    }
};

using test_support::obj;

using ui::rgb;

// ---- dispatch order and subtree theme ----

TEST_F(View, DispatchOrderEarlySteps) {
    // Tabs mode wins over every variant: the stand-in column, without the console box.
    auto tabs = render(R"({"id":"t","type":"view","props":{"mode":"tabs","variant":"console-body"},
        "children":[{"id":"a","type":"chip"},{"id":"b","type":"chip"}]})");
    // The console box would have given a left padding of 32 px, as the next case shows, so 0
    // proves that the box was skipped.
    EXPECT_EQ(tabs.style.padding.left, ui::Length::px(0));
    EXPECT_EQ(tabs.children.size(), 2u);

    // The console box under the node's own style entries.
    auto body = render(
        R"({"id":"c","type":"view","props":{"variant":"console-body","style":{"gap":"8px"}}})");
    // The node names only a gap, and that 8 px holds. The paddings and widths asserted next can
    // only come from the console box, so the two sources are merged entry by entry.
    EXPECT_EQ(body.style.row_gap, ui::Length::px(8));
    EXPECT_EQ(body.style.padding.top, ui::Length::px(28));
    EXPECT_EQ(body.style.padding.left, ui::Length::px(32));
    EXPECT_EQ(body.style.max_width, ui::Length::px(1200));
    EXPECT_EQ(body.style.width, ui::Length::pct(100));

    // A node that carries the marker (whatever its value) is not merged.
    auto marked = render(
        R"({"id":"c","type":"view","props":{"variant":"console-body","__variant_box_style":false}})");
    EXPECT_EQ(marked.style.padding.top, ui::Length::px(0));
    EXPECT_EQ(marked.style.max_width, ui::Length::automatic());

    // display: contents with one child is the child itself, drawn with the subtree theme.
    auto one =
        render(R"({"id":"d","type":"view","props":{"palette":"rose","style":{"display":"contents"}},
        "children":[{"id":"only","type":"chip"}]})");
    // The wrapper leaves no element of its own: the returned id is the chip's. Its palette still
    // reaches the chip, so the subtree theme has to be worked out before the wrapper is dropped.
    EXPECT_EQ(one.id, "only");
    EXPECT_EQ(seen()["only"].theme.accent,
              VopTheme::from_axes_with_tone({}, "rose", {}, w.store->page_chrome().dark()).accent);
    auto two = render(R"({"id":"d","type":"view","props":{"style":{"display":"contents"}},
        "children":[{"id":"x","type":"chip"},{"id":"y","type":"chip"}]})");
    // With two children there is no single element to return in its place, so the view stays,
    // under its usual "view-" id.
    EXPECT_EQ(two.id, "view-d");
    EXPECT_EQ(two.children.size(), 2u);

    // This variant draws nothing at all, even though the node has a child.
    EXPECT_TRUE(render_tests::is_empty_element(
        render(R"({"id":"m","type":"view","props":{"variant":"app-shell-mobile-tabs"},
            "children":[{"id":"x","type":"chip"}]})")));
}

TEST_F(View, OneLevelContextKeysStopAtTheView) {
    // Four keys that describe only the immediate parent, next to two that belong to the whole
    // subtree. "__layout_row_child" names the view under test itself.
    auto ctx = obj(R"({"__parent_is_row":true,"__layout_row_child":"v","__auth_icon_row":true,
                       "__linkwell_variant":"linkwell-loading","entry":{"id":"e1"},"keep":1})");
    render(R"({"id":"v","type":"view","children":[{"id":"in","type":"chip"}]})", ctx);
    // The context as the chip received it, one level below the view that was given all six keys.
    const auto& got = seen()["in"].ctx;
    for (auto key :
         {"__parent_is_row", "__layout_row_child", "__auth_icon_row", "__linkwell_variant"})
        EXPECT_FALSE(got.contains(key)) << key;
    EXPECT_TRUE(got.contains("entry"));
    EXPECT_TRUE(got.contains("keep"));
}

// Both renders read grow 2 from "2 1 auto". Only a JSON boolean true also sets the basis and the
// minimum width to 0; the string "true" leaves both automatic, so a producer of this key has to
// store a real bool.
TEST_F(View, ParentIsRowCountsOnlyAsABool) {
    const char* json = R"({"id":"v","type":"view","props":{"style":{"flex":"2 1 auto"}}})";
    auto as_bool = render(json, obj(R"({"__parent_is_row":true})"));
    EXPECT_EQ(as_bool.style.grow, 2);
    EXPECT_EQ(as_bool.style.basis, ui::Length::px(0));
    EXPECT_EQ(as_bool.style.min_width, ui::Length::px(0));
    auto as_text = render(json, obj(R"({"__parent_is_row":"true"})"));
    EXPECT_EQ(as_text.style.grow, 2);
    EXPECT_EQ(as_text.style.basis, ui::Length::automatic());
    EXPECT_EQ(as_text.style.min_width, ui::Length::automatic());
}

// A node that sets a single axis gets a mixed theme: neither the parent's theme with one field
// changed nor a full rebuild. The tree has one child with only a tone, one with only a font pair,
// and a plain chip that shows the parent's theme unchanged.
TEST_F(View, SubtreeTheme) {
    // The parent overrides the palette; the child sets only a tone.
    render(R"({"id":"p","type":"view","props":{"palette":"rose"},"children":[
        {"id":"c","type":"view","props":{"tone":"bold"},"children":[{"id":"probe","type":"chip"}]},
        {"id":"f","type":"view","props":{"fontPair":"editorial-serif"},"children":[{"id":"font-probe","type":"chip"}]},
        {"id":"plain","type":"chip"}]})");
    const VopTheme parent = seen()["plain"].theme;
    const VopTheme tone_only = seen()["probe"].theme;
    // Built with the store's "blue" and not the parent's "rose", since this is where the tone-only
    // child takes its non-inherited fields from.
    const VopTheme store_bold =
        VopTheme::from_axes_with_tone("bold", "blue", {}, w.store->page_chrome().dark());
    // Pointers to members let one loop compare the same field on both sides. These nine colours
    // have to come from the rose parent even though the child's new tone had a theme built for it.
    for (auto field : {&VopTheme::bg, &VopTheme::surface, &VopTheme::surface_muted,
                       &VopTheme::border, &VopTheme::text, &VopTheme::text_muted, &VopTheme::accent,
                       &VopTheme::accent_bg, &VopTheme::on_accent})
        EXPECT_EQ(tone_only.*field, parent.*field);
    // Panel background and intents follow the store's palette; radii and fonts the new tone.
    EXPECT_EQ(tone_only.surface_raised, store_bold.surface_raised);
    EXPECT_EQ(tone_only.danger, store_bold.danger);
    EXPECT_EQ(tone_only.radius_md, store_bold.radius_md);
    EXPECT_TRUE(tone_only.bold);

    const VopTheme font_only = seen()["font-probe"].theme;
    // Only the two fonts are taken from this theme. Accent and radius stay the parent's, so a font
    // pair must not bring the store's blue back into a rose subtree.
    const VopTheme pair =
        VopTheme::from_axes_with_tone({}, "blue", "editorial-serif", w.store->page_chrome().dark());
    EXPECT_EQ(font_only.accent, parent.accent);
    EXPECT_EQ(font_only.radius_lg, parent.radius_lg);
    EXPECT_EQ(font_only.font_heading, pair.font_heading);
    EXPECT_EQ(font_only.font_body, pair.font_body);
}

// The header is dropped when its child's label equals the title in the context. The label is
// written as "${state.t}", so the comparison has to use the expanded text: "Colour" against
// "Colour" gives an empty element, while "Size" is drawn.
TEST_F(View, PropGroupHeaderSuppression) {
    // This is a printf format as well as JSON: %s takes the state value, and a literal percent
    // sign added here would have to be doubled.
    const char* json = R"({"id":"h","type":"view","props":{"variant":"app-shell-prop-group-header"},
        "state":{"t":"%s"},"children":[{"id":"l","type":"chip","props":{"label":"${state.t}"}}]})";
    auto ctx = obj(R"({"__suppress_dup_prop_title":"Colour"})");
    // snprintf cuts off what does not fit, and cut JSON would no longer parse, so the buffer has
    // to hold the whole node plus the title.
    char buf[512];
    std::snprintf(buf, sizeof buf, json, "Colour");
    EXPECT_TRUE(render_tests::is_empty_element(render(buf, ctx)));
    std::snprintf(buf, sizeof buf, json, "Size");
    EXPECT_TRUE(ui::find(render(buf, ctx), "l"));
    // A label that expands to nothing is never a duplicate, even of an empty title.
    std::snprintf(buf, sizeof buf, json, "");
    EXPECT_TRUE(ui::find(render(buf, obj(R"({"__suppress_dup_prop_title":""})")), "l"));
}

TEST_F(View, ContentSlotSizing) {
    // The slot lies two levels below "frame", so the sizing asserted on "frame" shows that the
    // search for a slot goes past the direct children.
    const char* json = R"({"id":"frame","type":"view","children":[
        {"id":"inner","type":"view","children":[{"id":"slot","type":"view","$ref":"content"}]}]})";
    // Where the wrapper is drawn, the slot's holder frames the page.
    core::JsonObject wrapper;
    // The permission travels in the context, so the same JSON can be rendered with and without it.
    wrapper.insert_or_assign("__allow_content_slot", core::JsonValue(true));
    auto plain = render(json, wrapper);
    // On an ordinary page the frame fills the space and may grow past it: 100% is a minimum height
    // and overflow stays visible.
    EXPECT_EQ(plain.style.grow, 1);
    EXPECT_EQ(plain.style.min_height, ui::Length::pct(100));
    EXPECT_EQ(plain.style.overflow_y, ui::Overflow::Visible);
    // Anywhere else the slot draws nothing and its holder is an ordinary view.
    auto stray = render(json);
    EXPECT_EQ(stray.style.grow, 0);
    EXPECT_EQ(stray.style.min_height, ui::Style{}.min_height);
    ASSERT_TRUE(w.store->navigate_to_page("desk"));  // a page whose root is a window manager
    // The window manager page alone changes nothing. Without the context flag the frame still does
    // not clip, so both conditions are needed for the sizing below.
    EXPECT_EQ(render(json).style.overflow_y, ui::Overflow::Visible);
    auto shell = render(json, wrapper);
    // Here 100% is the exact height, the minimum falls to 0 and both axes clip, so the frame
    // cannot grow with its content as it does on the "home" page.
    EXPECT_EQ(shell.style.height, ui::Length::pct(100));
    EXPECT_EQ(shell.style.min_height, ui::Length::px(0));
    EXPECT_EQ(shell.style.overflow_y, ui::Overflow::Hidden);
    EXPECT_EQ(shell.style.overflow_x, ui::Overflow::Hidden);
}

// ---- layout facts and style props ----

struct StyleRow {
    // Printed with a failure through SCOPED_TRACE, since every row runs through the same loop.
    const char* name;
    const char* json;
    // A std::function and not a plain function pointer, because the "mode card" row captures the
    // fixture to read its theme.
    std::function<void(const ui::Style&)> check;
};

TEST_F(View, LayoutAndStyleProps) {
    // Each row renders one node and checks the style of the returned element, so rows do not
    // depend on each other. Some rows turn on whether a present but unusable value counts: an
    // unreadable gap "wide" falls back to the token's 14 px, while a background of 5 draws nothing
    // yet still keeps backgroundColor from being used.
    const StyleRow rows[] = {
        {"column by default", R"({"id":"v","type":"view"})",
         [](const ui::Style& s) {
             // A view with no props at all: the base that the rows below depart from.
             EXPECT_EQ(s.direction, ui::FlexDirection::Column);
             EXPECT_EQ(s.row_gap, ui::Length::px(8));
             EXPECT_EQ(s.align_items, ui::Align::Stretch);
         }},
        {"reversed row is no row",
         R"({"id":"v","type":"view","props":{"style":{"flexDirection":"row-reverse"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.direction, ui::FlexDirection::Column); }},
        {"row centres whatever crossAlign says",
         R"({"id":"v","type":"view","props":{"layout":{"direction":"row","crossAlign":"start"}}})",
         [](const ui::Style& s) {
             // Unlike a column, a row ignores crossAlign, so "start" still ends up centred.
             EXPECT_EQ(s.direction, ui::FlexDirection::Row);
             EXPECT_EQ(s.align_items, ui::Align::Center);
         }},
        {"column takes crossAlign end",
         R"({"id":"v","type":"view","props":{"layout":{"crossAlign":"end"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.align_items, ui::Align::End); }},
        {"layout gap token", R"({"id":"v","type":"view","props":{"layout":{"gap":"md"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.column_gap, ui::Length::px(14)); }},
        {"style gap beats the token",
         R"({"id":"v","type":"view","props":{"layout":{"gap":"md"},"style":{"gap":"12px"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.column_gap, ui::Length::px(12)); }},
        {"unreadable style gap falls back",
         R"({"id":"v","type":"view","props":{"layout":{"gap":"md"},"style":{"gap":"wide"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.column_gap, ui::Length::px(14)); }},
        {"layout.wrap false keeps the variant's wrap",
         R"({"id":"v","type":"view","props":{"variant":"auth-icon-row","layout":{"wrap":false},"style":{"gap":"4px"}}})",
         [](const ui::Style& s) {
             // A false value does not clear what the variant set; the wrap here comes from
             // "auth-icon-row".
             EXPECT_EQ(s.wrap, ui::FlexWrap::Wrap);
             EXPECT_EQ(s.align_items,
                       ui::Align::Center);  // the preset centres after the layout step
             EXPECT_EQ(s.column_gap, ui::Length::px(4));
         }},
        {"two paddings", R"({"id":"v","type":"view","props":{"style":{"padding":"8px 12px"}}})",
         [](const ui::Style& s) {
             // Two values follow the CSS shorthand: the first is top and bottom, the second left
             // and right, so "8px 12px" gives 8 on top and 12 on the left.
             EXPECT_EQ(s.padding.top, ui::Length::px(8));
             EXPECT_EQ(s.padding.left, ui::Length::px(12));
         }},
        {"five paddings set nothing",
         R"({"id":"v","type":"view","props":{"style":{"padding":"1px 2px 3px 4px 5px"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.padding.top, ui::Length::px(0)); }},
        {"border NONE",
         R"({"id":"v","type":"view","props":{"variant":"card","style":{"border":"NONE"}}})",
         [](const ui::Style& s) {
             // For the whole border the word is matched without regard to case, and it clears the
             // 1 px sides the card would have. The side props below are stricter.
             EXPECT_EQ(s.border_width, (ui::Edges<float>{0, 0, 0, 0}));
         }},
        // On a side only the exact "none" sets nothing: a preset's side stays; "NONE", "0" and
        // a padded " none" each draw a 1 px side.
        {"side border none keeps the card's",
         R"({"id":"v","type":"view","props":{"variant":"card","style":{"borderLeft":"none","borderTop":"none"}}})",
         [](const ui::Style& s) {
             // Neither side was cleared: an exact "none" on a side means "no entry", not "remove",
             // so all four card sides remain.
             EXPECT_EQ(s.border_width, (ui::Edges<float>{1, 1, 1, 1}));
         }},
        {"side border none on a plain view draws nothing",
         R"({"id":"v","type":"view","props":{"style":{"borderBottom":"none"}}})",
         [](const ui::Style& s) {
             EXPECT_EQ(s.border_width, (ui::Edges<float>{0, 0, 0, 0}));
         }},
        {"side border NONE, 0 and padded none draw a side",
         R"({"id":"v","type":"view","props":{"style":{"borderLeft":"NONE","borderTop":"0","borderRight":" none"}}})",
         [](const ui::Style& s) {
             // Bottom is the one side the node does not name, and it stays 0. Each of the other
             // three values differs from the exact "none" and so counts as a border.
             EXPECT_EQ(s.border_width, (ui::Edges<float>{1, 1, 0, 1}));
             EXPECT_TRUE(s.border_color.left.visible());
             // None of the values names a colour, so the sides share one visible default.
             EXPECT_EQ(s.border_color.left, s.border_color.top);
         }},
        {"side border with a colour and borderColor",
         R"j({"id":"v","type":"view","props":{"style":{"borderBottom":"1px solid rgba(0,0,255,1)","borderColor":"rgb(255,0,0)"}}})j",
         [](const ui::Style& s) {
             // The literal uses the delimiter j because the JSON contains a parenthesis followed
             // by a quote, which would end a plain raw string.
             EXPECT_EQ(s.border_width.bottom, 1);
             // borderColor wins over the colour inside the side's own shorthand: blue is given
             // there, red comes out.
             EXPECT_EQ(s.border_color.bottom, rgb(0xff0000));
         }},
        {"flex grow with a basis in a row",
         R"({"id":"v","type":"view","props":{"layout":{"direction":"row"},"style":{"flex":"1 1 400px"}}})",
         [](const ui::Style& s) {
             // The view is itself a row here. Its 400px basis turns into a minimum width of 340
             // px, so it can become narrower than the basis, but only down to that.
             EXPECT_EQ(s.grow, 1);
             EXPECT_EQ(s.min_width, ui::Length::px(340));
         }},
        {"flex 0 1 auto changes nothing",
         R"({"id":"v","type":"view","props":{"style":{"flex":"0 1 auto"}}})",
         [](const ui::Style& s) {
             // These are the CSS initial values of flex, so the result equals that of a view
             // without the prop.
             EXPECT_EQ(s.grow, 0);
             EXPECT_EQ(s.basis, ui::Length::automatic());
             EXPECT_EQ(s.min_width, ui::Length::automatic());
         }},
        {"flex 0 0 280px", R"({"id":"v","type":"view","props":{"style":{"flex":"0 0 280px"}}})",
         [](const ui::Style& s) {
             // Neither growing nor shrinking leaves the basis as a fixed size, so it is stored as
             // a plain width of 280 px.
             EXPECT_EQ(s.width, ui::Length::px(280));
             EXPECT_EQ(s.shrink, 0);
         }},
        {"size maxWidth token",
         R"({"id":"v","type":"view","props":{"size":{"maxWidth":"lg","width":"fill"}}})",
         [](const ui::Style& s) {
             // "lg" is looked up as a size token and gives 960 px, while "fill" becomes a
             // percentage, so the view takes the full width up to that cap.
             EXPECT_EQ(s.max_width, ui::Length::px(960));
             EXPECT_EQ(s.width, ui::Length::pct(100));
         }},
        {"margin auto",
         R"({"id":"v","type":"view","props":{"style":{"margin":"0 auto","marginTop":"-4px"}}})",
         [](const ui::Style& s) {
             EXPECT_TRUE(s.margin.left.is_auto());
             // The shorthand gives 0 on top, and the later "-4px" does not turn it negative.
             EXPECT_EQ(s.margin.top, ui::Length::px(0));
         }},
        {"backgroundColor only without a background key",
         R"({"id":"v","type":"view","props":{"style":{"background":5,"backgroundColor":"#ff0000"}}})",
         [](const ui::Style& s) { EXPECT_FALSE(s.background.visible()); }},
        {"backgroundColor",
         R"({"id":"v","type":"view","props":{"style":{"backgroundColor":"#ff0000"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.background, rgb(0xff0000)); }},
        {"scrim replaces the background",
         R"({"id":"v","type":"view","props":{"style":{"background":"#ffffff","scrim":"bottom-dark"}}})",
         [](const ui::Style& s) {
             // The white background is gone and not merely covered: the scrim leaves the gradient
             // as the only fill.
             EXPECT_FALSE(s.background.visible());
             // Fatal, because the next lines dereference the gradient. A fatal check inside a
             // lambda leaves only that lambda, so the remaining rows still run.
             ASSERT_TRUE(s.gradient());
             EXPECT_EQ(s.gradient()->angle_deg, 180);
             EXPECT_EQ(s.gradient()->stops[1].color, ui::Color::rgba(0x041411ec));
         }},
        {"absolute with inset 0",
         R"({"id":"v","type":"view","props":{"style":{"position":"absolute","inset":"0","top":"9px"}}})",
         [](const ui::Style& s) {
             EXPECT_EQ(s.position, ui::Position::Absolute);
             // "inset" is stronger than a single side: the 9px given for top is ignored and all
             // sides follow the 0.
             EXPECT_EQ(s.inset().top, ui::Length::px(0));
             EXPECT_EQ(s.inset().left, ui::Length::px(0));
         }},
        {"textAlign centres a column's items",
         R"({"id":"v","type":"view","props":{"style":{"textAlign":"center"}}})",
         [](const ui::Style& s) { EXPECT_EQ(s.align_items, ui::Align::Center); }},
        {"row fill from a growing child",
         R"({"id":"v","type":"view","props":{"layout":{"direction":"row"}},
            "children":[{"id":"c","type":"chip","props":{"style":{"flex":"1"}}}]})",
         [](const ui::Style& s) { EXPECT_EQ(s.width, ui::Length::pct(100)); }},
        {"mode card", R"({"id":"v","type":"view","props":{"mode":"card"}})",
         [this](const ui::Style& s) {
             EXPECT_EQ(s.padding.top, ui::Length::px(20));
             // Read from the fixture's theme, the same one that render() passes in, and not from
             // fixed colours.
             EXPECT_EQ(s.background, rgb(theme.surface_raised));
             EXPECT_EQ(s.border_width.top, 1);
             EXPECT_EQ(s.shadows().size(), 1u);
         }},
        {"mode panel as an item",
         R"({"id":"v","type":"view","props":{"mode":"panel","role":"item"}})",
         [](const ui::Style& s) { EXPECT_EQ(s.padding.top, ui::Length::px(0)); }},
    };
    for (const auto& row : rows) {
        // Names the row in every failure until the end of this iteration.
        SCOPED_TRACE(row.name);
        auto e = render(row.json);
        row.check(e.style);
    }
}

// A plain view inside a row grows to share the space. A child that brings its own width or a
// dressed variant such as "card" keeps grow 0, so the row does not stretch it.
TEST_F(View, LayoutRowChildGrows) {
    auto outer =
        render(R"({"id":"row","type":"view","props":{"layout":{"direction":"row"}},"children":[
        {"id":"grows","type":"view"},
        {"id":"fixed","type":"view","props":{"size":{"width":120}}},
        {"id":"dressed","type":"view","props":{"variant":"card"}}]})");
    auto grows = ui::find(outer, "view-grows");
    auto fixed = ui::find(outer, "view-fixed");
    auto dressed = ui::find(outer, "view-dressed");
    // All three are dereferenced below, so a missing one has to stop the test here.
    ASSERT_TRUE(grows && fixed && dressed);
    EXPECT_EQ(grows->style->grow, 1);
    // Without a minimum of 0 a growing item would be held open by its content and could push its
    // siblings out of the row.
    EXPECT_EQ(grows->style->min_width, ui::Length::px(0));
    EXPECT_EQ(fixed->style->grow, 0);
    EXPECT_EQ(fixed->style->width, ui::Length::px(120));
    EXPECT_EQ(dressed->style->grow, 0);
}

// An SVG background is drawn as an extra child and not as a style value, so code that indexes the
// children of such a view has to count the layer first.
TEST_F(View, SvgBackgroundLayerComesFirst) {
    // A 10 × 10 red square as a percent-encoded data URI in a CSS url().
    auto e = render(R"j({"id":"v","type":"view","props":{"style":{"background":
        "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Crect width='10' height='10' fill='red'/%3E%3C/svg%3E\")"}},
        "children":[{"id":"c","type":"chip"}]})j");
    ASSERT_EQ(e.children.size(), 2u);
    // Relative makes the view the frame for the absolute layer, and the clipping keeps the picture
    // inside its box.
    EXPECT_EQ(e.style.position, ui::Position::Relative);
    EXPECT_EQ(e.style.overflow_x, ui::Overflow::Hidden);
    const auto& layer = e.children[0];
    EXPECT_EQ(layer.style.position, ui::Position::Absolute);
    ASSERT_EQ(layer.children.size(), 1u);
    // The data URI was decoded into a picture; the layer is not just an empty holder.
    EXPECT_TRUE(layer.children[0].image().image);
    EXPECT_EQ(layer.children[0].image().fit, ui::ImageFit::Contain);
    EXPECT_EQ(e.children[1].id, "c");
}

// ---- presets ----

TEST_F(View, WholeVariantAndTokenPresets) {
    // A variant that is a complete preset: every value asserted here comes from the variant's
    // name, as the node has no other props.
    auto capsule = render(R"({"id":"v","type":"view","props":{"variant":"app-zoom-capsule"}})");
    EXPECT_EQ(capsule.style.direction, ui::FlexDirection::Row);
    EXPECT_EQ(capsule.style.row_gap, ui::Length::px(3));
    EXPECT_EQ(capsule.style.padding.left, ui::Length::px(2));
    EXPECT_EQ(capsule.style.radius.top_left, 999);
    EXPECT_EQ(capsule.style.background, rgb(theme.surface_muted));
    EXPECT_EQ(capsule.style.border_width.left, 1);

    // Whole-variant names are compared exactly. Other case or a single space before or after gives
    // a plain column with no background; the "app-shell-bar" case further down shows what the
    // exact name gives.
    for (const char* v : {"APP-SHELL-BAR", " app-shell-bar", "app-shell-bar "}) {
        auto e =
            render(std::string(R"({"id":"v","type":"view","props":{"variant":")") + v + R"("}})");
        EXPECT_EQ(e.style.direction, ui::FlexDirection::Column) << v;
        EXPECT_FALSE(e.style.background.visible()) << v;
    }

    // Two kinds of lookup in one string. The sidebar preset needs the entire variant to match and
    // so does not apply, while "card" is found as one of the tokens.
    auto tokens = render(R"({"id":"v","type":"view","props":{"variant":"nav-sidebar card"}})");
    EXPECT_EQ(tokens.style.padding.top, ui::Length::px(20));  // the card token
    EXPECT_NE(tokens.style.width, ui::Length::px(220));       // not the sidebar box

    auto bar = render(
        R"({"id":"v","type":"view","props":{"variant":"app-shell-bar","style":{"padding":"4px"}}})");
    // The node's own padding is applied after the preset's, while the background and the bottom
    // border that it does not mention stay.
    EXPECT_EQ(bar.style.padding.left, ui::Length::px(4));
    EXPECT_EQ(bar.style.background, rgb(theme.surface));
    EXPECT_EQ(bar.style.border_width, (ui::Edges<float>{0, 0, 1, 0}));

    auto overview = render(
        R"({"id":"v","type":"view","props":{"variant":"computer-overview-card computer-card-active"}})");
    // Both tokens take effect together: the active one colours the border with the accent.
    EXPECT_EQ(overview.style.border_width.top, 1);
    EXPECT_EQ(overview.style.border_color.top, rgb(theme.accent));

    // The two similar names differ in one respect that matters to layout: only the first has a
    // minimum height.
    auto widget = render(R"({"id":"v","type":"view","props":{"variant":"bento-widget-card"}})");
    EXPECT_EQ(widget.style.min_height, ui::Length::px(280));
    auto card = render(R"({"id":"v","type":"view","props":{"variant":"wm-bento-card"}})");
    EXPECT_EQ(card.style.min_height, ui::Length::automatic());
}

// Both tokens set the same properties, so the later one wins. Reordering the words in a variant
// string therefore changes the look.
TEST_F(View, RealmCardTokensApplyInOrder) {
    auto dark_last = render(
        R"({"id":"v","type":"view","props":{"variant":"realm-mini-card realm-mini-card-dark"}})");
    EXPECT_EQ(dark_last.style.background, ui::Color::rgba(0x0f172ae0));
    EXPECT_EQ(dark_last.style.border_color.top, ui::Color::rgba(0xffffff24));
    auto light_last = render(
        R"({"id":"v","type":"view","props":{"variant":"realm-mini-card-dark\u3000realm-mini-card"}})");
    EXPECT_EQ(light_last.style.background, ui::Color::rgba(0xffffffde));
    EXPECT_EQ(light_last.style.border_color.top, ui::Color::rgba(0xffffffb8));
}

TEST_F(View, WallpaperAndDock) {
    // Set on the page chrome only; the fixture's theme stays light.
    w.store->page_chrome().set_dark(true);
    // No wallpaper, "aurora" and the capitalised "Ocean" must all give the same gradient. The
    // value is read from scope, hence the empty ctx in the call.
    for (const char* scope : {R"({})", R"({"wallpaper":"aurora"})", R"({"wallpaper":"Ocean"})"}) {
        auto e = render(R"({"id":"v","type":"view","props":{"variant":"computer-desktop-shell"}})",
                        {}, obj(scope));
        ASSERT_TRUE(e.style.gradient()) << scope;
        EXPECT_EQ(e.style.gradient()->angle_deg, 132);
        EXPECT_EQ(e.style.gradient()->stops[0].color, rgb(0x0a1530));
        EXPECT_EQ(e.style.gradient()->stops[1].color, rgb(0x162a58));
        EXPECT_EQ(e.style.height, ui::Length::pct(100));
        EXPECT_EQ(e.style.row_gap, ui::Length::px(0));
    }
    // The translucent white dock background expected below belongs to the light page, so the flag
    // is turned back first.
    w.store->page_chrome().set_dark(false);
    struct DockRow {
        const char* pos;
        ui::FlexDirection dir;
    };
    // The position is compared with exact case: "right" stands the dock up as a column, while
    // "Right" is not recognised and lies flat like "bottom".
    for (auto [pos, dir] :
         {DockRow{"right", ui::FlexDirection::Column}, DockRow{"Right", ui::FlexDirection::Row},
          DockRow{"bottom", ui::FlexDirection::Row}}) {
        auto holder = render(R"({"id":"dock","type":"view","props":{"variant":"computer-dock"},
            "children":[{"id":"a","type":"chip"}]})",
                             {}, obj(std::string(R"({"dockPos":")") + pos + "\"}"));
        // The renderer returns a holder that positions the dock, so the dock itself has to be
        // looked up inside it.
        auto dock = ui::find(holder, "view-dock");
        ASSERT_TRUE(dock) << pos;
        EXPECT_EQ(dock->style->direction, dir) << pos;
        // The dock floats over other content, and this flag goes with the element itself and not
        // with its holder.
        EXPECT_TRUE(dock->style->occlude);
        EXPECT_EQ(dock->style->background, ui::Color::rgba(0xffffffb8));
    }
    // A dock on the left stands 24 px from the left edge, centred vertically.
    auto s = draw(
        R"({"id":"outer","type":"view","props":{"style":{"height":"600px","position":"relative"}},
        "children":[{"id":"dock","type":"view","props":{"variant":"computer-dock"},
            "children":[{"id":"a","type":"chip"}]}]})",
        {}, obj(R"({"dockPos":"left"})"));
    auto dock = ui::find(s->root(), "view-dock");
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->bounds.x, 24);
    // The outer view is 600 px high and positioned, so the centre is expected at 600 / 2 = 300.
    // Centring on the 800 px surface instead would give 400. The tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(dock->bounds.y + dock->bounds.height / 2, 300, 1);
}

TEST_F(View, ShowcasePresets) {
    // Known colours, set before the first render, so that the blended hover border can be checked
    // as exact numbers.
    theme.border = 0x1e293b;
    theme.accent = 0x2ec8ae;
    auto e = render(R"({"id":"spec","type":"view","props":{"variant":"specimen-card"}})");
    ASSERT_TRUE(e.handlers && e.handlers->hover_style);
    // The hover look is a function that edits a style, so it is run on a copy and the resting
    // style can still be compared afterwards.
    ui::Style hovered = e.style;
    e.handlers->hover_style(hovered);
    // The numbers fit a blend 44 % of the way from border to accent. From 0x1e293b = (30, 41, 59)
    // to 0x2ec8ae = (46, 200, 174): 30 + 0.44 × 16 = 37.04, 41 + 0.44 × 159 = 110.96 and 59 + 0.44
    // × 115 = 109.6, rounded to 37, 111 and 110.
    EXPECT_EQ(hovered.border_color.top, (ui::Color{37, 111, 110, 255}));
    EXPECT_EQ(e.style.border_color.top, rgb(0x1e293b));

    w.store->page_chrome().set_dark(true);
    auto hero = render(R"({"id":"v","type":"view","props":{"variant":"hero-canvas"}})");
    ASSERT_TRUE(hero.style.gradient());
    // The second stop is the background of the theme passed in, which is still light although the
    // page chrome has just gone dark.
    EXPECT_EQ(hero.style.gradient()->stops[1].color, rgb(theme.bg));
    auto plate = render(R"({"id":"v","type":"view","props":{"variant":"linkwell-qr-plate"}})");
    // The plate is plain white whatever the page's dark flag says.
    EXPECT_EQ(plate.style.background, rgb(0xffffff));
    auto stage = render(R"({"id":"v","type":"view","props":{"variant":"fluid-workspace-stage"}})");
    EXPECT_EQ(stage.style.background, rgb(theme.bg));
    // The id shows that this variant is a scrolling view by itself; the node has no overflow prop.
    EXPECT_EQ(stage.id, "vop-scroll-view-v");

    // Only the flag changes; radii and colours stay as they were built, so what follows depends on
    // the flag alone.
    theme.bold = true;
    auto card = render(R"({"id":"v","type":"view","props":{"variant":"card"}})");
    EXPECT_EQ(card.style.border_width.top, 1);
    EXPECT_EQ(card.style.border_color.top, rgb(theme.border));
    auto hero_scaffold = render(R"({"id":"v","type":"view","props":{"variant":"scaffold-hero"}})");
    ASSERT_TRUE(hero_scaffold.style.gradient());
    EXPECT_FLOAT_EQ(hero_scaffold.style.gradient()->stops[1].position, 0.55f);
}

// ---- children, links and scrolling ----

TEST_F(View, ChildContextFlags) {
    // The row flag reaches direct children only. "named" is a view inside the row with a column
    // layout of its own, so its chip must not see the flag.
    render(R"({"id":"row","type":"view","props":{"layout":{"direction":"row"}},"children":[
        {"id":"plain","type":"chip"},
        {"id":"named","type":"view","children":[{"id":"in-named","type":"chip"}]}]})");
    EXPECT_EQ(seen()["plain"].ctx.find("__parent_is_row")->as_bool(), true);
    EXPECT_FALSE(seen()["in-named"].ctx.contains("__parent_is_row"));

    render(
        R"({"id":"icons","type":"view","props":{"variant":"auth-icon-row"},"children":[{"id":"i","type":"chip"}]})");
    // The icon row passes its own marker down instead of the general row flag.
    EXPECT_TRUE(seen()["i"].ctx.contains("__auth_icon_row"));
    EXPECT_FALSE(seen()["i"].ctx.contains("__parent_is_row"));

    render(
        R"({"id":"lw","type":"view","props":{"variant":"linkwell-result"},"children":[{"id":"l","type":"chip"}]})");
    // The marker carries the variant's name and not just a bool, so a child can tell which variant
    // it sits in.
    EXPECT_EQ(seen()["l"].ctx.find("__linkwell_variant")->as_string(), "linkwell-result");
}

// Searches the element and everything below it, depth first. An element without a picture or
// children gives false.
bool rail_entry_has_picture(const ui::Element& e) {
    if (e.image().image) return true;
    return std::any_of(e.children.begin(), e.children.end(), rail_entry_has_picture);
}

// Joins the texts in tree order, parent before children and without separators, so a label can be
// found wherever in the entry it sits.
std::string rail_entry_text(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() : std::string();
    for (const auto& c : e.children) out += rail_entry_text(c);
    return out;
}

// A rail with `fold` "icons" folds to its entries' icons below a 720 px window, and only there:
// its title goes, an entry with an icon picture keeps the icon alone and its label as its name,
// an entry whose icon has no picture (or that has no icon) keeps its text; entries in a group
// of the rail fold too.
TEST_F(View, ARailFoldsToIconsInANarrowWindow) {
    // SetUp leaves this type out. The real renderer is needed because the rail folds the icon and
    // label that it builds.
    renderer::register_node_renderer("action", renderer::render_action);
    // The entries cover one case each: a known icon, an unknown icon, no icon, and an entry inside
    // a nested group.
    const char* rail = R"({"id":"rail","type":"view","props":{"fold":"icons","size":{"width":210}},
        "children":[
          {"id":"title","type":"text","props":{"text":"My Rail"}},
          {"id":"home","type":"action","props":{"label":"Home","icon":"home","activeOnPage":"home"}},
          {"id":"odd","type":"action","props":{"label":"Odd","icon":"no-such-icon"}},
          {"id":"bare","type":"action","props":{"label":"Bare"}},
          {"id":"group","type":"view","children":[
            {"id":"note","type":"text","props":{"text":"Group"}},
            {"id":"files","type":"action","props":{"label":"Files","icon":"folder"}}]}]})";
    struct Case {
        float window;
        bool folded;
    };
    // 719 and 720 pin the boundary. A width of 0 must not fold, although it is below 720.
    for (const Case c : {Case{560, true}, Case{719, true}, Case{720, false}, Case{1440, false},
                         Case{0, false}}) {
        SCOPED_TRACE(c.window);
        // Folding follows the viewport stored in the page chrome. The surface is laid out at 1280
        // px in every case, so the layout width has no part in it.
        w.store->page_chrome().set_viewport(c.window, 600);
        auto surface = draw(rail);
        const auto& root = surface->root();
        const auto box = ui::find(root, "view-rail");
        ASSERT_TRUE(box);
        // 210 is the node's own width; folding overrides it with 56.
        EXPECT_FLOAT_EQ(box->bounds.width, c.folded ? 56.f : 210.f);
        // "Not found" has to equal "folded", so one line covers both directions: the title is gone
        // when folded and present otherwise.
        EXPECT_EQ(render_tests::find_text(root, "My Rail") == nullptr, c.folded);
        EXPECT_EQ(render_tests::find_text(root, "Group") == nullptr, c.folded);
        for (const char* id : {"vop-action-home", "vop-action-files"}) {
            const auto entry = ui::find(root, id);
            ASSERT_TRUE(entry) << id;
            // One side is wrapped in std::string because comparing two const char* values would
            // compare addresses and not characters.
            EXPECT_EQ(render_tests::find_text(*entry->element, id == std::string("vop-action-home")
                                                                    ? "Home"
                                                                    : "Files") == nullptr,
                      c.folded)
                << id;
            EXPECT_TRUE(rail_entry_has_picture(*entry->element)) << id << " lost its icon";
            // The entry's right edge must not pass the rail's, which matters most at 56 px.
            EXPECT_LE(entry->bounds.x + entry->bounds.width, box->bounds.x + box->bounds.width)
                << id;
        }
        // Holds in both states, so a folded entry is still announced although its text is gone.
        EXPECT_EQ(ui::accessible_name(*ui::find(root, "vop-action-home")->element), "Home");
        EXPECT_TRUE(render_tests::find_text(root, "Bare"));
        const auto odd = ui::find(root, "vop-action-odd");
        ASSERT_TRUE(odd);
        // Checked as a part of the joined text, so other text inside the entry does not disturb
        // the test.
        EXPECT_NE(rail_entry_text(*odd->element).find("Odd"), std::string::npos);
    }
}

TEST_F(View, ClicksOfStepsAndHrefs) {
    // Steps bubble to the enclosing view's steps.
    auto nested = render(R"({"id":"outer","type":"view","events":{"click":{"navigate":"a"}},
        "children":[{"id":"inner","type":"view","props":{"style":{"height":"40px"}},
            "events":{"click":[{"navigate":"b"},{"navigate":"c"}]}}]})");
    auto s = render_tests::lay_out(std::move(nested));
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-view-inner"));
    // The inner view's steps are dispatched before the outer's. The second argument matches the
    // number of steps: the inner list has two, the outer's single object counts as one.
    EXPECT_EQ(w.host->calls,
              (std::vector<render_tests::Call>{{"vop_dispatch_events", {"inner", "2", "{}"}},
                                               {"vop_dispatch_events", {"outer", "1", "{}"}}}));

    // An in-app path opens through the host and stops there.
    w.host->calls.clear();
    s = draw(R"({"id":"outer","type":"view","props":{"href":"/outer"},
        "children":[{"id":"inner","type":"view","props":{"href":" /x ","style":{"height":"40px"}}}]})");
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-view-inner"));
    // The path arrives trimmed, " /x " as "/x". Being the only call, it also shows that the outer
    // href was not opened: unlike steps, a link ends the click.
    ASSERT_EQ(w.host->calls, (std::vector<render_tests::Call>{{"vop_open_href", {"/x"}}}));
    auto inner = ui::find(s->root(), "vop-view-inner");
    EXPECT_EQ(inner->style->cursor, ui::Cursor::Pointer);

    // A list row that handles the click, and a scrolling view, are no click targets.
    auto handled = render(R"({"id":"v","type":"view","props":{"href":"/x"}})",
                          obj(R"({"__list_handled_click_node":"v"})"));
    // The context value names this very node, so the view leaves the click to the row.
    EXPECT_FALSE(handled.handlers && handled.handlers->click);
    auto scrolling = render(R"({"id":"v","type":"view","props":{"style":{"overflowY":"auto"}},
        "events":{"click":{"navigate":"a"}}})");
    // Scrolling takes precedence over the click steps, and the id changes its prefix accordingly.
    EXPECT_EQ(scrolling.id, "vop-scroll-view-v");
    EXPECT_FALSE(scrolling.handlers && scrolling.handlers->click);
    // Inside a list row the id carries the entry.
    auto in_row = render(R"({"id":"v","type":"view","props":{"href":"/x"}})",
                         obj(R"({"entry":{"id":"e7"}})"));
    // The same node is drawn once per row, so the entry's id is added to keep the element ids
    // apart.
    EXPECT_EQ(in_row.id, "vop-view-v-e7");
    // A control character in the path gives no click.
    auto tab = render(R"({"id":"v","type":"view","props":{"href":"/a\tb"}})");
    // The raw string keeps the backslash, and the JSON parser turns it into a real tab inside the
    // path.
    EXPECT_FALSE(tab.handlers && tab.handlers->click);
}

TEST_F(View, HrefsThatNavigateOrCopy) {
    struct Row {
        const char* href;
        const char* clipboard;  // nullptr: nothing copied
        // The host calls expected from the click; an empty list means the host must not be called.
        std::vector<render_tests::Call> calls;
    };
    // An href can be copied, dispatched as a step to a page, or ignored. The "/api/hox/raw" path
    // is copied although it starts with a slash, unlike "/x" in the test above, which the host
    // opens. "desk" is a page of the app, but "desk:home" reads as a scheme and is ignored.
    const Row rows[] = {
        {"https://example.com/a", "https://example.com/a", {}},
        {"//example.com/a", nullptr, {}},
        {"desk", nullptr, {{"vop_dispatch_events", {"v", "1", "{}"}}}},
        {"/api/hox/raw?path=%2Fdata%2Fa.txt", "/api/hox/raw?path=%2Fdata%2Fa.txt", {}},
        // A scheme other than http and https names no page and is no link to copy.
        {"mailto:team@example.org", nullptr, {}},
        {"desk:home", nullptr, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.href);
        w.host->calls.clear();
        auto e = render(
            std::string(R"({"id":"v","type":"view","props":{"style":{"height":"40px"},"href":")") +
            row.href + R"("}})");
        // Has to be read now, because the element is moved into the surface two lines below.
        bool clickable = e.handlers && e.handlers->click;
        EXPECT_EQ(clickable, row.clipboard || !row.calls.empty());
        auto s = render_tests::lay_out(std::move(e));
        std::optional<std::string> copied;
        s->on_clipboard = [&](const std::string& t) { copied = t; };
        // The result is ignored on purpose: rows without a click have no element with this id.
        ui::dispatch_click(*s, "vop-view-v");
        EXPECT_EQ(copied.has_value(), row.clipboard != nullptr);
        // Both sides are needed here: the optional must hold a value, and a null expected text
        // cannot be compared with a string.
        if (copied && row.clipboard) {
            EXPECT_EQ(*copied, row.clipboard);
        }
        EXPECT_EQ(w.host->calls, row.calls);
    }
}

// Only a view with something to do on a click is a click target: its id, pointer cursor and hover
// look come with the click; a view without one is a plain box.
TEST_F(View, OnlyAViewWithAClickIsAClickTarget) {
    struct Row {
        const char* label;
        const char* node;
        bool target;
    } rows[] = {
        {"plain card", R"({"id":"v","type":"view","props":{"mode":"card","variant":"card"}})",
         false},
        {"mailto href", R"({"id":"v","type":"view","props":{"href":"mailto:team@example.org"}})",
         false},
        {"empty href", R"({"id":"v","type":"view","props":{"href":"  "}})", false},
        {"steps", R"({"id":"v","type":"view","events":{"click":{"navigate":"a"}}})", true},
        {"in-app href", R"({"id":"v","type":"view","props":{"href":"/docs"}})", true},
        {"absolute with steps",
         R"({"id":"v","type":"view","props":{"style":{"position":"absolute"}},"events":{"click":{"navigate":"a"}}})",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto e = render(row.node);
        // The prefix alone tells the two apart, so a lookup by id depends on whether the view has
        // a click.
        EXPECT_EQ(e.id, row.target ? "vop-view-v" : "view-v");
        EXPECT_EQ(e.style.cursor == ui::Cursor::Pointer, row.target);
        // Handlers may be missing altogether, so they are tested before the member is read.
        EXPECT_EQ(e.handlers && e.handlers->hover_style != nullptr, row.target);
        EXPECT_EQ(e.handlers && e.handlers->click != nullptr, row.target);
    }
}

TEST_F(View, ACopyAfterTheWindowIsGoneWritesNothing) {
    auto s = draw(
        R"({"id":"v","type":"view","props":{"href":"https://example.com","style":{"height":"40px"}}})");
    std::optional<std::string> copied;
    s->on_clipboard = [&](const std::string& t) { copied = t; };
    // The surface and its click handler outlive the host here.
    w.host.reset();
    // The handler is still found and runs, so the dispatch counts as done, but nothing reaches the
    // clipboard callback that is still set.
    EXPECT_TRUE(ui::dispatch_click(*s, "vop-view-v"));
    EXPECT_FALSE(copied);
}

TEST_F(View, ScrollOffsetSurvivesARebuild) {
    const char* json =
        R"({"id":"list","type":"view","props":{"style":{"height":"200px","overflowY":"scroll"}},
        "children":[{"id":"a","type":"chip","props":{}},{"id":"b","type":"chip"}]})";
    // Two chips of 20 px would fit into the 200 px box. Made 300 px each and kept from shrinking,
    // they give 600 px of content and real room to scroll.
    auto tall = [](ui::Element e) {
        for (auto& c : e.children) c.h(300).shrink(0);
        return e;
    };
    auto s = render_tests::lay_out(tall(render(json)));
    ASSERT_TRUE(ui::dispatch_wheel(*s, "vop-scroll-view-list", 0, 120));
    float before = ui::find(s->root(), "a")->bounds.y;
    // The whole element tree is replaced, so the offset cannot come from the old elements.
    s->set_root(tall(render(json)));
    EXPECT_EQ(ui::find(s->root(), "a")->bounds.y, before);
    // Without this the test would also pass if the wheel had done nothing and both positions were
    // equal.
    EXPECT_LT(before, 0);
    // This is where the offset lives between rebuilds: the store keeps a handle under a key made
    // from the node id, and each new root is given the same one.
    EXPECT_EQ(w.store->view_tables().scroll_handle_for("view-scroll::list"),
              s->root().scroll_handle);
}

TEST_F(View, HorizontalScrollHasItsOwnId) {
    auto e = render(
        R"({"id":"strip","type":"view","props":{"style":{"overflowX":"auto"},"href":"/x"}})");
    // Vertical and horizontal scrolling use different prefixes. As with vertical scrolling, the
    // href on the node gives no click.
    EXPECT_EQ(e.id, "vop-scrollx-view-strip");
    EXPECT_EQ(e.style.overflow_x, ui::Overflow::Scroll);
    EXPECT_FALSE(e.handlers && e.handlers->click);
}

// ---- ambient layer ----

TEST_F(View, AmbientLayerAndHud) {
    std::vector<std::string> layers, huds;
    // A reference to hooks shared outside this test, so what is set here stays in force until it
    // is replaced.
    auto& hooks = renderer::page_frame_hooks();
    hooks.ambient_fx_layer = [&](std::string_view scene, std::string_view intensity, bool dark,
                                 float phase, float opacity) -> std::optional<ui::Element> {
        char buf[128];
        // The views need not end in a zero byte, so each is printed with an explicit length.
        std::snprintf(buf, sizeof buf, "%.*s/%.*s/%d/%.2f/%.2f", int(scene.size()), scene.data(),
                      int(intensity.size()), intensity.data(), int(dark), phase, opacity);
        layers.push_back(buf);
        return ui::div().with_id("fx");
    };
    hooks.ambient_hud = [&](std::string_view id, std::string_view scene, std::string_view intensity,
                            bool zh, VopTheme, const renderer::UiCx&) {
        huds.push_back(std::string(id) + "/" + std::string(scene) + "/" + std::string(intensity) +
                       (zh ? "/zh" : ""));
        return ui::div().with_id("hud");
    };
    w.store->page_chrome().advance_ambient_phase(1.5f);
    // Stored under the node's id, "glow"; the node itself names no intensity.
    w.store->gesture_views().set_ambient_preset("glow", "bright");
    w.store->page_session().set_locale("zh-CN");
    auto e =
        render(R"({"id":"glow","type":"view","props":{"ambient":"aurora","ambientOpacity":"0.9",
        "ambientControls":true},"children":[{"id":"c","type":"chip"}]})");
    // Scene from the node, intensity from the stored preset, dark flag, phase 1.5 from the page
    // chrome, then opacity. The flag is 1 although the fixture's theme is light, and the opacity
    // is 0.28, not the "0.9" that the node gives as text.
    EXPECT_EQ(layers, (std::vector<std::string>{"aurora/bright/1/1.50/0.28"}));
    EXPECT_EQ(huds, (std::vector<std::string>{"glow/aurora/bright/zh"}));
    // The order carries meaning: the layer comes before the view's own children and the HUD after
    // them. Fatal, because the lines below index all three.
    ASSERT_EQ(e.children.size(), 3u);  // layer, child, HUD holder
    EXPECT_EQ(e.children[0].id, "fx");
    EXPECT_EQ(e.children[1].id, "c");
    EXPECT_EQ(e.children[2].style.position, ui::Position::Absolute);
    EXPECT_EQ(e.children[2].style.inset().bottom, ui::Length::px(14));
    EXPECT_EQ(e.children[2].children[0].id, "hud");
    EXPECT_EQ(e.style.overflow_x, ui::Overflow::Hidden);

    // Overlay mode, on the node or in its prop override, draws neither.
    layers.clear(), huds.clear();
    // The override says "overlay" while the node below says "inline", so the override has to win.
    store_tests::replace_props(*w.store, "glow", obj(R"({"ambientMode":"overlay"})"));
    auto overlay =
        render(R"({"id":"glow","type":"view","props":{"ambient":"aurora","ambientMode":"inline",
        "ambientControls":true}})");
    EXPECT_TRUE(layers.empty());
    EXPECT_TRUE(huds.empty());
    // The view is still positioned and clipped as an ambient view, even though it draws neither
    // layer nor HUD.
    EXPECT_EQ(overlay.style.position, ui::Position::Relative);
    EXPECT_EQ(overlay.style.overflow_y, ui::Overflow::Hidden);
    // The lambdas refer to this test's local vectors, so the shared hooks must not keep them once
    // the test returns.
    hooks.ambient_fx_layer = nullptr;
    hooks.ambient_hud = nullptr;
}

}  // namespace
