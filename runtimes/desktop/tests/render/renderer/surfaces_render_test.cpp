#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/surfaces.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::node;

using render_tests::find_text;
using render_tests::StoreWorld;

// The page state has one key that the overlay tests also set, "k", and one that they leave alone,
// "only", so a merge of the two states can be read from the result.
constexpr const char* kSurfacesApp = R"({
  "manifest": {"defaultPage": "home", "tone": "calm", "pages": {"home": {"tree": "home.json", "palette": "rose"}}},
  "pages": {"home": {"id": "home-root", "type": "view", "state": {"k": "page", "only": 1}}}
})";

class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before each test draws anything, since the renderer finds a node's drawing
        // function by its type name.
        renderer::register_node_renderer(
            "chip",
            [](const VopJsonNode& n, runtime::PageView, VopTheme, const core::JsonObject& scope,
               const core::JsonObject&, const renderer::UiCx&) {
                // The fixed height of 20 px makes gaps between chips measurable, and the id lets
                // ui::find locate each one.
                return ui::text(core::JsonValue(scope).to_string()).with_id(n.id).h(20);
            });
    }
    StoreWorld w{kSurfacesApp};
    // Must stay declared after `w`: members are initialised in order of declaration, and this one
    // reads the store.
    VopTheme theme = renderer::page_theme(*w.store);
    // The surface owns the tree, so it has to outlive any pointer that find_text returns into its
    // root.
    std::unique_ptr<ui::Surface> draw(std::string_view json, core::JsonObject scope = {}) {
        return render_tests::lay_out(
            renderer::render_vop_node_with_ctx(node(json), *w.store, theme, scope, {}, w.cx()));
    }
};

// With no title the path serves as one, and with no children the caption fills the body.
TEST_F(Surfaces, CardWithPathSourceAndNoChildren) {
    auto s = draw(R"({"id":"s","type":"surface","src":"/data/notes"})");
    EXPECT_TRUE(find_text(s->root(), "/data/notes"));  // the title
    EXPECT_TRUE(find_text(s->root(), "Live Surface"));
    EXPECT_TRUE(find_text(s->root(), "Mounted HOX surface: /data/notes"));
}

TEST_F(Surfaces, CardForms) {
    struct Case {
        const char* json;
        const char* title;
        // Only a boolean false in showStatus hides the pill; the text "false" leaves it showing.
        bool pill;
        // Null means the caption is not checked for that row, not that it must be absent.
        const char* caption;
    };
    const Case cases[] = {
        // The node's own src wins even when it expands to nothing; the prop is not consulted.
        {R"({"id":"s","type":"surface","src":"","props":{"src":"/p"}})", "Surface", true, nullptr},
        {R"({"id":"s","type":"surface","props":{"tinket":"notes-pkg","title":"Notes"}})", "Notes",
         true, nullptr},
        {R"({"id":"s","type":"surface","props":{"src":"/p","showStatus":false}})", "/p", false,
         "Mounted HOX surface: /p"},
        {R"({"id":"s","type":"surface","props":{"src":"/p","showStatus":"false"}})", "/p", true,
         "Mounted HOX surface: /p"},
        {R"({"id":"s","type":"surface","props":{"src":"/items/${$state.k}"}})", "/items/v", true,
         "Mounted HOX surface: /items/v"},
    };
    core::JsonObject scope;
    // Expands the last row's path: "/items/" followed by "v" gives "/items/v" in both title and
    // caption.
    scope.insert_or_assign("k", core::JsonValue(std::string("v")));
    for (const auto& c : cases) {
        auto s = draw(c.json, scope);
        EXPECT_TRUE(find_text(s->root(), c.title)) << c.json;
        EXPECT_EQ(find_text(s->root(), "Live Surface") != nullptr, c.pill) << c.json;
        if (c.caption) {
            EXPECT_TRUE(find_text(s->root(), c.caption)) << c.json;
        }
        // The value of the tinket prop must not turn up as a text of its own, with or without a
        // title to show.
        EXPECT_FALSE(find_text(s->root(), "notes-pkg")) << c.json;
    }
}

TEST_F(Surfaces, SplitPanesWithSidebar) {
    auto s = draw(R"({"id":"s","type":"surface","props":{"variant":"split-pane","split":"sidebar"},
        "children":[{"id":"left","type":"chip"},{"id":"right","type":"chip"}]})");
    auto left = ui::find(s->root(), "left");
    auto right = ui::find(s->root(), "right");
    ASSERT_TRUE(left && right);
    // The padding counts on both sides, so the chip is 260 px wide.
    EXPECT_FLOAT_EQ(left->bounds.width, 300 - 40);  // 300 px pane less its 20 px padding
    // The chip starts at x = 322.
    EXPECT_FLOAT_EQ(right->bounds.x,
                    1 + 300 + 1 + 20);  // card border, sidebar, pane border, padding
    EXPECT_FALSE(find_text(s->root(), "Live Surface"));
}

