// The context-chat dock's operations on a page window: open and close, channel choice, pick a
// block, and the move and resize drags reaching the page's store.

#include "chat_dock_test_app.hpp"

namespace page_window_tests {
namespace {

class Dock : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        write_chat_app(app_dir());
    }
};

TEST_F(Dock, OpeningAndClosing) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_toggle_context_chat_mode_menu();
    w.vop_toggle_context_chat();
    EXPECT_TRUE(s.chat_dock().is_open());
    EXPECT_FALSE(s.chat_dock().mode_menu_open());
    EXPECT_FALSE(s.chat_dock().channel_picker_open());
    w.vop_begin_context_chat_drag(0, 10, 10, 1280, 800);
    ASSERT_TRUE(s.chat_dock().panel_drag());
    w.vop_toggle_context_chat();
    EXPECT_FALSE(s.chat_dock().is_open());
    EXPECT_FALSE(s.chat_dock().panel_drag());
    EXPECT_EQ(executor.run_pending(), 0) << "no daemon, no fetch";

    w.vop_toggle_context_chat_channel_menu();
    w.vop_select_context_chat_channel("other");
    EXPECT_EQ(s.chat_dock().channel(), "other");
    EXPECT_EQ(s.active_dock_channel_slug(), "other");
    EXPECT_FALSE(s.chat_dock().channel_picker_open());

    w.vop_begin_context_chat_drag(0, 10, 10, 1280, 800);
    w.vop_end_context_chat_drag();
    EXPECT_FALSE(s.chat_dock().panel_drag());
    // A kind beyond the corner starts nothing.
    w.vop_begin_context_chat_drag(5, 10, 10, 1280, 800);
    EXPECT_FALSE(s.chat_dock().panel_drag());
}

TEST_F(Dock, PickingABlock) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_toggle_context_chat_page_context();  // the page chip was dismissed
    ASSERT_TRUE(s.chat_dock().page_context_detached());
    w.vop_toggle_context_chat_pick_block();
    EXPECT_EQ(s.chat_dock().picked_block(), std::optional<std::string>("intro"));
    EXPECT_FALSE(s.chat_dock().pick_mode());
    EXPECT_FALSE(s.chat_dock().page_context_detached());
    // A page whose root has no id and no children: the mode stays on, the block is unchanged.
    ASSERT_TRUE(s.navigate_to_page("empty"));
    const auto picked = s.chat_dock().picked_block();
    w.vop_toggle_context_chat_pick_block();
    EXPECT_TRUE(s.chat_dock().pick_mode());
    EXPECT_EQ(s.chat_dock().picked_block(), picked);
    w.vop_toggle_context_chat_pick_block();
    EXPECT_FALSE(s.chat_dock().pick_mode());
}

TEST_F(Dock, DragsMoveThePanelUntilReleased) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    // Without a drag nothing moves.
    w.vop_update_context_chat_drag(10, 10, 1000, 800);
    EXPECT_FALSE(s.chat_dock().panel_moved());
    // Pressed at (900, 300) in a 1280 × 800 page: the panel is pinned at (836, 196), then
    // follows the pointer.
    w.vop_begin_context_chat_drag(0, 900, 300, 1280, 800);
    w.vop_update_context_chat_drag(364, 144, 1280, 800);
    EXPECT_FLOAT_EQ(s.chat_dock().panel_rect().x, 300);
    EXPECT_FLOAT_EQ(s.chat_dock().panel_rect().y, 40);
    EXPECT_TRUE(s.chat_dock().panel_moved());
    // The sidebar's edge, dragged 200 px left, widens it by 200.
    w.vop_begin_context_chat_drag(1, 700, 50, 1280, 800);
    w.vop_update_context_chat_drag(500, 50, 1280, 800);
    EXPECT_FLOAT_EQ(s.chat_dock().dock_width(), 600);
    // A release ends it; further moves change nothing.
    w.vop_end_context_chat_drag();
    w.vop_update_context_chat_drag(0, 0, 1280, 800);
    EXPECT_FLOAT_EQ(s.chat_dock().dock_width(), 600);
}

TEST_F(Dock, MenusNeverOpenTogether) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_TRUE(s.chat_dock().channel_picker_open());
    w.vop_toggle_context_chat_mode_menu();
    EXPECT_TRUE(s.chat_dock().mode_menu_open());
    EXPECT_FALSE(s.chat_dock().channel_picker_open());
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_TRUE(s.chat_dock().channel_picker_open());
    EXPECT_FALSE(s.chat_dock().mode_menu_open());
    // A second click on the trigger closes its menu.
    w.vop_toggle_context_chat_channel_menu();
    EXPECT_FALSE(s.chat_dock().channel_picker_open());
    EXPECT_FALSE(s.chat_dock().mode_menu_open());
    // Any drag start closes both.
    w.vop_toggle_context_chat_mode_menu();
    w.vop_begin_context_chat_drag(1, 0, 0, 1280, 800);
    EXPECT_FALSE(s.chat_dock().mode_menu_open());
}

TEST_F(Dock, ChoosingAModeShowsThePanelAndEndsTheDrag) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_begin_context_chat_drag(0, 10, 10, 1280, 800);
    w.vop_toggle_context_chat_mode_menu();
    w.vop_set_context_chat_mode(kChatPanelOverlay);
    EXPECT_EQ(s.chat_dock().panel_mode(), kChatPanelOverlay);
    EXPECT_TRUE(s.chat_dock().is_open());
    EXPECT_FALSE(s.chat_dock().mode_menu_open());
    EXPECT_FALSE(s.chat_dock().panel_drag());
}

TEST_F(Dock, DismissingThePageReferenceDropsTheBlock) {
    NativeVopIrWindow& w = open(0);
    VopRuntimeStore& s = *w.store();
    w.vop_toggle_context_chat_pick_block();
    ASSERT_EQ(s.chat_dock().picked_block(), std::optional<std::string>("intro"));
    w.vop_toggle_context_chat_page_context();
    EXPECT_TRUE(s.chat_dock().page_context_detached());
    EXPECT_FALSE(s.chat_dock().picked_block());
    w.vop_toggle_context_chat_page_context();
    EXPECT_FALSE(s.chat_dock().page_context_detached());
    EXPECT_FALSE(s.chat_dock().picked_block()) << "re-attached: the page alone";
}

}  // namespace
}  // namespace page_window_tests
