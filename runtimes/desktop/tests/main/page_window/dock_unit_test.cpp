// The context-chat dock's operations on a page window: open and close, channel choice, pick a
// block, and the move and resize drags with their clamps.

#include "chat_dock_test_app.hpp"

namespace page_window_tests {
namespace {

// The windows open with port 0, so there is no daemon, and the tests set the store's fields
// directly and read them back after each call.
class Dock : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        write_chat_app(app_dir());
    }
    // Starts a drag as the dock renderer records it.
    static void start(VopRuntimeStore& s, ChatPanelDrag::Kind kind, std::array<float, 6> values) {
        // The meaning of the six values depends on the kind. Move and corner hold press x, press
        // y, then the panel's x, y, width and height; the left edge holds press x, width, x, y;
        // the bottom edge holds press y, height, x, y; the sidebar holds press x and width.
        s.chat_panel_drag = ChatPanelDrag{kind, values};
    }
};

TEST_F(Dock, OpeningAndClosing) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    // Both menu flags start out set, so the checks below show that opening the dock clears them.
    s.chat_flag_a = s.chat_channel_picker_open = true;
    w.vop_toggle_context_chat();
    EXPECT_TRUE(s.chat_open);
    EXPECT_FALSE(s.chat_flag_a);
    EXPECT_FALSE(s.chat_channel_picker_open);
    start(s, ChatPanelDrag::Kind::Move, {});
    s.chat_pick_mode = true;
    w.vop_toggle_context_chat();
    EXPECT_FALSE(s.chat_open);
    EXPECT_FALSE(s.chat_panel_drag);
    EXPECT_FALSE(s.chat_pick_mode);
    EXPECT_EQ(executor.run_pending(), 0) << "no daemon, no fetch";

    s.chat_channel_picker_open = true;
    w.vop_select_context_chat_channel("other");
    EXPECT_EQ(s.dock_channel, "other");
    EXPECT_EQ(s.active_dock_channel_slug(), "other");
    EXPECT_FALSE(s.chat_channel_picker_open);

    start(s, ChatPanelDrag::Kind::Move, {});
    w.vop_end_context_chat_drag();
    EXPECT_FALSE(s.chat_panel_drag);
}

TEST_F(Dock, PickingABlock) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    s.chat_flag_b = true;  // the page chip was dismissed
    // When the page offers a block, one call completes the pick: the block is stored, the mode is
    // off again and the page chip is back.
    w.vop_toggle_context_chat_pick_block();
    EXPECT_EQ(s.chat_picked_block, std::optional<std::string>("intro"));
    EXPECT_FALSE(s.chat_pick_mode);
    EXPECT_FALSE(s.chat_flag_b);
    // A page whose root has no id and no children: the mode stays on, the block is unchanged.
    s.current_page = "empty";
    s.chat_picked_block = "kept";
    w.vop_toggle_context_chat_pick_block();
    EXPECT_TRUE(s.chat_pick_mode);
    EXPECT_EQ(s.chat_picked_block, std::optional<std::string>("kept"));
    // With nothing to pick, a second toggle leaves the mode.
    w.vop_toggle_context_chat_pick_block();
    EXPECT_FALSE(s.chat_pick_mode);
}

