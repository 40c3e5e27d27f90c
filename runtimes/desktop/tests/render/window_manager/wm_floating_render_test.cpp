// Floating windows and virtual desktops: placement, stacking, controls, taskbar, strategy and
// desktop buttons, and the title-bar drag followed by the frame of the window that pressed.

#include "ui/focus.hpp"
#include "render/chrome/page_frame.hpp"
#include "render/window_manager/wm.hpp"
#include "render/window_manager/wm_drag.hpp"
#include "wm_fixture.hpp"

namespace wm_tests {
namespace {

using render_tests::find_element;

// Builds a wm node with the fixed id "m". The state is passed through whole, so each caller has to
// name the strategy in it.
std::string floating(std::string_view state, std::string_view children,
                     std::string_view props = "{}") {
    return R"({"id":"m","type":"wm","state":)" + std::string(state) + R"(,"props":)" +
           std::string(props) + R"(,"children":)" + std::string(children) + "}";
}

// A window's key is its id plus its index, giving "a-0" and "b-1". The third surface has no id and
// falls back to its title, giving "Log-2".
constexpr const char* kThreeFloating = R"([{"id":"a","type":"wm-surface"},{"id":"b","type":"wm-surface"},
    {"type":"wm-surface","props":{"title":"Log"}}])";
constexpr const char* kFloating = R"({"__wm_strategy":"floating"})";

// The frames on the stage, in drawing order: the parent of each title bar.
std::vector<const ui::Element*> frames(const ui::Element& root) {
    // The results point into the given tree, so the root must stay alive while they are used.
    std::vector<const ui::Element*> out;
    // The walk calls itself, which a plain auto lambda cannot do by name, hence the std::function.
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
        // Parents are taken before their children and siblings in order, so the last entry is the
        // window drawn on top.
        if (!e.children.empty() && e.children[0].id.starts_with("wm-title-")) out.push_back(&e);
        for (const auto& c : e.children) walk(c);
    };
    walk(root);
    return out;
}

// The defaulted comparison is exact, which suits these positions because they are set in styles
// and not measured.
struct Box {
    float x, y, w, h;
    bool operator==(const Box&) const = default;
};
// Reads the requested style and not a layout result, so a drawn tree is enough. The unit is
// dropped, so this only makes sense for frames sized in pixels, not for a maximised one.
Box box_of(const ui::Element& frame) {
    const auto& s = frame.style;
    return {s.inset().left.value, s.inset().top.value, s.width.value, s.height.value};
}

