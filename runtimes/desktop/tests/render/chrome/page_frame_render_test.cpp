/*
 * Renders whole pages from small JSON apps and checks the frame around them: wrapper and content
 * slot, the page's scroll area, overlays, the toast and the context chat button or panel. A test
 * builds a StoreWorld, changes state through its store, then renders again, because an element
 * tree or surface shows the state it was built from. Checks that need positions or clicks go
 * through the fixture's draw, which lays the page out at 1280 × 800; the others inspect the bare
 * element tree. Clicks and pointer events are checked as calls recorded by the host, which leave
 * the store as it was, so a test that needs the effect applies it itself.
 */
#include <gtest/gtest.h>

#include "render/renderer/render_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::StoreWorld;

// Each page tries a different choice of the frame. "home" is a plain view with overlays among its
// children, "bare" turns the wrapper off yet holds a content slot of its own, "shell" has an
// app-shell root, "locked" requires a login and "quiet" has a row as its root. The chat is enabled
// for the whole app, so a page without the chat button lacks it for some other reason.
constexpr const char* kFrameApp = R"({
  "manifest": {
    "defaultPage": "home",
    "wrapper": "wrapper.json",
    "contextChat": {"enabled": true},
    "pages": {
      "home": {"tree": "home.json"},
      "bare": {"tree": "bare.json", "wrapper": false},
      "shell": {"tree": "shell.json"},
      "locked": {"tree": "locked.json", "access": {"requireLogin": true}},
      "quiet": {"tree": "quiet.json"}
    }
  },
  "pages": {
    "home": {"id": "home-root", "type": "view", "children": [
      {"id": "a", "type": "chip"},
      {"id": "b", "type": "chip", "props": {"bleed": "full"}},
      {"id": "sheet", "type": "overlay", "props": {"mode": "sheet", "open": true, "title": "Pick"},
       "children": [{"id": "in-sheet", "type": "chip"}]},
      {"id": "dlg", "type": "overlay", "props": {"open": true}},
      {"id": "shut", "type": "overlay", "props": {"mode": "drawer", "open": true}, "state": {"open": "true"}}
    ]},
    "bare": {"id": "bare-root", "type": "web-page", "children": [
      {"id": "bare-probe", "type": "chip"}, {"id": "nested-slot", "type": "view", "$ref": "content"}]},
    "shell": {"id": "shell-root", "type": "app-shell"},
    "locked": {"id": "locked-root", "type": "web-page", "children": [{"id": "secret", "type": "chip"}]},
    "quiet": {"id": "quiet-root", "type": "view", "props": {"layout": {"direction": "row"}}, "children": [
      {"id": "q", "type": "chip"}]}
  },
  "wrapper": {"id": "wrap", "type": "section", "children": [{"id": "slot", "type": "view", "$ref": "content"}]}
})";

// Makes a "chip" node a 20 px high text whose element id is the plain node id, so tests can look
// up "a" or "b" directly. The renderers behind register_all_renderers add prefixes instead, as in
// "view-page" for the node "page".
void register_frame_probe() {
    renderer::register_node_renderer(
        "chip", [](const VopJsonNode& node, runtime::PageView, VopTheme, const core::JsonObject&,
                   const core::JsonObject&,
                   const renderer::UiCx&) { return ui::text(node.id).with_id(node.id).h(20); });
}

// Fixture for the tests that need the probe chip. Renderer registration outlasts a single test,
// and some tests below register the full set, so SetUp registers the probe anew before each one.
class PageFrame : public ::testing::Test {
protected:
    void SetUp() override { register_frame_probe(); }
    // The returned surface owns the elements that find and find_text point into, so it must be
    // kept while such a pointer is in use. Passing a temporary, as in bounds(*draw(w), id), is
    // fine because the rectangle is copied out before the surface goes.
    std::unique_ptr<ui::Surface> draw(StoreWorld& w) {
        return render_tests::lay_out(renderer::render_vop_page(*w.store, w.cx()));
    }
    // A missing id fails the test but does not stop it, since a gtest ASSERT cannot be used in a
    // function that returns a value. The caller then goes on with an empty rectangle, so a second
    // failure on its numbers may only be an echo of the first.
    ui::Rect bounds(const ui::Surface& s, std::string_view id) {
        auto f = ui::find(s.root(), id);
        EXPECT_TRUE(f) << id;
        return f ? f->bounds : ui::Rect{};
    }
};

