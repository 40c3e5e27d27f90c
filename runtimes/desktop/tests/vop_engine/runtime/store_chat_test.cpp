/*
 * Checks which chat surfaces a page offers, how a surface key leads back to its node, where a
 * channel name comes from, and how the docked panel moves. Each test builds its own stores from
 * the chat fixture or inline JSON, because the open page, menus, picks and drags are state inside
 * the store that carries over from call to call. A panel drag runs as begin, update, end, and an
 * update outside that span reports false. Page changes come before the reset that makes the dock
 * follow the new page.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"
#include "vop_engine/runtime/gesture_states.hpp"

namespace {

using namespace store_tests;

// Without a page the store opens on the fixture's default page, the one whose keys start with
// "lobby" below.
VopRuntimeStore chat_store(std::optional<std::string_view> page = std::nullopt) {
    return VopRuntimeStore(bundle_fixture("chat"), page);
}

// The whole list is compared, so order matters as well as content: the dock comes first and the
// page's own nodes follow by position.
TEST(ChatSurfaces, DockThenVisibleChatNodesInWalkOrder) {
    auto store = chat_store();
    // Fields are key, channel, placeholder and docked. A key joins page, "chat", node id and path
    // with "::"; the path lists child indexes, so p.4.0 is the first child of the root's fifth
    // child. Nothing is expected from index 3.
    const std::vector<ActiveChatSurface> expected = {
        {"__context_chat_dock__", "general", "Message #general\u2026", true},
        {"lobby::chat::side-chat::w.0", "side", "Say hi", false},
        {"lobby::chat::talk::p.0", "random", "Message #random\u2026", false},
        {"lobby::chat::helper::p.1", "agent-helper", "Ask anything\u2026", false},
        {"lobby::chat::odd::p.2", "general", "Message #general\u2026", false},
        {"lobby::chat::sheet-chat::p.4.0", "sheet", "Message #sheet\u2026", false},
    };
    EXPECT_EQ(store.collect_active_chat_surfaces(), expected);
}

// "z" and "en-zh" guard the locale match: a shorter string must not count, nor may "zh" anywhere
// but at the start.
TEST(ChatSurfaces, ChineseLocalesGetChinesePlaceholders) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"zh", true}, {"zh-TW", true}, {"z", false}, {"en-zh", false}};
    for (const auto& [locale, chinese] : cases) {
        SCOPED_TRACE(locale);
        auto store = chat_store();
        store.set_locale(locale);
        auto surfaces = store.collect_active_chat_surfaces();
        // Stops here if the list is short, since index 3 is read below. Index 0 is the dock and
        // index 3 the agent-helper surface, which has a wording of its own.
        ASSERT_GE(surfaces.size(), 4u);
        EXPECT_EQ(surfaces[0].placeholder, chinese ? "\u53d1\u9001\u6d88\u606f\u5230 #general\u2026"
                                                   : "Message #general\u2026");
        EXPECT_EQ(surfaces[3].placeholder,
                  chinese ? "\u968f\u4fbf\u95ee\u95ee\u2026" : "Ask anything\u2026");
    }
}

// A chat dedicated to a channel replaces the dock, but only while it is showing. Selecting the
// second tab brings one into view, and the dock leaves the list in the same step.
TEST(ChatSurfaces, ActiveDedicatedChatHidesTheDock) {
    auto store = chat_store();
    EXPECT_FALSE(store.page_has_dedicated_channel_chat()) << "inactive tab, overlay and wrapper";
    store.list_controls().select_tab("tabs", 1);
    EXPECT_TRUE(store.page_has_dedicated_channel_chat());
    auto surfaces = store.collect_active_chat_surfaces();
    // Looking at the front is enough, because the dock comes first whenever it is listed.
    EXPECT_FALSE(surfaces.front().docked);
    EXPECT_TRUE(std::ranges::any_of(surfaces, [](auto& s) { return s.channel == "design"; }));

    auto room = chat_store("room");
    EXPECT_TRUE(room.page_has_dedicated_channel_chat()) << "source trimmed before the test";
    auto quiet = chat_store("quiet");
    auto quiet_surfaces = quiet.collect_active_chat_surfaces();
    EXPECT_TRUE(std::ranges::none_of(quiet_surfaces, [](auto& s) { return s.docked; }))
        << "excluded page";
}

// A page that requires login loses its chat nodes once the session turns out to have no user; the
// dock stays, so the reader can still write.
TEST(ChatSurfaces, BlockedPageKeepsOnlyTheDock) {
    auto text = R"({"manifest":{"defaultPage":"p","pages":{"p":{"tree":"t","requireLogin":true}},
                    "contextChat":{"enabled":true}},
                    "pages":{"p":{"id":"r","children":[{"id":"c","type":"chat"}]}},
                    "wrapper":{"id":"w"}})";
    auto store = make_store(text);
    // Before any session context is applied the login rule hides nothing: the dock and node c make
    // two.
    EXPECT_EQ(store.collect_active_chat_surfaces().size(), 2u);
    // An empty context counts as signed out, which is what blocks the page.
    store.apply_session_ctx(object("{}"));
    auto surfaces = store.collect_active_chat_surfaces();
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_TRUE(surfaces[0].docked);
    // The manifest enables the dock without naming a channel, so this is the fallback.
    EXPECT_EQ(surfaces[0].channel, "feedback");
}

// Twenty chats and the dock would make 21 surfaces. The dock counts towards the limit of 16, which
// leaves room for 15 chats.
TEST(ChatSurfaces, CapsAtSixteenIncludingTheDock) {
    std::string children;
    for (int i = 0; i < 20; ++i) {
        if (i) children += ",";
        children += R"({"id":"c)" + std::to_string(i) + R"(","type":"chat"})";
    }
    auto text =
        R"({"manifest":{"defaultPage":"p","contextChat":{"enabled":true}},"pages":{"p":{"id":"r","children":[)" +
        children + R"(]}},"wrapper":{"id":"w"}})";
    auto store = make_store(text);
    auto surfaces = store.collect_active_chat_surfaces();
    ASSERT_EQ(surfaces.size(), 16u);
    EXPECT_TRUE(surfaces[0].docked);
    // Index 0 is the dock, so index 15 holds the fifteenth chat, c14. The chats beyond it are cut
    // from the end.
    EXPECT_EQ(surfaces[15].key, "p::chat::c14::p.14");
}

// A key is resolved by its path first, with the node id as the fallback that keeps a key usable
// after its node has moved.
TEST(ChatSurfaceKeys, RoundTripAndFallBackToTheId) {
    auto store = chat_store();
    for (const char* id : {"talk", "sheet-chat", "side-chat", "nested"}) {
        const auto* node = store.find_node_by_id(id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(store.find_chat_node_by_surface_key(store.chat_surface_key(*node)), node) << id;
    }
    const auto* talk = store.find_node_by_id("talk");
    const auto* root = store.active_page_root();
    struct Case {
        std::string key;
        const VopJsonNode* expected;
    };
    // The page part is not compared with the open page, so "x" works too. With an empty id only
    // the path can help: "p" is the root, while "p.9" and "p." lead nowhere. A key without its
    // "chat" part, or with an extra "::" part, is refused even though p.0 exists.
    const std::vector<Case> cases = {
        {"lobby::chat::talk::p.3", talk},  // moved: found by id
        {"lobby::chat::talk::id", talk},  {"lobby::chat::talk", talk},
        {"x::chat::::p", root},           {"x::chat::::p.9", nullptr},
        {"x::chat::talk::p.+0", talk},    {"x::chat::talk::p.-0", talk},
        {"x::chat::::p.", nullptr},       {"lobby::talk::p.0", nullptr},
        {"x::chat::a::b::p.0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.find_chat_node_by_surface_key(c.key), c.expected);
    }
    // A node outside the page tree has no path, so its key ends in "id" and can be resolved only
    // by id. Without an id as well, the key takes the root's path.
    VopJsonNode stranger;
    stranger.id = "loose";
    EXPECT_EQ(store.chat_surface_key(stranger), "lobby::chat::loose::id");
    EXPECT_EQ(store.chat_surface_key(VopJsonNode{}), "lobby::chat::::p");
}

// For a chat node the channel prop wins over a source, and a source set by override wins over the
// node's own channel when no prop decides.
TEST(ChatChannels, SourcesInOrderAndTheDockChannel) {
    auto store = chat_store();
    const auto& talk = *store.find_node_by_id("talk");
    store.override_src("talk", "/channels/override");
    EXPECT_EQ(store.resolve_chat_node_slug(talk, {}, {}), "random") << "the prop beats a source";
    // The reference taken above sees the new props, so the node is changed in place. The leading #
    // is not part of the channel name.
    store_tests::replace_props(store, "talk", object(R"({"channel":"#picked"})"));
    EXPECT_EQ(store.resolve_chat_node_slug(talk, {}, {}), "picked");
    const auto& nested = *store.find_node_by_id("nested");
    EXPECT_EQ(store.resolve_chat_node_slug(nested, {}, {}), "general");
    store.override_src("nested", "/channels/fresh");
    // The name is the part of the source after "/channels/".
    EXPECT_EQ(store.resolve_chat_node_slug(nested, {}, {}), "fresh");

    EXPECT_EQ(store.active_dock_channel_slug(), "general");
    // A blank pick counts as none, so after the move the dock takes the channel of the room page.
    // A pick with text is used exactly as given, spaces included.
    store.select_dock_channel("  ");
    ASSERT_TRUE(store.navigate_to_page("room"));
    EXPECT_EQ(store.active_dock_channel_slug(), "ops");
    store.select_dock_channel(" mine ");
    EXPECT_EQ(store.active_dock_channel_slug(), " mine ");
}

// Resetting ends whatever belonged to the page just left: the picked block, a globe drag and the
// open menu.
TEST(ChatChannels, ResetClearsPickStateAndFollowsThePage) {
    auto store = chat_store();
    // On this page the toggle picks a block at once; on the bare page further down it only starts
    // waiting for one.
    store.toggle_chat_block_pick();
    ASSERT_TRUE(store.chat_picked_block());
    store.toggle_chat_mode_menu();
    store.begin_globe_drag(std::make_shared<GlobeDrag>(GlobeDrag{.key = "g"}));
    // Navigation comes first because the reset reads the dock's channel from the page that is open
    // at that moment.
    ASSERT_TRUE(store.navigate_to_page("room"));
    store.reset_page_context_chat();
    EXPECT_EQ(store.chat_picked_block(), std::nullopt);
    EXPECT_EQ(store.globe_drag(), nullptr);
    EXPECT_FALSE(store.chat_mode_menu_open());
    EXPECT_EQ(store.dock_channel(), "ops");
    // A pick waiting on a page without blocks, and the channel menu, end too.
    auto bare = make_store(one_page(R"({"type":"view"})"));
    bare.toggle_chat_block_pick();
    bare.toggle_chat_channel_menu();
    ASSERT_TRUE(bare.chat_pick_mode() && bare.chat_channel_picker_open());
    bare.reset_page_context_chat();
    EXPECT_FALSE(bare.chat_pick_mode() || bare.chat_channel_picker_open());

    // This page gives no channel to follow, so the reset must leave the reader's own choice alone.
    auto plain = make_store(one_page(R"({"id":"r"})"));
    plain.select_dock_channel("kept");
    plain.reset_page_context_chat();
    EXPECT_EQ(plain.dock_channel(), "kept");
}

}  // namespace

namespace {

using namespace store_tests;

// Expressions in a chat node see the state of its ancestors, here the root's. The second node's
// source expands to "/channels/ops-2". Its placeholder expands to two spaces, which counts as
// missing, so the default text for the channel appears.
TEST(ChatSurfaces, PlaceholderAndChannelExpandInTheNodeScope) {
    auto store = make_store(one_page(R"({"id":"r","state":{"room":"ops","blank":"  "},"children":[
        {"id":"a","type":"chat","props":{"channel":"${$state.room}","placeholder":"Talk in ${$state.room}"}},
        {"id":"b","type":"chat","src":"/channels/${$state.room}-2","props":{"placeholder":"${$state.blank}"}}]})"));
    auto surfaces = store.collect_active_chat_surfaces();
    // Exactly the two nodes: this page has no dock.
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].channel, "ops");
    EXPECT_EQ(surfaces[0].placeholder, "Talk in ops");
    EXPECT_EQ(surfaces[1].channel, "ops-2");
    EXPECT_EQ(surfaces[1].placeholder, "Message #ops-2\u2026");
}

// The sidebar sits on the right, so dragging its edge left widens it: 400 + (1000 − 800) = 600. In
// the 3000-px page the sum would be 400 + 1000 = 1400, and the upper limit of 760 applies.
// Resizing the sidebar leaves the floating panel's place and its moved flag untouched.
TEST(ChatDock, PanelDragsKeepThePanelInThePage) {
    using Kind = ChatPanelDrag::Kind;
    // The press and the move carry their own page sizes because the page may change size during a
    // drag. The pin uses the first and the limits use the second.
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
        auto store = chat_store();
        EXPECT_FALSE(store.update_chat_panel_drag(c.x, c.y, c.width, c.height))
            << c.name << ": no drag, nothing moves";
        // The press pins the panel at page size − panel size − 24: 944 − 420 − 24 = 500 and 704 −
        // 580 − 24 = 100. A left-edge drag from 500 to 400 then widens it to 520 and keeps the
        // right edge at 920. At the minimum width of 320 the left edge stops at 920 − 320 = 600.
        store.begin_chat_panel_drag(c.kind, c.press_x, c.press_y, c.press_width, c.press_height);
        EXPECT_TRUE(store.update_chat_panel_drag(c.x, c.y, c.width, c.height)) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().x, c.rect.x) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().y, c.rect.y) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().width, c.rect.width) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().height, c.rect.height) << c.name;
        EXPECT_FLOAT_EQ(store.chat_dock_width(), c.dock_width) << c.name;
        EXPECT_EQ(store.chat_panel_moved(), c.moved) << c.name;
        store.end_chat_panel_drag();
        // After the end, an update must be ignored as it was before the press.
        EXPECT_FALSE(store.update_chat_panel_drag(0, 0, c.width, c.height)) << c.name;
    }
}

// The pin is 24 px from the right and bottom edges: 1200 − 420 − 24 = 756 and 800 − 580 − 24 =
// 196. In a 320-px page the same sum is negative, so x is raised to the 8-px margin.
TEST(ChatDock, DragStartsPinAnUnplacedPanelWhereItIsDrawn) {
    struct Case {
        const char* name;
        float page_width, height;
        float x, y;
    };
    // The page width is the viewport less the rail, at least 320.
    for (auto c : {Case{"1200 x 800", 1200, 800, 756, 196}, Case{"1280 x 800", 1280, 800, 836, 196},
                   Case{"320 x 800", 320, 800, 8, 196}}) {
        auto store = chat_store();
        store.begin_chat_panel_drag(ChatPanelDrag::Kind::Move, 900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(store.chat_panel_rect().x, c.x) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().y, c.y) << c.name;
        EXPECT_TRUE(store.chat_panel_moved()) << c.name;
        ASSERT_TRUE(store.chat_panel_drag()) << c.name;
        EXPECT_EQ(store.chat_panel_drag()->kind, ChatPanelDrag::Kind::Move);
        // For a move the six values are the press point, then the panel's x, y, width and height.
        // Later updates are measured from these, not from the previous update.
        EXPECT_EQ(store.chat_panel_drag()->values,
                  (std::array<float, 6>{900, 300, c.x, c.y, 420, 580}));
        // A move to the press point itself leaves the panel where it is.
        store.update_chat_panel_drag(900, 300, c.page_width, c.height);
        EXPECT_FLOAT_EQ(store.chat_panel_rect().x, c.x) << c.name;
        EXPECT_FLOAT_EQ(store.chat_panel_rect().y, c.y) << c.name;
    }
    // Once placed, later drags start from the stored place.
    auto store = chat_store();
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::Move, 900, 300, 1280, 800);
    // 836 + (364 − 900) = 300 and 196 + (144 − 300) = 40.
    store.update_chat_panel_drag(364, 144, 1280, 800);  // to (300, 40)
    store.end_chat_panel_drag();
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::FloatResizeLeft, 310, 50, 1280, 800);
    // The order depends on the kind. A left-edge resize holds the press x and the width at the
    // press, then the panel's rectangle.
    EXPECT_EQ(store.chat_panel_drag()->values, (std::array<float, 6>{310, 420, 300, 40, 420, 580}));
    // Starting again without an end replaces the drag under way. A bottom-edge resize holds the
    // press y and the starting height, then the panel's x and y, with the last two values unused
    // at zero.
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::FloatResizeBottom, 310, 50, 1280, 800);
    EXPECT_EQ(store.chat_panel_drag()->values, (std::array<float, 6>{50, 580, 300, 40, 0, 0}));
    // The sidebar starts from its width.
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::SidebarResize, 700, 50, 1280, 800);
    EXPECT_EQ(store.chat_panel_drag()->kind, ChatPanelDrag::Kind::SidebarResize);
    EXPECT_FLOAT_EQ(store.chat_panel_drag()->values[1], 400);
}

// The menus, the mode and the drag share the store's state, so each step below relies on what the
// step before left open.
TEST(ChatDock, MenusAndModes) {
    auto store = chat_store();
    store.toggle_chat_channel_menu();
    EXPECT_TRUE(store.chat_channel_picker_open());
    store.toggle_chat_mode_menu();
    EXPECT_TRUE(store.chat_mode_menu_open());
    EXPECT_FALSE(store.chat_channel_picker_open()) << "the two menus never open together";
    // Any drag start closes both.
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1280, 800);
    EXPECT_FALSE(store.chat_mode_menu_open() || store.chat_channel_picker_open());
    // Choosing a mode shows the panel, closes the menu and ends the drag; out of range is floating.
    store.toggle_chat_mode_menu();
    store.set_chat_panel_mode(9);
    EXPECT_EQ(store.chat_panel_mode(), kChatPanelFloating);
    EXPECT_TRUE(store.chat_open());
    EXPECT_FALSE(store.chat_mode_menu_open());
    EXPECT_FALSE(store.chat_panel_drag());
    // Closing ends a drag and a pick.
    store.begin_chat_panel_drag(ChatPanelDrag::Kind::Move, 0, 0, 1280, 800);
    // The mode choice above opened the panel, so this toggle closes it; the result is the new open
    // state.
    EXPECT_FALSE(store.toggle_context_chat());
    EXPECT_FALSE(store.chat_panel_drag());
}

}  // namespace