// A source makes the node a card even when the variant asks for panes, and its children are still
// drawn. With neither, the children are stacked with a 12 px gap.
TEST_F(Surfaces, SourceWinsOverSplitVariantAndPlainColumnOtherwise) {
    auto card = draw(R"({"id":"s","type":"surface","src":"/x","props":{"variant":"split-pane"},
        "children":[{"id":"c","type":"chip"}]})");
    EXPECT_TRUE(find_text(card->root(), "Live Surface"));
    EXPECT_TRUE(ui::find(card->root(), "c"));
    auto plain = draw(
        R"({"id":"s","type":"surface","children":[{"id":"c1","type":"chip"},{"id":"c2","type":"chip"}]})");
    EXPECT_FALSE(find_text(plain->root(), "Live Surface"));
    EXPECT_FLOAT_EQ(
        ui::find(plain->root(), "c2")->bounds.y - ui::find(plain->root(), "c1")->bounds.bottom(),
        12);
}

TEST_F(Surfaces, AutoSurface) {
    auto bare = draw(R"({"id":"a","type":"auto-surface"})");
    EXPECT_TRUE(find_text(bare->root(), "Auto Surface"));
    // With no source the caption ends in its trailing space.
    EXPECT_TRUE(find_text(bare->root(), "Schema-bound surface: "));
    auto raw = draw(R"({"id":"a","type":"auto-surface","src":"${$state.k}"})");
    EXPECT_TRUE(find_text(raw->root(), "Schema-bound surface: ${$state.k}"));  // shown verbatim
    auto full = draw(R"({"id":"a","type":"auto-surface","props":{"title":"Settings","src":"/cfg"},
        "children":[{"id":"c1","type":"chip"},{"id":"c2","type":"chip"}]})");
    EXPECT_TRUE(find_text(full->root(), "Settings"));
    EXPECT_TRUE(find_text(full->root(), "/cfg"));
    EXPECT_TRUE(ui::find(full->root(), "c2"));
    // The caption only stands in for missing children: here the path is shown alone, while the
    // empty list below counts as no children and brings the caption back.
    EXPECT_FALSE(find_text(full->root(), "Schema-bound surface: /cfg"));
    auto empty_children = draw(R"({"id":"a","type":"auto-surface","src":"/cfg","children":[]})");
    EXPECT_TRUE(find_text(empty_children->root(), "Schema-bound surface: /cfg"));
}

// The panel is 460 px wide unless the kind says otherwise. A mode that is not a text gives way to
// the variant, so 3 with "sheet" gives 480, while "Sheet" matches no kind because case counts. To
// be drawn, the overlay needs a boolean true for open; a null in its state beats the prop, and
// `visible` can still hide it.
TEST_F(Surfaces, OverlayKindsAndOpenRule) {
    struct Case {
        const char* json;
        bool drawn;
        // Read only for rows that are drawn; the zeros are fillers.
        float width;
    };
    const Case cases[] = {
        {R"({"id":"o","type":"overlay","props":{"open":true}})", true, 460},
        {R"({"id":"o","type":"overlay","props":{"open":true,"mode":3,"variant":"sheet"}})", true,
         480},
        {R"({"id":"o","type":"overlay","props":{"open":true,"mode":"Sheet"}})", true, 460},
        {R"({"id":"o","type":"overlay","props":{"open":true,"variant":"drawer"}})", true, 390},
        {R"({"id":"o","type":"overlay","props":{"open":"true"}})", false, 0},
        {R"({"id":"o","type":"overlay","props":{"open":true},"state":{"open":null}})", false, 0},
        {R"({"id":"o","type":"overlay","props":{"open":true},"visible":"false"})", false, 0},
        {R"({"id":"o","type":"overlay","props":{"open":true},"state":{"on":false},"visible":"$state.on"})",
         false, 0},
    };
    for (const auto& c : cases) {
        auto s = render_tests::lay_out(
            renderer::render_overlay(node(c.json), *w.store, theme, {}, w.cx()));
        auto panel = ui::find(s->root(), "overlay-modal-o");
        // Stops here on a mismatch.
        ASSERT_EQ(panel.has_value(), c.drawn) << c.json;
        if (panel) {
            EXPECT_FLOAT_EQ(panel->bounds.width, c.width) << c.json;
        }
    }
}

TEST_F(Surfaces, OverlayChildrenSeeTheOverlayState) {
    core::JsonObject scope;
    scope.insert_or_assign("k", core::JsonValue(std::string("frame")));
    scope.insert_or_assign("z", core::JsonValue(1));
    auto n = node(R"({"id":"o","type":"overlay","props":{"open":true},"state":{"k":"mine"},
        "children":[{"id":"c","type":"chip"}]})");
    auto s = render_tests::lay_out(renderer::render_overlay(n, *w.store, theme, scope, w.cx()));
    // The overlay's "mine" replaces the outer "frame", and "z" passes through untouched.
    EXPECT_EQ(ui::find(s->root(), "c")->text, R"({"k":"mine","z":1})");
}

