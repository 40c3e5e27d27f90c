#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "core/vop_theme.hpp"
#include "runtime/store.hpp"
#include "runtime/webview_island_document.hpp"

using namespace store_tests;

namespace {

VopRuntimeStore islands_store(std::string_view page) {
    static FakeWorld world;
    return VopRuntimeStore(bundle_fixture("islands"), page, world.env());
}

VopTheme theme() {
    VopTheme t{};
    t.bg = 0x101010;
    t.surface = 0x202020;
    t.text = 0xF0F0F0;
    t.accent = 0x3366FF;
    t.radius_sm = 4;
    t.radius_md = 8;
    t.radius_lg = 12;
    return t;
}

// "node-id kind text" per island, the key's page and id checked on the way.
std::vector<std::string> describe(const VopRuntimeStore& store) {
    std::vector<std::string> out;
    for (const auto& island : store.collect_active_webview_islands(theme())) {
        const std::string prefix = store.page_session().current_page() + "::";
        EXPECT_TRUE(island.key.starts_with(prefix)) << island.key;
        const std::string id = island.key.substr(prefix.size(), island.key.rfind("::") - prefix.size());
        std::string text = island.content.kind == WebViewIslandContent::Kind::Html
                               ? "Html"
                               : island.content.debug();
        out.push_back(id + " " + text);
    }
    return out;
}

}  // namespace

TEST(StoreIslands, VisiblePartOfThePage) {
    auto store = islands_store("main");
    store.list_controls().select_tab("tabs", 0);
    const std::vector<std::string> expected = {
        "html Html",
        "frame HudFrameUrl(http://localhost:3000/hud, 0)",
        "loc Html",
        "loc-first Html",
        "comp-child LoopbackUrl(/child)",
        "comp-ok Html",
        "s1 LoopbackUrl(/s1)",
        "f2 LoopbackUrl(/f2)",
        "wb LoopbackUrl(/wb)",
        "dup LoopbackUrl(/dup)",
        "dup LoopbackUrl(/dup)",
        // An open overlay shows even inside an inactive tab; overlays come after the page.
        "ov-web LoopbackUrl(/in-overlay)",
    };
    EXPECT_EQ(describe(store), expected);

    // Inside the active tab the overlay is still walked once, as an overlay.
    store.list_controls().select_tab("tabs", 1);
    // Each step write of the frame's "src", even of the URL it shows, counts a new source.
    core::JsonObject same_src;
    same_src.insert_or_assign("src", core::JsonValue("http://localhost:3000/hud"));
    for (int i = 0; i < 3; ++i) store.node_states().override_props("frame", same_src);
    auto with_tab = describe(store);
    ASSERT_EQ(with_tab.size(), 12u);
    EXPECT_EQ(with_tab[1], "frame HudFrameUrl(http://localhost:3000/hud, 3)");
    EXPECT_EQ(with_tab[11], "ov-web LoopbackUrl(/in-overlay)");

    // A surface name or key that matches nothing falls back to the first surface.
    store_tests::replace_state(store, "wm", object(R"({"__wm_active":"zzz"})"));
    EXPECT_EQ(describe(store)[8], "wa LoopbackUrl(/wa)");
}

TEST(StoreIslands, DocumentsAndKeys) {
    auto store = islands_store("main");
    store.page_session().set_locale("fr");
    auto islands = store.collect_active_webview_islands(theme());
    ASSERT_GE(islands.size(), 4u);
    const VopTheme t = theme();
    EXPECT_EQ(islands[0].content.text,
              runtime::wrap_webview_island_document("<div class=\"vop-wc-island\">Hi Ann</div>", t, true));
    EXPECT_EQ(islands[2].content.text, runtime::wrap_webview_island_document("<p>en</p>", t, true));
    EXPECT_EQ(islands[3].content.text, runtime::wrap_webview_island_document("<p>de</p>", t, true));
    // Two nodes with one id get two keys.
    EXPECT_NE(islands[9].key, islands[10].key);

    VopAppBundle site_bundle = bundle_fixture("islands");
    site_bundle.is_site = true;
    VopRuntimeStore site(std::move(site_bundle), "main");
    site.page_session().set_locale("fr");
    site.page_chrome().set_dark(false);
    islands = site.collect_active_webview_islands(theme());
    EXPECT_EQ(islands[2].content.text, runtime::wrap_trusted_site_island_document("<p>en</p>", t, false));
    // Plain HTML is never trusted.
    EXPECT_EQ(islands[0].content.text,
              runtime::wrap_webview_island_document("<div class=\"vop-wc-island\">Hi Ann</div>", t, false));

    // A rebuilt tree gives new keys. The old tree is kept while the new one is read: once freed,
    // its memory may hold the rebuilt tree, and keys are told apart only among live trees.
    auto before = store.collect_active_webview_islands(theme())[0].key;
    auto rebuilt = islands_store("main");
    EXPECT_NE(rebuilt.collect_active_webview_islands(theme())[0].key, before);
}