TEST_F(PageFrame, WrapperDrawsThePageIntoItsContentSlot) {
    StoreWorld w(kFrameApp);
    auto s = draw(w);
    EXPECT_EQ(bounds(*s, "vop-page-scroll-viewport").width, 1280);
    auto slot = bounds(*s, "vop-wrapper-content-slot");
    // The section is centred in the 1280 px page: (1280 - 1140) / 2 = 70 px on either side.
    EXPECT_FLOAT_EQ(slot.x, 70);  // inside the section: 1140 wide, centred
    EXPECT_FLOAT_EQ(slot.width, 1140);
    // Flattened root: each child in a padded 1244 px column, a bleeding child at full slot width.
    auto a = bounds(*s, "a");
    // The plain child is inset by 32 px on both sides of the slot: 70 + 32 = 102, and 1140 - 64 =
    // 1076. The child with "bleed": "full" skips that inset and takes the slot's own 70 and 1140.
    EXPECT_FLOAT_EQ(a.x, 102);
    EXPECT_FLOAT_EQ(a.width, 1076);
    auto b = bounds(*s, "b");
    EXPECT_FLOAT_EQ(b.x, 70);
    EXPECT_FLOAT_EQ(b.width, 1140);
    EXPECT_GT(b.y, a.y);
}

TEST_F(PageFrame, UnflattenedRootDrawsWholeWithSidePadding) {
    StoreWorld w(kFrameApp, "quiet");
    auto s = draw(w);
    auto slot = bounds(*s, "vop-wrapper-content-slot");
    // The root (a row view) stays whole inside the slot's 32 px side padding.
    auto slot_el = ui::find(s->root(), "vop-wrapper-content-slot");
    // Stops the test before children[0] is read, which would be out of range for an empty slot.
    ASSERT_TRUE(slot_el && !slot_el->element->children.empty());
    // The root is taken by position, as the slot's first child. Its own bounds carry the padding
    // here, while in a flattened page the inset shows on the root's children.
    auto root = slot_el->element->children[0].layout.bounds;
    EXPECT_FLOAT_EQ(root.x, slot.x + 32);
    EXPECT_FLOAT_EQ(root.width, slot.width - 64);
}

// What the root's props say at run time decides whether the slot draws it whole: a root that
// lays out a row or gives itself a height stays whole, so a child bleeding to the slot's edges
// in the flattened root stays inside the root's side padding.
TEST_F(PageFrame, AnOverrideOfTheRootsLayoutOrHeightKeepsItWhole) {
    app_modules::register_all_renderers();
    // Must follow register_all_renderers, so that the chip lambda is the last one registered and
    // "b" can be found under its plain id.
    register_frame_probe();
    struct Row {
        const char* key;
        const char* value;
    };
    // Three separate ways for a root to stay whole: a row layout, a height in its style and a
    // height in its size. Each gets a new StoreWorld, so no override carries over to the next row.
    for (const auto& row : {Row{"layout", R"({"direction":"row"})"},
                            Row{"style", R"({"height":"100%"})"}, Row{"size", R"({"height":400})"}}) {
        SCOPED_TRACE(row.key);
        StoreWorld w(kFrameApp);
        // The starting point: without an override the root is flattened and "b" bleeds to the
        // slot's edge at 70. This draw also comes before the override, so the choice has to be
        // made again at each render, not once at load.
        EXPECT_FLOAT_EQ(bounds(*draw(w), "b").x, 70);
        w.store->node_states().override_prop("home-root", row.key,
                                             *core::JsonValue::parse(row.value));
        auto s = draw(w);
        // At least 70 + 32 = 102. It is not an equality because in the row layout "b" stands to
        // the right of "a" and so starts further in.
        EXPECT_GE(bounds(*s, "b").x, bounds(*s, "vop-wrapper-content-slot").x + 32);
    }
}