TEST_F(Surfaces, OverlayWindowContent) {
    auto n = node(
        R"({"id":"o","type":"overlay","props":{"variant":"spotlight"},"state":{"k":"ov","x":"${entry.a}"},
        "children":[{"id":"c","type":"chip"},{"id":"slot","type":"view","$ref":"content"}]})");
    // No theme is handed to the window content, so it has to work one out from the store; the dark
    // setting must be in place before the call.
    w.store->page_chrome().set_dark(true);
    // This node has no open prop, yet its content is built: the open rule of render_overlay does
    // not apply here.
    auto e = renderer::render_native_overlay_window_content(n, *w.store, w.cx());
    EXPECT_EQ(e.id, "native-overlay-body-o");
    EXPECT_EQ(e.style.background, ui::Color::rgba(0x1E2028D8));
    EXPECT_EQ(e.style.padding.left, ui::Length::px(16));
    // Page state first, the overlay's value wins in place; expressions stay as written.
    EXPECT_EQ(ui::find(e, "c")->text, R"({"k":"ov","only":1,"x":"${entry.a}"})");
    // The child that refers to "content" must not leave a slot element behind in an overlay
    // window.
    EXPECT_FALSE(ui::find(e, "vop-wrapper-content-slot"));

    // Mode and variant disagree on purpose; the outcome is 20 px of padding and the theme's
    // surface colour, unlike the spotlight above.
    auto sheet =
        node(R"({"id":"o","type":"overlay","props":{"mode":"sheet","variant":"lightbox"}})");
    auto plain = renderer::render_native_overlay_window_content(sheet, *w.store, w.cx());
    EXPECT_EQ(plain.id, "native-overlay-body-o");
    EXPECT_EQ(plain.style.padding.left, ui::Length::px(20));
    // The page reference sets only the palette; the tone comes from the manifest.
    auto expected = VopTheme::from_axes_with_tone("calm", "rose", std::nullopt, true);
    EXPECT_EQ(plain.style.background, ui::Color::rgb(expected.surface));
}

// Collecting goes in document order and does not look inside an overlay it has found, so o2 within
// o1 is left out.
TEST(PageTree, Queries) {
    auto tree = node(R"({"id":"r","type":"view","children":[
        {"id":"a","type":"view","children":[{"id":"o1","type":"overlay","children":[{"id":"o2","type":"overlay"}]}]},
        {"id":"b","type":"view","children":[{"id":"deep","type":"content"},{"id":"o3","type":"overlay"}]}]})");
    std::vector<const VopJsonNode*> found;
    renderer::collect_overlay_nodes(tree, found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->id, "o1");
    EXPECT_EQ(found[1]->id, "o3");
    // Emptied so the count covers this call alone. It starts at o1 itself, which shows that the
    // starting node is included and o2 is still skipped.
    found.clear();
    renderer::collect_overlay_nodes(tree.children->at(0).children->at(0), found);
    EXPECT_EQ(found.size(), 1u);

    EXPECT_TRUE(renderer::subtree_has_id(tree, "deep"));
    EXPECT_FALSE(renderer::subtree_has_id(tree.children->at(0), "deep"));
    EXPECT_FALSE(renderer::subtree_has_content_slot(tree));  // a type "content" is no slot
    // The reference has to be exactly "content"; "contents" does not count.
    EXPECT_FALSE(
        renderer::subtree_has_content_slot(node(R"({"id":"x","type":"view","$ref":"contents"})")));
    EXPECT_TRUE(renderer::subtree_has_content_slot(
        node(R"({"id":"x","type":"view","children":[{"id":"y","type":"v","$ref":"content"}]})")));

    struct Case {
        const char* json;
        bool row;
    };
    // A row is asked for by "row" or "horizontal", or by an object whose direction says so; other
    // case, another kind or an empty object means a column.
    const Case cases[] = {
        {R"({"id":"x","type":"view"})", false},
        {R"({"id":"x","type":"view","props":{"layout":"row"}})", true},
        {R"({"id":"x","type":"view","props":{"layout":"horizontal"}})", true},
        {R"({"id":"x","type":"view","props":{"layout":"Row"}})", false},
        {R"({"id":"x","type":"view","props":{"layout":"column"}})", false},
        {R"({"id":"x","type":"view","props":{"layout":{"direction":"horizontal"}}})", true},
        {R"({"id":"x","type":"view","props":{"layout":{"direction":1}}})", false},
        {R"({"id":"x","type":"view","props":{"layout":{}}})", false},
    };
    StoreWorld w{kSurfacesApp};
    for (const auto& c : cases)
        EXPECT_EQ(renderer::layout_dir_is_row(node(c.json), *w.store), c.row) << c.json;
}

}  // namespace