// Each window is placed by its index in the list, starting at 24, 20 and moving 42 right and 34
// down per step. Index 2 thus lands at 108, 88.
TEST_F(WmTest, WindowsCascadeAndClamp) {
    auto e = draw(floating(kFloating, kThreeFloating));
    auto f = frames(e);
    ASSERT_EQ(f.size(), 3u);
    // Without an active value the first surface is active and drawn last.
    EXPECT_EQ(f[2]->children[0].id, "wm-title-m-a-0");
    // Stacking does not alter placement: the first two frames are "b" and "Log" at steps 1 and 2,
    // and the active "a" comes last but keeps step 0.
    EXPECT_EQ(box_of(*f[0]), (Box{66, 54, 440, 320}));
    EXPECT_EQ(box_of(*f[1]), (Box{108, 88, 440, 320}));
    EXPECT_EQ(box_of(*f[2]), (Box{24, 20, 440, 320}));
    EXPECT_EQ(f[2]->style.border_color.top, ui::Color::rgb(theme.accent));
    EXPECT_EQ(f[0]->style.border_color.top, ui::Color::rgb(theme.border));

    struct Row {
        const char* name;
        const char* state;
        const char* props;
        Box box;
    };
    // Stored values are clamped when drawn: x to between -600 and 2400, y to at least 0, width to
    // at least 240 and height to at most 760. In the objects case the strings "9" and "600" are
    // not numbers, so y comes from the plain prop 40 and width from 500.
    const Row rows[] = {
        {"x 5000 draws at 2400",
         R"({"__wm_x_a-0":5000,"__wm_y_a-0":-50})",
         "{}",
         {2400, 0, 440, 320}},
        {"x reaches -600", R"({"__wm_x_a-0":-900})", "{}", {-600, 20, 440, 320}},
        {"width 100 is 240, height 9000 is 760",
         R"({"__wm_w_a-0":100,"__wm_h_a-0":9000})",
         "{}",
         {24, 20, 240, 760}},
        {"position and size objects",
         "{}",
         R"({"position":{"x":300,"y":"9"},"y":40,"size":{"width":"600"},"width":500})",
         {300, 40, 500, 320}},
        {"state wins over props", R"({"__wm_x_a-0":12.5})", R"({"x":300})", {12.5f, 20, 440, 320}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string state = row.state;
        // The strategy goes in right after the opening brace. For an empty state this leaves a
        // trailing comma, which is not valid JSON, so the next line swaps in the ready-made state.
        state.insert(1, R"("__wm_strategy":"floating",)");
        if (state == R"({"__wm_strategy":"floating",})") state = kFloating;
        auto one = draw(floating(
            state, std::string(R"([{"id":"a","type":"wm-surface","props":)") + row.props + "}]"));
        auto fs = frames(one);
        ASSERT_EQ(fs.size(), 1u);
        EXPECT_EQ(box_of(*fs[0]), row.box);
    }
    EXPECT_TRUE(calls().empty());  // drawing writes nothing
}

// The surface is 1600 wide so that window "a", at 1000 and 440 wide, lies fully inside it.
TEST_F(WmTest, ControlsWriteTheirFlags) {
    auto s =
        show(floating(R"({"__wm_strategy":"floating","__wm_x_a-0":1000,"__wm_x_b-1":20})", kThreeFloating),
             {1600, 900});
    // The dots have no text; their names say what they do.
    for (auto [id, name] : {std::pair{"wm-close-m-a-0", "Close"}, std::pair{"wm-min-m-a-0", "Minimise"},
                            std::pair{"wm-max-m-a-0", "Maximise"}}) {
        ASSERT_TRUE(ui::find(s->root(), id)) << id;
        EXPECT_EQ(ui::accessible_name(*ui::find(s->root(), id)->element), name) << id;
    }
    // The tree is not redrawn between clicks, so the other buttons of "a" are still there after
    // its close button has been clicked.
    for (const char* id :
         {"wm-close-m-a-0", "wm-min-m-a-0", "wm-max-m-a-0", "wm-nudge-r-m-a-0", "wm-nudge-l-m-b-1"})
        ASSERT_TRUE(ui::dispatch_click(*s, id)) << id;
    // Each control click stops before the title bar's click; the press still focuses.
    std::vector<Call> writes;
    // The focus writes are set aside here and counted separately below. The key is the second
    // argument of a state write.
    for (const auto& c : calls())
        if (c.args[1] != "__wm_active") writes.push_back(c);
    // Nudges have limits of their own, 0 and 900, tighter than the drawing clamp. A right nudge
    // from 1000 therefore writes 900, and a left nudge from 20 stops at 0.
    EXPECT_EQ(writes, (std::vector<Call>{set_state("m", "__wm_closed_a-0", "true"),
                                         set_state("m", "__wm_minimized_a-0", "true"),
                                         set_state("m", "__wm_maximized_a-0", "true"),
                                         set_state("m", "__wm_x_a-0", "900.0"),
                                         set_state("m", "__wm_x_b-1", "0.0")}));
    // Four of the five clicks hit controls of "a", and each press focuses it once.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), set_state("m", "__wm_active", "\"a-0\"")),
              4);
    // A system window has no close button.
    auto system =
        draw(floating(kFloating, R"([{"id":"a","type":"wm-surface","props":{"system":true}}])"));
    EXPECT_FALSE(ui::find(system, "wm-close-m-a-0"));
    EXPECT_TRUE(ui::find(system, "wm-min-m-a-0"));
}