// "wrapper": false takes away the scroll viewport, the slot and the chat button together, although
// the manifest enables the chat. The page's own node with "$ref": "content" must not bring a slot
// back.
TEST_F(PageFrame, PageWithoutWrapperHasNoScrollAreaSlotOrChat) {
    StoreWorld w(kFrameApp, "bare");
    auto s = draw(w);
    EXPECT_TRUE(ui::find(s->root(), "bare-probe"));
    EXPECT_FALSE(ui::find(s->root(), "vop-page-scroll-viewport"));
    EXPECT_FALSE(
        ui::find(s->root(), "vop-wrapper-content-slot"));  // no permission inside a page tree
    EXPECT_FALSE(ui::find(s->root(), "vop-context-chat-fab"));
}

TEST_F(PageFrame, ThePageScrollsWhereTheWrapperScrollsAroundItsSlot) {
    // Without a scrolling area around the slot the viewport holds the page's scroll.
    {
        StoreWorld w(kFrameApp);
        // Rendered without layout: the scroll handle sits on the element itself, so no sizes are
        // needed to compare it.
        auto e = renderer::render_vop_page(*w.store, w.cx());
        auto viewport = ui::find(e, "vop-page-scroll-viewport");
        ASSERT_TRUE(viewport);
        EXPECT_EQ(viewport->element->scroll_handle, w.store->view_tables().page_scroll());
    }
    // A wrapper that scrolls its main area beside a rail: that area holds it, and the viewport
    // around the whole wrapper does not.
    std::string app = kFrameApp;
    // This text must match the wrapper line in kFrameApp character for character. If the two drift
    // apart, find returns npos and replace throws std::out_of_range.
    const std::string plain =
        R"("wrapper": {"id": "wrap", "type": "section", "children": [{"id": "slot", "type": "view", "$ref": "content"}]})";
    app.replace(app.find(plain), plain.size(),
                R"("wrapper": {"id": "shell", "type": "view", "props": {"layout": {"direction": "row"}, "style": {"height": "100%"}}, "children": [
                     {"id": "rail", "type": "view", "props": {"style": {"overflowY": "auto"}}},
                     {"id": "main", "type": "view", "props": {"style": {"flex": "1", "overflowY": "auto"}}, "children": [
                       {"id": "slot", "type": "view", "$ref": "content"}]}]})");
    app_modules::register_all_renderers();
    register_frame_probe();
    StoreWorld w(app.c_str());
    auto e = renderer::render_vop_page(*w.store, w.cx());
    // Gives the scroll handle of an element, or null when the element is missing, after marking
    // the test as failed.
    auto handle_of = [&](std::string_view id) {
        auto found = ui::find(e, id);
        EXPECT_TRUE(found) << id;
        return found ? found->element->scroll_handle : nullptr;
    };
    // Rules out a null page scroll first. Without this, an element that has no handle would
    // compare equal to it and the next check would prove nothing.
    ASSERT_TRUE(w.store->view_tables().page_scroll());
    EXPECT_EQ(handle_of("vop-scroll-view-main"), w.store->view_tables().page_scroll());
    // The rail scrolls as well, but it does not contain the slot. Scrolling by itself is therefore
    // not enough to receive the page's handle.
    EXPECT_NE(handle_of("vop-scroll-view-rail"), w.store->view_tables().page_scroll());
    EXPECT_NE(handle_of("vop-page-scroll-viewport"), w.store->view_tables().page_scroll());
}