TEST(StoreIslands, FirstTwelveOnly) {
    auto store = islands_store("many");
    auto islands = describe(store);
    ASSERT_EQ(islands.size(), 12u);
    EXPECT_EQ(islands.front(), "w0 LoopbackUrl(http://localhost:9000/)");
    EXPECT_EQ(islands.back(), "w11 LoopbackUrl(http://localhost:9011/)");
}

TEST(StoreIslands, Heights) {
    auto store = islands_store("heights");
    store_tests::replace_props(store, "h6", object(R"({"height":"  320px  "})"));
    store_tests::replace_props(store, "h7", object(R"({"height":"tall"})"));
    std::vector<float> heights;
    for (const auto& island : store.collect_active_webview_islands(theme())) heights.push_back(island.height);
    // h7: the override does not parse and "300 px" has a blank before the unit: the default.
    EXPECT_EQ(heights, (std::vector<float>{280, 880, 140, 280, 560, 320, 280}));

    // A number too small to hold is zero (clamped up); one too large is found but not finite,
    // so the default wins over h2's own height.
    store_tests::replace_props(store, "h1", object(R"({"height":"1e-400px"})"));
    store_tests::replace_props(store, "h2", object(R"({"height":"1e400"})"));
    heights.clear();
    for (const auto& island : store.collect_active_webview_islands(theme()))
        heights.push_back(island.height);
    EXPECT_EQ(heights, (std::vector<float>{140, 280, 140, 280, 560, 320, 280}));
}

TEST(StoreIslands, AppShellWithOpenOverlayAndBlockedPages) {
    auto store = islands_store("shell");
    EXPECT_TRUE(describe(store).empty());
    store_tests::replace_state(store, "sov", object(R"({"open":false})"));
    EXPECT_EQ(describe(store), std::vector<std::string>{"sw LoopbackUrl(/pane)"});

    auto blocked = VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m","access":{"requireLogin":true}}}},
        "pages":{"main":{"id":"r","type":"webview","props":{"url":"/a"}}}})"));
    EXPECT_EQ(blocked.collect_active_webview_islands(theme()).size(), 1u);
    blocked.page_session().apply_session_ctx(object(R"({"authenticated":false})"));
    EXPECT_TRUE(blocked.collect_active_webview_islands(theme()).empty());
}

// The surfaces whose islands count are the ones the window manager draws: a surface named by
// its display name (its id without the "wm-surface-" prefix it lacks) and a strategy key of the
// wrong kind, which leaves the node's own strategy in force.
TEST(StoreIslands, AWindowManagerShowsTheIslandsOfTheSurfacesItDraws) {
    struct Row {
        std::string_view label, wm_state;
        std::vector<std::string> islands;
    };
    const Row rows[] = {
        {"the active surface named by its id alone", R"({"__wm_active":"notes"})",
         {"web-n LoopbackUrl(/n)"}},
        {"the active surface named by its key", R"({"__wm_active":"notes-1"})",
         {"web-n LoopbackUrl(/n)"}},
        {"a strategy of the wrong kind", R"({"__wm_strategy":7,"strategy":"floating"})",
         {"web-a LoopbackUrl(/a)"}},
        {"floating by the state", R"({"__wm_strategy":"floating"})",
         {"web-a LoopbackUrl(/a)", "web-n LoopbackUrl(/n)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto store = VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main"},
            "pages":{"main":{"id":"r","type":"view","children":[
              {"id":"wm","type":"wm","props":{"strategy":"single"},"children":[
                {"id":"wa","type":"wm-surface","children":[
                  {"id":"web-a","type":"webview","props":{"url":"/a"}}]},
                {"id":"notes","type":"wm-surface","children":[
                  {"id":"web-n","type":"webview","props":{"url":"/n"}}]}]}]}}})"));
        store_tests::replace_state(store, "wm", object(row.wm_state));
        EXPECT_EQ(describe(store), row.islands);
    }
}