// The taskbar also lists closed and minimised windows. "a" is both, and the closed mark wins over
// the minimised one.
TEST_F(WmTest, TaskbarRestoresAndMarks) {
    auto s = show(floating(
        R"({"__wm_strategy":"floating","__wm_active":"b-1","__wm_closed_a-0":true,
            "__wm_minimized_a-0":true,"__wm_minimized_Log-2":true})",
        kThreeFloating));
    EXPECT_EQ(text_of(s->root(), "wm-dock-m-a-0"), "＋ a");
    EXPECT_EQ(text_of(s->root(), "wm-dock-m-b-1"), "b");
    EXPECT_EQ(text_of(s->root(), "wm-dock-m-Log-2"), "○ Log");
    EXPECT_EQ(ui::find(s->root(), "wm-dock-m-b-1")->style->background,
              ui::Color::rgb(theme.accent_bg));
    EXPECT_EQ(ui::find(s->root(), "wm-dock-m-Log-2")->style->background,
              ui::Color::rgb(theme.surface_muted));
    // Only "b" is neither closed nor minimised, so it is the only frame on the stage.
    EXPECT_EQ(frames(s->root()).size(), 1u);
    // One click clears both flags and then focuses the window. Clearing only one would leave "a"
    // hidden.
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-dock-m-a-0"));
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_minimized_a-0", "false"),
                                          set_state("m", "__wm_closed_a-0", "false"),
                                          set_state("m", "__wm_active", "\"a-0\"")}));
}

TEST_F(WmTest, StrategyAndDesktopButtons) {
    constexpr const char* kDesks = R"([{"id":"a","type":"wm-surface"},
        {"id":"b","type":"wm-surface","props":{"desktop":1}},
        {"id":"c","type":"wm-surface","props":{"desktop":1}}])";
    // Without a "__wm_desktop" value the desktop is taken from "activeDesktop".
    auto s = show(floating(R"({"__wm_strategy":"virtual","activeDesktop":1})", kDesks));
    const char* names[] = {"BENTO", "SINGLE", "PANELS", "FLOATING", "VIRTUAL"};
    const char* ids[] = {"bento", "single", "panels", "floating", "virtual"};
    for (int i = 0; i < 5; ++i) {
        auto b = ui::find(s->root(), std::string("wm-strat-m-") + ids[i]);
        ASSERT_TRUE(b);
        EXPECT_EQ(deep_text(*b->element), names[i]);
        // Only the strategy in use, the last in the list, is drawn in the heavier weight.
        EXPECT_EQ(b->style->text.weight, i == 4 ? 600 : 400);
    }
    EXPECT_EQ(ui::find(s->root(), "wm-desk-m-1")->style->background,
              ui::Color::rgb(theme.accent_bg));
    // Desktops are numbered from 0 in state and ids but from 1 in their labels.
    EXPECT_EQ(text_of(s->root(), "wm-desk-m-1"), "Desktop 2");
    // The third surface alone on desktop 1 keeps its cascade by index.
    auto f = frames(s->root());
    ASSERT_EQ(f.size(), 2u);
    // This is "c", second on its desktop but at index 2 in the whole list: 24 + 2 × 42 is 108 and
    // 20 + 2 × 34 is 88. Windows thus keep their places whatever else the desktop shows.
    EXPECT_EQ(box_of(*f[1]), (Box{108, 88, 440, 320}));
    // In the virtual strategy the taskbar leaves out windows of other desktops.
    EXPECT_FALSE(ui::find(s->root(), "wm-dock-m-a-0"));
    // The click writes "__wm_desktop", even though the current desktop was read from
    // "activeDesktop".
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-desk-m-2"));
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-strat-m-bento"));
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_desktop", "2"),
                                          set_state("m", "__wm_strategy", "\"bento\"")}));
    // Desktop 3: nothing listed, no desktop highlighted.
    auto far = draw(floating(R"({"__wm_strategy":"virtual","__wm_desktop":3})", kDesks));
    EXPECT_TRUE(frames(far).empty());
    for (const char* id : {"wm-desk-m-0", "wm-desk-m-1", "wm-desk-m-2"})
        EXPECT_EQ(ui::find(far, id)->style->background, ui::Color::rgb(theme.surface_muted));
    // Floating lists every desktop and has no desktop group.
    auto flat = draw(floating(R"({"__wm_strategy":"floating","__wm_desktop":1})", kDesks));
    EXPECT_EQ(frames(flat).size(), 3u);
    EXPECT_FALSE(ui::find(flat, "wm-desk-m-0"));
}