// A wrapper like the built-in apps': a rail beside a main area that scrolls around the slot.
constexpr const char* kRailApp = R"({
  "manifest": {"defaultPage": "bento", "wrapper": "wrapper.json", "pages": {
    "bento": {"tree": "bento.json"}, "sized": {"tree": "sized.json"}, "stray": {"tree": "stray.json"}}},
  "pages": {
    "bento": {"id": "page", "type": "view", "props": {"style": {"height": "760px"}}, "children": [
      {"id": "board", "type": "wm", "state": {"__wm_strategy": "bento"}, "children": [
        {"id": "editor", "type": "wm-surface", "props": {"title": "Editor", "colSpan": 8},
         "children": [{"type": "text", "props": {"content": "Editor body"}}]},
        {"id": "notes", "type": "wm-surface", "props": {"title": "Notes", "colSpan": 4},
         "children": [{"type": "text", "props": {"content": "Notes body"}}]},
        {"id": "log", "type": "wm-surface", "props": {"title": "Log", "span": 6},
         "children": [{"type": "text", "props": {"content": "Log body"}}]}]}]},
    "sized": {"id": "page", "type": "view", "props": {"size": {"height": 760}}, "children": [
      {"id": "board", "type": "wm", "state": {"__wm_strategy": "bento"}, "children": [
        {"id": "editor", "type": "wm-surface", "props": {"title": "Editor"},
         "children": [{"type": "text", "props": {"content": "Editor body"}}]}]}]},
    "stray": {"id": "stray", "type": "view", "children": [
      {"id": "holder", "type": "view", "props": {"style": {"padding": "12px"}}, "children": [
        {"type": "text", "props": {"content": "First line"}},
        {"type": "text", "props": {"content": "Second line"}},
        {"id": "inner", "type": "view", "children": [{"type": "view", "$ref": "content"}]}]},
      {"type": "text", "props": {"content": "After the holder"}}]}
  },
  "wrapper": {"id": "shell", "type": "view", "props": {"layout": {"direction": "row"}, "style": {"height": "100%"}}, "children": [
    {"id": "rail", "type": "view", "props": {"size": {"width": 160}}},
    {"id": "main", "type": "view", "props": {"style": {"flex": "1", "padding": "16px 20px", "overflowY": "auto"}}, "children": [
      {"type": "view", "$ref": "content"}]}]}
})";

// Shared edges count as inside, so a rectangle lies inside itself.
bool inside(const ui::Rect& inner, const ui::Rect& outer) {
    return inner.y >= outer.y && inner.bottom() <= outer.bottom() && inner.x >= outer.x &&
           inner.right() <= outer.right();
}

// A page root that gives itself a height keeps it in the wrapper's slot, so a window manager
// filling it shows its cards whole, bodies and all.
TEST_F(PageFrame, ARootWithItsOwnHeightKeepsItInTheSlot) {
    app_modules::register_all_renderers();
    struct Row {
        const char* page;  // the height in the root's style, or in its size
        std::vector<const char*> bodies;
    };
    for (const auto& row : {Row{"bento", {"Editor body", "Notes body", "Log body"}},
                            Row{"sized", {"Editor body"}}}) {
        SCOPED_TRACE(row.page);
        StoreWorld w(kRailApp, row.page);
        auto s = draw(w);
        // 760 is the height the root asks for, in its style on "bento" and in its size on "sized".
        // It must survive the slot, whose surrounding area scrolls.
        EXPECT_FLOAT_EQ(bounds(*s, "view-page").height, 760);
        const ui::Rect scroller = bounds(*s, "wm-bento-scroller-board");
        EXPECT_TRUE(inside(scroller, bounds(*s, "view-page")));
        for (const char* body : row.bodies) {
            const ui::Element* text = render_tests::find_text(s->root(), body);
            // An ASSERT, because the next line dereferences the pointer. On failure it leaves the
            // whole test, not just this pass of the loop.
            ASSERT_TRUE(text) << body;
            EXPECT_TRUE(inside(text->layout.bounds, scroller)) << body;
        }
    }
    // Puts the probe back after the full set. A failed ASSERT above skips this line, but tests in
    // this fixture still get the probe from SetUp.
    register_frame_probe();
}

