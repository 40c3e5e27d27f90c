// The context-chat dock on its own: panel drags kept within the page, its menus and modes, and
// the lines it keeps of each channel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/store_chat_dock.hpp"

namespace {

TEST(ChatDock, PanelDragsKeepThePanelInThePage) {
    using Kind = ChatPanelDrag::Kind;
    struct Case {
        const char* name;
        Kind kind;
        float press_x, press_y, press_width, press_height;  // the press, in its page
        float x, y, width, height;                          // the move, in its page
        PanelRect rect;
        float dock_width;
        bool moved;
    };
    // Each case starts from a fresh panel: 420 × 580, not yet placed, so a press on it first
    // pins it 24 px from the bottom-right corner of the press's page; the sidebar is 400 wide.
    const PanelRect initial{720, 120, 420, 580};
    // clang-format off
    const Case cases[] = {
        // A 300-px page counts as 360: the panel stops at the 8-px margins.
        {"move in a small page", Kind::Move, 100, 100, 300, 300, 900, 900, 300, 300,
         {8, 8, 420, 580}, 400, true},
        {"move past the right edge", Kind::Move, 100, 196, 1280, 800, 5000, 150, 1280, 800,
         {1280 - 420 - 8, 150, 420, 580}, 400, true},
        {"move past the top left", Kind::Move, 100, 100, 1280, 800, -2000, -2000, 1280, 800,
         {8, 8, 420, 580}, 400, true},
        // 500 − 240 = 260 is raised to 320.
        {"sidebar in a 500-px page", Kind::SidebarResize, 400, 0, 500, 800, 0, 0, 500, 800,
         initial, 320, false},
        {"sidebar in a wide page", Kind::SidebarResize, 1000, 0, 1600, 800, 800, 0, 1600, 800,
         initial, 600, false},
        {"sidebar grows at most to 760", Kind::SidebarResize, 1000, 0, 3000, 800, 0, 0, 3000, 800,
         initial, 760, false},
        // Pinned at (500, 100) by the press in a 944 × 704 page.
        {"left edge keeps the right edge", Kind::FloatResizeLeft, 500, 300, 944, 704, 400, 0,
         1280, 800, {400, 100, 520, 580}, 400, true},
        {"left edge at its minimum", Kind::FloatResizeLeft, 500, 300, 944, 704, 900, 0, 1280, 800,
         {600, 100, 320, 580}, 400, true},
        // Pinned at (50, 60); 800 − 60 − 8 = 732 is the tallest it gets.
        {"bottom edge", Kind::FloatResizeBottom, 300, 300, 494, 664, 0, 2000, 1280, 800,
         {50, 60, 420, 732}, 400, true},
        // Pinned at (40, 50).
        {"corner", Kind::FloatResizeCorner, 100, 100, 484, 654, 150, 90, 1280, 800,
         {40, 50, 470, 570}, 400, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        runtime::ChatDock dock;
        EXPECT_FALSE(dock.update_panel_drag(c.x, c.y, c.width, c.height))
            << c.name << ": no drag, nothing moves";
        dock.begin_panel_drag(c.kind, c.press_x, c.press_y, c.press_width, c.press_height);
        EXPECT_TRUE(dock.update_panel_drag(c.x, c.y, c.width, c.height)) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().x, c.rect.x) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().y, c.rect.y) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().width, c.rect.width) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().height, c.rect.height) << c.name;
        EXPECT_FLOAT_EQ(dock.dock_width(), c.dock_width) << c.name;
        EXPECT_EQ(dock.panel_moved(), c.moved) << c.name;
        dock.end_panel_drag();
        EXPECT_FALSE(dock.update_panel_drag(0, 0, c.width, c.height)) << c.name;
    }
}