// Only the labels are translated. The button ids keep the English strategy names, so the same
// lookups work in both languages.
TEST_F(WmTest, StrategyAndDesktopNamesFollowThePageLanguage) {
    struct Case {
        const char* locale;
        std::vector<std::string> strategies;
        const char* desktop;
    };
    const char* ids[] = {"bento", "single", "panels", "floating", "virtual"};
    for (const auto& c : std::vector<Case>{
             {"en", {"BENTO", "SINGLE", "PANELS", "FLOATING", "VIRTUAL"}, "Desktop 3"},
             {"zh", {"便当网格", "单窗", "面板", "浮动", "虚拟桌面"}, "桌面 3"}}) {
        SCOPED_TRACE(c.locale);
        // Labels are chosen while drawing, so the locale is set before each tree is built.
        w.store->page_session().set_locale(c.locale);
        auto s = show(floating(R"({"__wm_strategy":"virtual"})", kThreeFloating));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(text_of(s->root(), std::string("wm-strat-m-") + ids[i]), c.strategies[i]);
        EXPECT_EQ(text_of(s->root(), "wm-desk-m-2"), c.desktop);
        // The bento bar names the same strategies the same way.
        auto bento = show(floating(R"({"__wm_strategy":"bento"})", kThreeFloating));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(text_of(bento->root(), std::string("wm-strat-bento-m-") + ids[i]),
                      c.strategies[i]);
    }
}

// The minimal look drops the strategy bar, the taskbar and the nudge buttons. Setting the taskbar
// prop to true brings the taskbar back.
TEST_F(WmTest, MinimalLookHasNoBarsUnlessTaskbarTrue) {
    w.store->page_chrome().set_dark(true);
    auto e = draw(floating(kFloating, kThreeFloating, R"({"style":"minimal"})"));
    EXPECT_FALSE(ui::find(e, "wm-strat-m-bento"));
    EXPECT_FALSE(ui::find(e, "wm-dock-m-a-0"));
    EXPECT_FALSE(ui::find(e, "wm-nudge-l-m-a-0"));
    // The last frame is the active window "a", so the colours below are those of a focused window.
    auto f = frames(e);
    EXPECT_EQ(f[2]->style.background, ui::Color::rgba(0x1c1e26dc));
    EXPECT_EQ(f[2]->style.border_color.top, ui::Color::rgba(0xffffff33));
    EXPECT_EQ(f[2]->children[0].style.height, ui::Length::px(42));
    auto with_bar = draw(floating(kFloating, kThreeFloating, R"({"style":"minimal","taskbar":true})"));
    EXPECT_TRUE(ui::find(with_bar, "wm-dock-m-a-0"));
}

class WmDrag : public WmTest {
protected:
    const VopJsonNode* drag_state() { return nullptr; }
    // Returns a copy of the shared pointer to the drag in progress, or null when there is none.
    // Ask again after each step, since a copy taken earlier stays set after the drag has ended.
    std::shared_ptr<WmWindowDragState> cell() {
        return w.store->view_tables().wm_drag().with([](const auto& d) { return d; });
    }
};

// Follows a drag through its whole life: the press stores it, moves on the page frame write
// positions, and the release clears it.
TEST_F(WmDrag, PressRecordsMovesWriteReleaseEnds) {
    auto s = show(floating(R"({"__wm_strategy":"floating","__wm_x_a-0":5000})",
                           R"([{"id":"a","type":"wm-surface"}])"),
                  {3000, 900});
    auto bar = ui::find(s->root(), "wm-title-m-a-0");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(ui::dispatch_press(*s, "wm-title-m-a-0"));
    auto drag = cell();
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->node_id, "m");
    EXPECT_EQ(drag->surface_key, "a-0");
    // The origin is where the window was drawn, not the stored 5000. Starting from 5000, the
    // pointer would have to travel 2600 to the left before the window moved at all.
    EXPECT_EQ(drag->origin.x, 2400);  // the clamped position
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_active", "\"a-0\"")}));
    calls().clear();

    // The page frame follows the drag this window started, measured from the press.
    w.store->view_tables().wm_drag().with([&](auto& d) {
        d = std::make_shared<WmWindowDragState>(
            WmWindowDragState{"m", "a-0", {500, 300}, {-500, 20}, w.host});
    });
    // The page is rendered while the drag exists, because the frame gets its mouse handlers only
    // then.
    auto page = render_tests::lay_out(renderer::render_vop_page(*w.store, w.cx()));
    page->mouse_move({10, 700}, true);
    page->mouse_move({1270, 5}, true);
    // The first move is -490, 400 from the press: x would be -990 and is held at -600, and y is
    // 420. The second is 770, -295: x is 270, and y would be -275 and is held at 0. Adding to the
    // previous position instead would carry the clamped -600 into the second result.
    EXPECT_EQ(calls(),
              (std::vector<Call>{
                  set_state("m", "__wm_x_a-0", "-600.0"), set_state("m", "__wm_y_a-0", "420.0"),
                  set_state("m", "__wm_x_a-0", "270.0"), set_state("m", "__wm_y_a-0", "0.0")}));
    EXPECT_TRUE(cell());  // moves never change the drag
    // The release ends the drag wherever the pointer is, even far from the title bar.
    page->mouse_up({{5000, 5000}, ui::MouseButton::Left});
    EXPECT_FALSE(cell());

    // A move without the button ends it too.
    ASSERT_TRUE(ui::dispatch_press(*s, "wm-title-m-a-0"));
    // The earlier page belonged to the finished drag, so a new one is rendered to follow this
    // press.
    page = render_tests::lay_out(renderer::render_vop_page(*w.store, w.cx()));
    calls().clear();
    // A move with no button held means the release was not seen here. It ends the drag without
    // writing a position.
    page->mouse_move({10, 10}, false);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(cell());
}