// A content slot inside a page tree draws nothing, and the view holding it is an ordinary view:
// as tall as what it holds, above what follows it.
TEST_F(PageFrame, AViewHoldingAStraySlotHoldsItsChildren) {
    // The page is drawn in the wrapper's slot while its node "inner" names the content again,
    // which would put the page inside itself. The texts around it show that the stray slot neither
    // draws nor disturbs the layout.
    app_modules::register_all_renderers();
    StoreWorld w(kRailApp, "stray");
    auto s = draw(w);
    const ui::Rect holder = bounds(*s, "view-holder");
    for (const char* line : {"First line", "Second line"}) {
        const ui::Element* text = render_tests::find_text(s->root(), line);
        ASSERT_TRUE(text) << line;
        EXPECT_TRUE(inside(text->layout.bounds, holder)) << line;
    }
    const ui::Element* after = render_tests::find_text(s->root(), "After the holder");
    ASSERT_TRUE(after);
    EXPECT_GE(after->layout.bounds.y, holder.bottom());
    register_frame_probe();
}

// An app-shell root loses only the scroll viewport. The wrapper and its slot are still drawn,
// unlike on the "bare" page, where both are gone.
TEST_F(PageFrame, ShellRootGetsNoScrollArea) {
    StoreWorld w(kFrameApp, "shell");
    auto s = draw(w);
    EXPECT_FALSE(ui::find(s->root(), "vop-page-scroll-viewport"));
    auto slot = bounds(*s, "vop-wrapper-content-slot");
    EXPECT_GT(slot.width, 0);
}

TEST_F(PageFrame, BlockedPageWithoutPeerIsAnEmptyBox) {
    StoreWorld w(kFrameApp, "locked");
    w.store->page_session().apply_session_ctx({});
    // An empty session leaves requireLogin unmet. Checking the block before rendering ties the
    // empty box below to the access rule, not to a page that failed to draw for another reason.
    ASSERT_TRUE(w.store->page_blocked_by_access());
    auto e = renderer::render_vop_page(*w.store, w.cx());
    EXPECT_TRUE(e.children.empty());
    EXPECT_FALSE(ui::find(e, "secret"));
}

TEST_F(PageFrame, MissingPageShowsTheNote) {
    StoreWorld w(kFrameApp);
    // The manifest still names "home" as the default page and still enables the chat; only the
    // trees are gone. The frame must then show its note and leave out the chat button.
    w.reload_bundle([](VopAppBundle& b) { b.pages.clear(); });  // no page has a tree
    auto e = renderer::render_vop_page(*w.store, w.cx());
    EXPECT_TRUE(render_tests::find_text(e, "No active VOP page loaded"));
    EXPECT_FALSE(ui::find(e, "vop-context-chat-fab"));
}