TEST_F(Dock, DragsClampToTheWindow) {
    using Kind = ChatPanelDrag::Kind;
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    // Without a drag nothing moves.
    w.vop_update_context_chat_drag(10, 10, 1000, 800);
    EXPECT_FALSE(s.chat_panel_moved);

    // The start values describe the press, x and y are the pointer now, and width and height are
    // the window's size; the remaining fields are the expected results.
    struct Case {
        const char* name;
        Kind kind;
        // Rows that list fewer than six values get zeros for the rest.
        std::array<float, 6> start;
        float x, y, width, height;
        PanelRect rect;
        float dock_width;
        bool moved;
    };
    // Sidebar rows expect this rectangle back unchanged, because that drag alters only the dock's
    // width.
    const PanelRect initial{720, 120, 420, 580};
    // clang-format off
    const Case cases[] = {
        // A 300-px window counts as 360: the panel (420 × 580) stops at the 8-px margins.
        {"move in a small window", Kind::Move, {100, 100, 200, 200}, 900, 900, 300, 300,
         {8, 8, 420, 580}, 400, true},
        {"move past the right edge", Kind::Move, {100, 100, 200, 100}, 5000, 150, 1280, 800,
         {1280 - 420 - 8, 150, 420, 580}, 400, true},
        {"move past the top left", Kind::Move, {100, 100, 200, 100}, -500, -500, 1280, 800,
         {8, 8, 420, 580}, 400, true},
        // 500 − 240 = 260 is raised to 320.
        {"sidebar in a 500-px window", Kind::SidebarResize, {400, 400}, 0, 0, 500, 800,
         initial, 320, false},
        {"sidebar in a wide window", Kind::SidebarResize, {1000, 400}, 800, 0, 1600, 800,
         initial, 600, false},
        {"sidebar grows at most to 760", Kind::SidebarResize, {1000, 400}, 0, 0, 3000, 800,
         initial, 760, false},
        {"left edge keeps the right edge", Kind::FloatResizeLeft, {500, 420, 500, 100}, 400, 0,
         1280, 800, {400, 100, 520, 580}, 400, true},
        {"left edge at its minimum", Kind::FloatResizeLeft, {500, 420, 500, 100}, 900, 0,
         1280, 800, {600, 100, 320, 580}, 400, true},
        {"bottom edge", Kind::FloatResizeBottom, {300, 400, 50, 60}, 0, 2000, 1280, 800,
         {50, 60, 420, 732}, 400, true},
        {"corner", Kind::FloatResizeCorner, {100, 100, 40, 50, 420, 400}, 150, 90, 1280, 800,
         {40, 50, 470, 390}, 400, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // All rows share one window, so the three results are reset each time; a moved flag left
        // by an earlier row would otherwise fail the sidebar rows.
        s.chat_panel_rect = initial;
        s.chat_dock_width = 400;
        s.chat_panel_moved = false;
        start(s, c.kind, c.start);
        // The left edge pulled from 500 to 400 widens 420 to 520 and keeps the right edge at 920;
        // pulled to 900 it would leave 20, which is raised to 320, so x becomes 920 - 320 = 600.
        // The bottom edge would reach 400 + 1700 = 2100 and stops at 800 - 60 - 8 = 732. The
        // sidebar grows leftwards: 400 + (1000 - 800) = 600.
        w.vop_update_context_chat_drag(c.x, c.y, c.width, c.height);
        EXPECT_FLOAT_EQ(s.chat_panel_rect.x, c.rect.x) << c.name;
        EXPECT_FLOAT_EQ(s.chat_panel_rect.y, c.rect.y) << c.name;
        EXPECT_FLOAT_EQ(s.chat_panel_rect.width, c.rect.width) << c.name;
        EXPECT_FLOAT_EQ(s.chat_panel_rect.height, c.rect.height) << c.name;
        EXPECT_FLOAT_EQ(s.chat_dock_width, c.dock_width) << c.name;
        EXPECT_EQ(s.chat_panel_moved, c.moved) << c.name;
    }
}

TEST_F(Dock, MenusNeverOpenTogether) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_TRUE(s.chat_channel_picker_open);
    // Opening one menu has to clear the other's flag; the test goes through both directions.
    w.vop_toggle_context_chat_mode_menu();
    EXPECT_TRUE(s.chat_flag_a);
    EXPECT_FALSE(s.chat_channel_picker_open);
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_TRUE(s.chat_channel_picker_open);
    EXPECT_FALSE(s.chat_flag_a);
    // A second click on the trigger closes its menu.
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_FALSE(s.chat_channel_picker_open);
    EXPECT_FALSE(s.chat_flag_a);
    // Any drag start closes both.
    s.chat_flag_a = true;
    w.vop_begin_context_chat_drag(1, 0, 0, 1280, 800);
    EXPECT_FALSE(s.chat_flag_a);
}

