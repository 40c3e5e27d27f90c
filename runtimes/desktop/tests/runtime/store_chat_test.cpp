/*
 * Tests which chats a page shows and how each is named, keyed and tied to a channel. The store
 * walks the wrapper and the active page, puts the context-chat dock first when it applies, and
 * returns a list of surfaces whose keys can be turned back into nodes. Page, tab, session and
 * locale all feed that list, so tests change one of them and collect again. The later tests cover
 * the order in which a channel is chosen and what a reset clears after navigation.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"
#include "runtime/gesture_states.hpp"

namespace {

using namespace store_tests;

// Builds a fresh store from the shared chat bundle, so changes made by one test never reach
// another. Without a page the bundle decides where to start, which the expected keys show to be
// "lobby".
VopRuntimeStore chat_store(std::optional<std::string_view> page = std::nullopt) {
    return VopRuntimeStore(bundle_fixture("chat"), page);
}

TEST(ChatSurfaces, DockThenVisibleChatNodesInWalkOrder) {
    auto store = chat_store();
    // A key joins the page, the word chat, the node id and the node's path. The path begins with w
    // in the wrapper or p in the page and goes on with child indexes from zero, so p.4.0 is the
    // first child of the page root's fifth child. Wrapper chats come before those of the page.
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

TEST(ChatSurfaces, ChineseLocalesGetChinesePlaceholders) {
    // The language must stand at the start of the tag: "z" is too short, and "en-zh" has it in the
    // wrong place.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"zh", true}, {"zh-TW", true}, {"z", false}, {"en-zh", false}};
    for (const auto& [locale, chinese] : cases) {
        SCOPED_TRACE(locale);
        auto store = chat_store();
        store.page_session().set_locale(locale);
        auto surfaces = store.collect_active_chat_surfaces();
        // Guards the fixed indexes below: 0 is the dock, and 3 is the agent chat, whose
        // placeholder names no channel.
        ASSERT_GE(surfaces.size(), 4u);
        EXPECT_EQ(surfaces[0].placeholder, chinese ? "\u53d1\u9001\u6d88\u606f\u5230 #general\u2026"
                                                   : "Message #general\u2026");
        EXPECT_EQ(surfaces[3].placeholder,
                  chinese ? "\u968f\u4fbf\u95ee\u95ee\u2026" : "Ask anything\u2026");
    }
}

TEST(ChatSurfaces, ActiveDedicatedChatHidesTheDock) {
    auto store = chat_store();
    EXPECT_FALSE(store.page_has_dedicated_channel_chat()) << "inactive tab, overlay and wrapper";
    // Tab indexes start at zero, so this opens the second tab and makes its chat visible. That
    // alone removes the dock from the front of the list.
    store.list_controls().select_tab("tabs", 1);
    EXPECT_TRUE(store.page_has_dedicated_channel_chat());
    auto surfaces = store.collect_active_chat_surfaces();
    EXPECT_FALSE(surfaces.front().docked);
    EXPECT_TRUE(std::ranges::any_of(surfaces, [](auto& s) { return s.channel == "design"; }));

    auto room = chat_store("room");
    EXPECT_TRUE(room.page_has_dedicated_channel_chat()) << "source trimmed before the test";
    auto quiet = chat_store("quiet");
    auto quiet_surfaces = quiet.collect_active_chat_surfaces();
    EXPECT_TRUE(std::ranges::none_of(quiet_surfaces, [](auto& s) { return s.docked; }))
        << "excluded page";
}

TEST(ChatSurfaces, BlockedPageKeepsOnlyTheDock) {
    auto text = R"({"manifest":{"defaultPage":"p","pages":{"p":{"tree":"t","requireLogin":true}},
                    "contextChat":{"enabled":true}},
                    "pages":{"p":{"id":"r","children":[{"id":"c","type":"chat"}]}},
                    "wrapper":{"id":"w"}})";
    auto store = make_store(text);
    // The dock and the page's chat: requireLogin does not block anything until a session context
    // has been applied.
    EXPECT_EQ(store.collect_active_chat_surfaces().size(), 2u);
    // An empty context settles that nobody is logged in, so the page is now blocked and its chat
    // drops out.
    store.page_session().apply_session_ctx(object("{}"));
    auto surfaces = store.collect_active_chat_surfaces();
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_TRUE(surfaces[0].docked);
    // The manifest enables the context chat without naming a channel, so this is the fallback.
    EXPECT_EQ(surfaces[0].channel, "feedback");
}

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
    // The dock takes slot 0 and c0 to c14 take slots 1 to 15, so c15 to c19 are cut.
    EXPECT_EQ(surfaces[15].key, "p::chat::c14::p.14");
}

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
    // The page part is not compared, so "x" finds talk as well as "lobby" does. A key with an
    // empty id has nothing to fall back on, so only its path can find a node. In the last row the
    // path is talk's own place, yet the key finds nothing because of the extra separator.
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
    VopJsonNode stranger;
    stranger.id = "loose";
    // A node outside the tree has no path, so its key ends in the word id and can only be matched
    // by id.
    EXPECT_EQ(store.chat_surface_key(stranger), "lobby::chat::loose::id");
    EXPECT_EQ(store.chat_surface_key(VopJsonNode{}), "lobby::chat::::p");
}

TEST(ChatChannels, SourcesInOrderAndTheDockChannel) {
    auto store = chat_store();
    const auto& talk = *store.find_node_by_id("talk");
    store.node_states().override_src("talk", "/channels/override");
    EXPECT_EQ(store.resolve_chat_node_slug(talk, {}, {}), "random") << "the prop beats a source";
    store_tests::replace_props(store, "talk", object(R"({"channel":"#picked"})"));
    EXPECT_EQ(store.resolve_chat_node_slug(talk, {}, {}), "picked");
    const auto& nested = *store.find_node_by_id("nested");
    EXPECT_EQ(store.resolve_chat_node_slug(nested, {}, {}), "general");
    // No channel prop stands in the way here, so the last segment of the overriding source becomes
    // the channel.
    store.node_states().override_src("nested", "/channels/fresh");
    EXPECT_EQ(store.resolve_chat_node_slug(nested, {}, {}), "fresh");

    EXPECT_EQ(store.active_dock_channel_slug(), "general");
    // A blank selection counts as none, so the dock follows the page. A selection with text wins
    // and is kept exactly as given, spaces included.
    store.chat_dock().select_channel("  ");
    ASSERT_TRUE(store.navigate_to_page("room"));
    EXPECT_EQ(store.active_dock_channel_slug(), "ops");
    store.chat_dock().select_channel(" mine ");
    EXPECT_EQ(store.active_dock_channel_slug(), " mine ");
}

TEST(ChatChannels, ResetClearsPickStateAndFollowsThePage) {
    auto store = chat_store();
    store.chat_dock().toggle_block_pick(store.active_page_root());
    ASSERT_TRUE(store.chat_dock().picked_block());
    store.chat_dock().toggle_mode_menu();
    store.gesture_views().begin_globe_drag(std::make_shared<GlobeDrag>(GlobeDrag{.key = "g"}));
    store.gesture_views().begin_swipe_drag(std::make_shared<SwipeDragState>());
    ASSERT_TRUE(store.navigate_to_page("room"));
    // Must come after the navigation, because the reset takes the dock's channel from the page
    // that is active at that moment. It also ends drags held by the gesture views, not just state
    // of the dock itself.
    store.reset_page_context_chat();
    EXPECT_EQ(store.chat_dock().picked_block(), std::nullopt);
    EXPECT_EQ(store.gesture_views().globe_drag(), nullptr);
    EXPECT_EQ(store.gesture_views().swipe_drag(), nullptr);
    EXPECT_FALSE(store.chat_dock().mode_menu_open());
    EXPECT_EQ(store.chat_dock().channel(), "ops");
    // A pick waiting on a page without blocks, and the channel menu, end too.
    auto bare = make_store(one_page(R"({"type":"view"})"));
    bare.chat_dock().toggle_block_pick(bare.active_page_root());
    bare.chat_dock().toggle_channel_menu();
    ASSERT_TRUE(bare.chat_dock().pick_mode() && bare.chat_dock().channel_picker_open());
    bare.reset_page_context_chat();
    EXPECT_FALSE(bare.chat_dock().pick_mode() || bare.chat_dock().channel_picker_open());

    auto plain = make_store(one_page(R"({"id":"r"})"));
    plain.chat_dock().select_channel("kept");
    // This page supplies no channel of its own, so the reset leaves the selected one in place.
    plain.reset_page_context_chat();
    EXPECT_EQ(plain.chat_dock().channel(), "kept");
}

}  // namespace

namespace {

using namespace store_tests;

TEST(ChatSurfaces, PlaceholderAndChannelExpandInTheNodeScope) {
    // Both children read the state of their parent r. For b the source expands to /channels/ops-2,
    // giving the channel ops-2, while its placeholder expands to two spaces, counts as blank and
    // is replaced by the default text.
    auto store = make_store(one_page(R"({"id":"r","state":{"room":"ops","blank":"  "},"children":[
        {"id":"a","type":"chat","props":{"channel":"${$state.room}","placeholder":"Talk in ${$state.room}"}},
        {"id":"b","type":"chat","src":"/channels/${$state.room}-2","props":{"placeholder":"${$state.blank}"}}]})"));
    auto surfaces = store.collect_active_chat_surfaces();
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].channel, "ops");
    EXPECT_EQ(surfaces[0].placeholder, "Talk in ops");
    EXPECT_EQ(surfaces[1].channel, "ops-2");
    EXPECT_EQ(surfaces[1].placeholder, "Message #ops-2\u2026");
}

}  // namespace