TEST_F(PageFrame, InlineOverlaysDrawAboveTheContentAndCloseThroughTheHost) {
    StoreWorld w(kFrameApp);
    auto s = draw(w);
    // The dialog kind is left to overlay windows; a state `open` that is a string keeps "shut"
    // closed.
    EXPECT_EQ(render_tests::count_ids_with_prefix(s->root(), "overlay-modal-"), 1);
    auto backdrop = bounds(*s, "overlay-backdrop-sheet");
    EXPECT_EQ(backdrop, (ui::Rect{0, 0, 1280, 800}));
    auto panel = bounds(*s, "overlay-modal-sheet");
    // The sheet is centred and rests on the bottom edge: (1280 - 480) / 2 = 400, with its bottom
    // at 800.
    EXPECT_FLOAT_EQ(panel.width, 480);
    EXPECT_FLOAT_EQ(panel.x, 400);
    EXPECT_FLOAT_EQ(panel.bottom(), 800);
    EXPECT_TRUE(render_tests::find_text(s->root(), "Pick"));
    // The page's probe under the backdrop is hit last: the overlay is on top.
    auto path = s->hit_path(bounds(*s, "a").center());
    ASSERT_FALSE(path.empty());
    bool backdrop_first = false;
    for (const auto* e : path) backdrop_first |= e->id == "overlay-backdrop-sheet";
    EXPECT_TRUE(backdrop_first);

    // Clicks on the sheet's content and on its panel must not reach the backdrop behind them, or
    // using the sheet would close it.
    ASSERT_TRUE(ui::dispatch_click(*s, "in-sheet"));
    ASSERT_TRUE(ui::dispatch_click(*s, "overlay-modal-sheet"));
    EXPECT_TRUE(w.host->calls.empty());
    // Both clicks land on the same surface. The host only records the first close, so the sheet is
    // still there for the backdrop click, and two identical calls are expected.
    ASSERT_TRUE(ui::dispatch_click(*s, "overlay-close-sheet"));
    ASSERT_TRUE(ui::dispatch_click(*s, "overlay-backdrop-sheet"));
    const Call close{"vop_set_node_state", {"sheet", "open", "false"}};
    EXPECT_EQ(w.host->calls, (std::vector<Call>{close, close}));
}

TEST_F(PageFrame, ClosedOverlayStateWinsOverProp) {
    StoreWorld w(kFrameApp);
    // A real boolean in the state overrules the prop "open": true, which stays as it was in the
    // page tree.
    w.store->node_states().apply_state_write("sheet", "open", core::JsonValue(false));
    auto s = draw(w);
    EXPECT_FALSE(ui::find(s->root(), "overlay-modal-sheet"));
}

TEST_F(PageFrame, ToastSitsAboveTheBottomAndExpires) {
    StoreWorld w(kFrameApp);
    auto theme = renderer::page_theme(*w.store);
    struct Case {
        const char* intent;
        std::uint32_t colour;
    };
    for (const auto& c :
         {Case{"success", theme.success}, Case{"error", theme.danger}, Case{"danger", theme.danger},
          Case{"warning", theme.text}, Case{"info", theme.text}}) {
        // Stamped with the test clock's present time, so the toast has age 0 in each pass and
        // replaces the one before. "error" and "danger" share a colour, while "warning" and "info"
        // keep the plain text colour.
        w.store->show_toast(PageToast{"Saved", c.intent, w.world.now, {}});
        auto s = draw(w);
        auto toast = ui::find(s->root(), "vop-toast");
        ASSERT_TRUE(toast) << c.intent;
        EXPECT_FLOAT_EQ(toast->bounds.center().x, 640) << c.intent;
        EXPECT_FLOAT_EQ(toast->bounds.bottom(), 800 - 24) << c.intent;
        EXPECT_EQ(toast->style->text.color, ui::Color::rgb(c.colour)) << c.intent;
        EXPECT_TRUE(render_tests::find_text(*toast->element, "Saved"));
    }
    // Moves the test clock instead of waiting. The last toast, the "info" one, is then 3250 ms old
    // and must be gone; the exact moment it disappears is not pinned down here.
    w.world.now += std::chrono::milliseconds(3250);
    EXPECT_FALSE(ui::find(draw(w)->root(), "vop-toast"));
}

TEST_F(PageFrame, ContextChatButtonTogglesThePanel) {
    StoreWorld w(kFrameApp);
    // Closes the sheet, whose backdrop would otherwise cover the whole window, including the
    // corner where the button sits.
    w.store->node_states().apply_state_write("sheet", "open", core::JsonValue(false));
    auto s = draw(w);
    EXPECT_EQ(bounds(*s, "vop-context-chat-fab"),
              (ui::Rect{1280 - 24 - 48, 800 - 24 - 48, 48, 48}));
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-context-chat-fab"));
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_toggle_context_chat", {}}}));
    // The click above only recorded a call, so the test opens the chat itself. The button must
    // give way once the chat is open.
    w.store->chat_dock().toggle_open();
    EXPECT_FALSE(ui::find(draw(w)->root(), "vop-context-chat-fab"));
}