TEST_F(Dock, ChoosingAModeShowsThePanelAndEndsTheDrag) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    s.chat_flag_a = true;
    start(s, ChatPanelDrag::Kind::Move, {});
    // The dock was never opened here, so choosing a mode must open it as well as close the menu
    // and drop the drag.
    w.vop_set_context_chat_mode(kChatPanelOverlay);
    EXPECT_EQ(s.chat_panel_mode, kChatPanelOverlay);
    EXPECT_TRUE(s.chat_open);
    EXPECT_FALSE(s.chat_flag_a);
    EXPECT_FALSE(s.chat_panel_drag);
}

TEST_F(Dock, DismissingThePageReferenceDropsTheBlock) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    s.chat_picked_block = "hero";
    w.vop_toggle_context_chat_page_context();
    EXPECT_TRUE(s.chat_flag_b);
    EXPECT_FALSE(s.chat_picked_block);
    // Toggling back restores the page reference but not the block, which was discarded and not set
    // aside.
    w.vop_toggle_context_chat_page_context();
    EXPECT_FALSE(s.chat_flag_b);
    EXPECT_FALSE(s.chat_picked_block) << "re-attached: the page alone";
}

TEST_F(Dock, DragStartsPlaceAnUnplacedWindowWhereItIsDrawn) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    // The x and y are where the panel is expected to be placed, not pointer positions.
    struct Case {
        const char* name;
        float page_width, height;
        float x, y;
    };
    // The page width is the viewport less the origin, at least 320 (origin 1000 in 1280).
    for (auto c : {Case{"1200 x 800", 1200, 800, 756, 196}, Case{"1280 x 800", 1280, 800, 836, 196},
                   Case{"origin 1000", 320, 800, 8, 196}}) {
        s.chat_panel_rect = PanelRect{720, 120, 420, 580};
        // While this flag is false the stored position is ignored, and the drag start works out
        // the place from the window's size.
        s.chat_panel_moved = false;
        // The panel sits 24 px from the right and bottom: 1200 - 420 - 24 = 756 and 800 - 580 - 24
        // = 196. At width 320 the sum is -124, so x is raised to 8.
        w.vop_begin_context_chat_drag(0, 900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(s.chat_panel_rect.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(s.chat_panel_rect.y, c.y) << c.name;
        EXPECT_TRUE(s.chat_panel_moved) << c.name;
        ASSERT_TRUE(s.chat_panel_drag) << c.name;
        EXPECT_EQ(s.chat_panel_drag->kind, ChatPanelDrag::Kind::Move);
        EXPECT_EQ(s.chat_panel_drag->values, (std::array<float, 6>{900, 300, c.x, c.y, 420, 580}));
        // A move to the press point itself leaves the window where it is.
        w.vop_update_context_chat_drag(900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(s.chat_panel_rect.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(s.chat_panel_rect.y, c.y) << c.name;
    }
    // Once placed, later drags start from the stored place.
    s.chat_panel_rect = PanelRect{300, 40, 500, 600};
    // The moved flag is still true from the loop, so the stored rectangle is used. Code 2 records
    // press x and the width first, code 3 press y and the height.
    w.vop_begin_context_chat_drag(2, 310, 50, 1280, 800);
    EXPECT_EQ(s.chat_panel_drag->values, (std::array<float, 6>{310, 500, 300, 40, 500, 600}));
    w.vop_begin_context_chat_drag(3, 310, 50, 1280, 800);
    EXPECT_EQ(s.chat_panel_drag->values, (std::array<float, 6>{50, 600, 300, 40, 0, 0}));
    // The sidebar starts from the width as drawn.
    s.chat_dock_width = 2000;
    w.vop_begin_context_chat_drag(1, 700, 50, 1280, 800);
    EXPECT_EQ(s.chat_panel_drag->kind, ChatPanelDrag::Kind::SidebarResize);
    // The stored 2000 is cut to 760 for the drag only; the store itself keeps 2000, as the last
    // check shows.
    EXPECT_FLOAT_EQ(s.chat_panel_drag->values[1], 760);
    // A release ends it; further moves change nothing.
    w.vop_end_context_chat_drag();
    w.vop_update_context_chat_drag(0, 0, 1280, 800);
    EXPECT_FLOAT_EQ(s.chat_dock_width, 2000);
}

}  // namespace
}  // namespace page_window_tests