TEST(ChatDock, DragStartsPinAnUnplacedPanelWhereItIsDrawn) {
    struct Case {
        const char* name;
        float page_width, height;
        float x, y;
    };
    // The page width is the viewport less the rail, at least 320.
    for (auto c : {Case{"1200 x 800", 1200, 800, 756, 196}, Case{"1280 x 800", 1280, 800, 836, 196},
                   Case{"320 x 800", 320, 800, 8, 196}}) {
        runtime::ChatDock dock;
        dock.begin_panel_drag(ChatPanelDrag::Kind::Move, 900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(dock.panel_rect().x, c.x) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().y, c.y) << c.name;
        EXPECT_TRUE(dock.panel_moved()) << c.name;
        ASSERT_TRUE(dock.panel_drag()) << c.name;
        EXPECT_EQ(dock.panel_drag()->kind, ChatPanelDrag::Kind::Move);
        EXPECT_EQ(dock.panel_drag()->values, (std::array<float, 6>{900, 300, c.x, c.y, 420, 580}));
        // A move to the press point itself leaves the panel where it is.
        dock.update_panel_drag(900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(dock.panel_rect().x, c.x) << c.name;
        EXPECT_FLOAT_EQ(dock.panel_rect().y, c.y) << c.name;
    }
    // Once placed, later drags start from the stored place.
    runtime::ChatDock dock;
    dock.begin_panel_drag(ChatPanelDrag::Kind::Move, 900, 300, 1280, 800);
    dock.update_panel_drag(364, 144, 1280, 800);  // to (300, 40)
    dock.end_panel_drag();
    dock.begin_panel_drag(ChatPanelDrag::Kind::FloatResizeLeft, 310, 50, 1280, 800);
    EXPECT_EQ(dock.panel_drag()->values, (std::array<float, 6>{310, 420, 300, 40, 420, 580}));
    dock.begin_panel_drag(ChatPanelDrag::Kind::FloatResizeBottom, 310, 50, 1280, 800);
    EXPECT_EQ(dock.panel_drag()->values, (std::array<float, 6>{50, 580, 300, 40, 0, 0}));
    // The sidebar starts from its width.
    dock.begin_panel_drag(ChatPanelDrag::Kind::SidebarResize, 700, 50, 1280, 800);
    EXPECT_EQ(dock.panel_drag()->kind, ChatPanelDrag::Kind::SidebarResize);
    EXPECT_FLOAT_EQ(dock.panel_drag()->values[1], 400);
}

TEST(ChatDock, MenusAndModes) {
    runtime::ChatDock dock;
    dock.toggle_channel_menu();
    EXPECT_TRUE(dock.channel_picker_open());
    dock.toggle_mode_menu();
    EXPECT_TRUE(dock.mode_menu_open());
    EXPECT_FALSE(dock.channel_picker_open()) << "the two menus never open together";
    // Any drag start closes both.
    dock.begin_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1280, 800);
    EXPECT_FALSE(dock.mode_menu_open() || dock.channel_picker_open());
    // Choosing a mode shows the panel, closes the menu and ends the drag; out of range is floating.
    dock.toggle_mode_menu();
    dock.set_panel_mode(9);
    EXPECT_EQ(dock.panel_mode(), kChatPanelFloating);
    EXPECT_TRUE(dock.is_open());
    EXPECT_FALSE(dock.mode_menu_open());
    EXPECT_FALSE(dock.panel_drag());
    // Closing ends a drag and a pick.
    dock.begin_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1280, 800);
    EXPECT_FALSE(dock.toggle_open());
    EXPECT_FALSE(dock.panel_drag());
}

TEST(ChatDock, FetchedLinesKeepWhatIsShownAndEndAnAgentWait) {
    auto line = [](std::string text, bool own) {
        return ChatMessage{.author = own ? "You" : "bot", .text = std::move(text), .own = own};
    };
    runtime::ChatDock dock;
    dock.receive_lines("c", {});
    ASSERT_TRUE(dock.messages().contains("c")) << "a first empty fetch shows the empty channel";
    dock.receive_lines("c", {line("hi", false)});
    dock.receive_lines("c", {});
    EXPECT_EQ(dock.messages().at("c"), (std::vector{line("hi", false)}))
        << "an empty fetch keeps the lines shown";

    dock.give_up_agent_wait("agent-a", {.waited_seconds = 30});
    EXPECT_FALSE(dock.agent_waits().contains("agent-a")) << "no wait to give up";
    dock.await_agent_answer("agent-a");
    dock.receive_lines("agent-a", {line("question", true)});
    ASSERT_TRUE(dock.agent_waits().contains("agent-a")) << "the user's own line is no answer";
    EXPECT_EQ(dock.agent_waits().at("agent-a"), std::nullopt);
    dock.give_up_agent_wait("agent-a", {.waited_seconds = 30, .reads_failed = true});
    EXPECT_EQ(dock.agent_waits().at("agent-a"),
              (runtime::AgentSilence{.waited_seconds = 30, .reads_failed = true}));
    dock.receive_lines("agent-a", {line("question", true), line("answer", false)});
    EXPECT_FALSE(dock.agent_waits().contains("agent-a"));
}

TEST(ChatDock, OwnLinesKeepTheNewestAndOnlyAnUnsettledOneFails) {
    runtime::ChatDock dock;
    for (int i = 0; i < 125; ++i) dock.append_own_line("c", "line " + std::to_string(i));
    const auto& kept = dock.messages().at("c");
    ASSERT_EQ(kept.size(), 120u);
    EXPECT_EQ(kept.front().text, "line 5");
    EXPECT_EQ(kept.back().text, "line 124");

    // Of three own lines of one text, the daemon has the newest (it has a sequence): a failed
    // post marks the newest of the others, then the one before it, then nothing.
    ChatMessage delivered{.author = "You", .text = "same", .own = true, .sequence = 7};
    dock.receive_lines("d", {ChatMessage{.author = "You", .text = "same", .own = true},
                             ChatMessage{.author = "bot", .text = "same"}, delivered});
    dock.append_own_line("d", "same");
    dock.mark_line_undelivered("d", "same", "offline");
    dock.mark_line_undelivered("d", "same", "refused");
    dock.mark_line_undelivered("d", "same", "late");
    dock.mark_line_undelivered("none", "same", "no channel");
    const auto& lines = dock.messages().at("d");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].undelivered, "refused");
    EXPECT_EQ(lines[1].undelivered, std::nullopt) << "someone else's line";
    EXPECT_EQ(lines[2].undelivered, std::nullopt) << "delivered";
    EXPECT_EQ(lines[3].undelivered, "offline");
    EXPECT_FALSE(dock.messages().contains("none"));
}

}  // namespace