// A maximised window fills the stage, so a press on its title bar focuses it but starts no drag.
TEST_F(WmDrag, MaximisedWindowIsOnlyFocused) {
    auto s = show(floating(R"({"__wm_strategy":"floating","__wm_maximized_a-0":true})",
                           R"([{"id":"a","type":"wm-surface"}])"));
    auto f = frames(s->root());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->style.width, ui::Length::pct(100));
    ASSERT_TRUE(ui::dispatch_press(*s, "wm-title-m-a-0"));
    EXPECT_FALSE(cell());
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_active", "\"a-0\"")}));
}

// Drags belong to the window that pressed: another window's frame neither follows nor ends them,
// and a drag whose window is gone is dropped at the next render.
TEST_F(WmDrag, OnlyThePressingWindowFollows) {
    // A second host stands for a second window. The host in the context is what tells the two
    // windows apart.
    auto overlay_host = std::make_shared<render_tests::RecordingHost>();
    renderer::UiCx overlay_cx{overlay_host};
    held = render_tests::node(floating(kFloating, R"([{"id":"a","type":"wm-surface"}])"));
    // Drawn with the overlay's context, so the press below records the overlay as the drag's
    // owner.
    auto in_overlay =
        render_tests::lay_out(renderer::render_vop_node(held, *w.store, theme, {}, overlay_cx));
    ASSERT_TRUE(ui::dispatch_press(*in_overlay, "wm-title-m-a-0"));
    ASSERT_TRUE(cell());

    // The main window's frame sees a move and a release, yet it writes nothing and the drag goes
    // on.
    auto page = render_tests::lay_out(renderer::render_vop_page(*w.store, w.cx()));
    page->mouse_move({300, 300}, true);
    page->mouse_up({{300, 300}, ui::MouseButton::Left});
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(cell());

    // The root fills the surface so that moves anywhere in it reach the drag handlers.
    auto overlay_root = ui::div().size_full();
    renderer::attach_wm_window_drag(overlay_root, *w.store, overlay_cx);
    auto overlay = render_tests::lay_out(std::move(overlay_root));
    // Drops the focus write made by the press, leaving only the position writes to compare.
    overlay_host->calls.clear();
    // The press point is chosen by the test helper, so the move is given relative to it. From the
    // default place at 24, 20, a move of 100, 40 gives 124, 60.
    const auto start = cell()->pointer_start;
    overlay->mouse_move({start.x + 100, start.y + 40}, true);
    EXPECT_EQ(overlay_host->calls, (std::vector<Call>{set_state("m", "__wm_x_a-0", "124.0"),
                                                      set_state("m", "__wm_y_a-0", "60.0")}));

    overlay_host.reset();  // the overlay window closes mid-drag
    // The context holds the host too, so it must be cleared as well before the host can go away.
    overlay_cx = {};
    auto root = ui::div();
    // Attaching from the main window is enough to clear the drag of a window that is gone. With no
    // drag left, the root gets no handlers.
    renderer::attach_wm_window_drag(root, *w.store, w.cx());
    EXPECT_FALSE(cell());
    EXPECT_FALSE(root.handlers);
}

}  // namespace
}  // namespace wm_tests