// A stand-in for the chat renderers' panel: it fills the box the frame places it in.
class PageFramePanel : public PageFrame {
protected:
    void SetUp() override {
        PageFrame::SetUp();
        // The hook is shared by all rendering, not held by a StoreWorld, so TearDown has to clear
        // it or later tests would draw this panel too.
        renderer::page_frame_hooks().context_chat_panel =
            [](const VopContextChatConfig&, runtime::PageView, VopTheme, const renderer::UiCx&) {
                return ui::div().with_id("panel-probe").size_full();
            };
    }
    void TearDown() override { renderer::page_frame_hooks().context_chat_panel = nullptr; }
    static ui::MouseEvent release_at(float x, float y, ui::MouseButton button) {
        ui::MouseEvent e;
        e.position = {x, y};
        e.button = button;
        return e;
    }
    // Setting a panel mode is enough to have the panel drawn, with no toggle_open. The sheet is
    // closed first so that its backdrop does not lie over the page.
    static void open_chat(StoreWorld& w, std::uint8_t mode) {
        w.store->node_states().apply_state_write("sheet", "open", core::JsonValue(false));
        w.store->chat_dock().set_panel_mode(mode);
    }
    // A press at (x0, y0) dragged to (x1, y1) in a page `width` × `height`, then let go.
    static void drag(StoreWorld& w, ChatPanelDrag::Kind kind, float x0, float y0, float x1,
                     float y1, float width, float height) {
        // Drives the dock directly, without a surface or host calls. The order matters: begin
        // fixes the press point, update applies the distance from it, and end keeps the result for
        // the next draw or drag.
        w.store->chat_dock().begin_panel_drag(kind, x0, y0, width, height);
        w.store->chat_dock().update_panel_drag(x1, y1, width, height);
        w.store->chat_dock().end_panel_drag();
    }
};

TEST_F(PageFramePanel, FloatingPanelSizesAndPlace) {
    using Kind = ChatPanelDrag::Kind;
    struct Case {
        float corner_x, corner_y;  // where the corner is let go, in a 1280 × 2000 page
        float drawn_width, drawn_height;
    };
    for (auto c : {Case{0, 0, 320, 320}, Case{5000, 5000, 760, 820}, Case{720, 620, 420, 580}}) {
        StoreWorld w(kFrameApp);
        open_chat(w, kChatPanelFloating);
        auto s = draw(w);
        // Never moved: 24 px from the bottom-right corner.
        EXPECT_EQ(bounds(*s, "panel-probe"), (ui::Rect{1280 - 24 - 420, 800 - 24 - 580, 420, 580}));
        EXPECT_FALSE(ui::find(s->root(), "vop-context-chat-fab"));
        // Moved by its bar from (1000, 500): the press first pins it where it was drawn.
        drag(w, Kind::Move, 1000, 500, 464, 344, 1280, 800);
        EXPECT_EQ(bounds(*draw(w), "panel-probe"), (ui::Rect{300, 40, 420, 580}));
        // Resized by its corner (at 720, 620) within 320..760 × 320..820.
        drag(w, Kind::FloatResizeCorner, 720, 620, c.corner_x, c.corner_y, 1280, 2000);
        EXPECT_EQ(bounds(*draw(w), "panel-probe"),
                  (ui::Rect{300, 40, c.drawn_width, c.drawn_height}))
            << c.corner_x;
    }
}

TEST_F(PageFramePanel, OverlaySidebarAndDock) {
    StoreWorld w(kFrameApp);
    open_chat(w, kChatPanelOverlay);
    // The sidebar's edge pressed at x 900 and let go at `to` in a 1280-px page; the panel starts
    // 400 wide and each row goes on from the width the row before left.
    for (auto [to, drawn] : {std::pair{1200.f, 320.f}, {-2000.f, 760.f}, {1160.f, 500.f}}) {
        drag(w, ChatPanelDrag::Kind::SidebarResize, 900, 0, to, 0, 1280, 800);
        auto s = draw(w);
        EXPECT_EQ(bounds(*s, "panel-probe"), (ui::Rect{1280 - drawn, 0, drawn, 800})) << to;
        // Over the page: the page keeps the whole width.
        EXPECT_EQ(bounds(*s, "vop-page-scroll-viewport").width, 1280);
    }
    w.store->chat_dock().set_panel_mode(kChatPanelDock);
    auto s = draw(w);
    EXPECT_FALSE(ui::find(s->root(), "vop-context-chat-fab"));
    auto panel = bounds(*s, "panel-probe");
    auto page = bounds(*s, "vop-page-scroll-viewport");
    EXPECT_FLOAT_EQ(page.right(), panel.x) << "the dock sits beside the page";
}

TEST_F(PageFramePanel, APanelDragFollowsMovesAndEndsOnAnyRelease) {
    StoreWorld w(kFrameApp);
    open_chat(w, kChatPanelFloating);
    auto s = draw(w);
    s->mouse_up(release_at(10, 10, ui::MouseButton::Left));
    EXPECT_TRUE(w.host->calls.empty()) << "no drag, no listener";

    w.store->chat_dock().begin_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1280, 800);
    // Drawn again after the drag began, because the listeners are attached at render time; the
    // earlier surface has none.
    s = draw(w);
    s->mouse_move({200, 300});
    ASSERT_EQ(w.host->calls.size(), 1u);
    EXPECT_EQ(w.host->calls[0], (Call{"vop_update_context_chat_drag",
                                      {"200.000000", "300.000000", "1280.000000", "800.000000"}}));
    // Released outside the window: the drag still ends, once.
    s->mouse_up(release_at(-40, 950, ui::MouseButton::Left));
    ASSERT_EQ(w.host->calls.size(), 2u);
    EXPECT_EQ(w.host->calls[1], (Call{"vop_end_context_chat_drag", {}}));
    s->mouse_up(release_at(40, 50, ui::MouseButton::Right));
    EXPECT_EQ(w.host->calls.size(), 2u) << "only the left button ends it";
}

TEST_F(PageFramePanel, APanelDragRightOfTheRailIsMeasuredFromThePage) {
    StoreWorld w(kFrameApp);
    open_chat(w, kChatPanelFloating);
    w.store->page_chrome().set_page_rail_width(210);
    // With a 210 px rail the page is 1280 - 210 = 1070 px wide, and that width is what the calls
    // below report.
    w.store->chat_dock().begin_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1070, 800);
    auto s = draw(w);
    s->mouse_move({200, 300});
    s->mouse_move({500, 300});
    ASSERT_EQ(w.host->calls.size(), 2u);
    // The pointer at x 200 is still over the rail: 200 - 210 = -10, which is held at 0. At x 500
    // it gives 500 - 210 = 290. The height is not shifted.
    EXPECT_EQ(w.host->calls[0], (Call{"vop_update_context_chat_drag",
                                      {"0.000000", "300.000000", "1070.000000", "800.000000"}}));
    EXPECT_EQ(w.host->calls[1].args[0], "290.000000");
}

TEST_F(PageFrame, ClickAfterTheWindowIsGoneDoesNothing) {
    StoreWorld w(kFrameApp);
    w.store->node_states().apply_state_write("sheet", "open", core::JsonValue(false));
    auto s = draw(w);
    // Dropped after drawing, so the button's handler outlives the host it was built with. The
    // click is still delivered and returns true, and the handler has to manage without a host.
    w.host.reset();
    EXPECT_TRUE(ui::dispatch_click(*s, "vop-context-chat-fab"));
}

}  // namespace
