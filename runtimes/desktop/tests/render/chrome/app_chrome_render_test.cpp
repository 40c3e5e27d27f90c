/*
 * Checks how the app header, shell and footer turn JSON nodes into elements, and how user menu
 * actions are merged and initials formed. A typical test sets session, viewport, image or node
 * state in the store, draws a node, then searches the tree or lays it out and clicks it. Clicks
 * reach a recording host or the fixture's clipboard list and do not feed back into the store, so a
 * follow-up state such as an open panel is put there by the test before drawing anew. Many ids are
 * built from the node id and array positions, which ties an element to its JSON entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "ui/image.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/app_chrome.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"
#include "render/session_header/user_menu.hpp"

namespace {

using render_tests::Call;
using render_tests::find_element;
using render_tests::find_text;
using render_tests::json;
using render_tests::lay_out;
using render_tests::node;
using render_tests::StoreWorld;
using ui::Length;

class Chrome : public ::testing::Test {
protected:
    StoreWorld w{render_tests::kTwoPageApp};
    // Read once when the fixture is built and handed to the renderer by `draw`, so colour checks
    // compare against the values the renderer got, even after a test flips the dark flag.
    VopTheme theme = renderer::page_theme(*w.store);
    std::vector<std::string> clipboard;

    void SetUp() override { app_modules::register_all_renderers(); }

    ui::Element draw(std::string_view json_node, const core::JsonObject& scope = {}) {
        return renderer::render_vop_node_with_ctx(node(json_node), *w.store, theme, scope, {},
                                                  w.cx());
    }
    // Moves the root into a laid-out surface, which clicks and bounds checks need. The clipboard
    // hook holds `this`, so a surface must not outlive the fixture; the tests keep it in a local.
    std::unique_ptr<ui::Surface> surface(ui::Element root, ui::Size size = {1280, 800}) {
        auto s = lay_out(std::move(root), size);
        s->on_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
        return s;
    }
    // Fills two tables under one URL: the picture and its pixel size. The picture is 8 by 8
    // whatever size is given, so a logo box such as 96 by 24 must come from the size table.
    void put_image(const std::string& url,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(url, ref); });
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[url] = *size; });
    }
    // The text must be a JSON object. Draw again afterwards, because an element built earlier was
    // made from the old state.
    void set_state(const std::string& id, std::string_view state) {
        store_tests::replace_state(*w.store, id, json(state).as_object());
    }
    static const ui::Element* image_of(const ui::Element& root) {
        return find_element(root, [](const ui::Element& e) { return e.image().image != nullptr; });
    }
    // The result points into `root` and is null when nothing matches, so finish with it before the
    // tree is moved into a surface.
    static const ui::Element* by_id(const ui::Element& root, std::string_view id) {
        return find_element(root, [id](const ui::Element& e) { return e.id == id; });
    }
    // The log grows until a test clears it, which lets one comparison check the order of calls
    // over several clicks.
    std::vector<Call>& calls() { return w.host->calls; }
};

// ---- header ----

TEST_F(Chrome, HeaderWithoutPropsHasOnlyTheThemeButton) {
    w.store->page_chrome().set_dark(false);
    auto light = draw(R"({"id":"h","type":"app-header"})");
    const auto* button = by_id(light, "h-theme");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "☀");
    EXPECT_EQ(light.children.size(), 1u) << "no left cluster";
    EXPECT_EQ(light.style.width, Length::pct(100));
    EXPECT_EQ(light.style.background, ui::Color::rgb(theme.surface));
    EXPECT_EQ(light.style.border_width.bottom, 1);

    w.store->page_chrome().set_dark(true);
    auto dark = draw(R"({"id":"h","type":"app-header"})");
    ASSERT_NE(by_id(dark, "h-theme"), nullptr);
    EXPECT_EQ(by_id(dark, "h-theme")->text(), "☾");
    auto s = surface(std::move(dark));
    ASSERT_TRUE(ui::dispatch_click(*s, "h-theme"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_toggle_theme", {}}}));

    // The node's own style replaces the default background and bottom border, but "Auto" with a
    // capital is not recognised as a width and the full width remains.
    auto bare = draw(R"({"id":"h","type":"app-header","props":{"style":{"background":"transparent",
        "borderBottom":"none","width":"Auto"}}})");
    EXPECT_FALSE(bare.style.background.visible());
    EXPECT_EQ(bare.style.border_width.bottom, 0);
    EXPECT_EQ(bare.style.width, Length::pct(100)) << "only the exact word counts";
}

TEST_F(Chrome, HeaderLogoBoxes) {
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> pixels;
        bool site;
        float w, h;
    };
    // At a height of 24, or 32 for a site, the width follows the pixel ratio: 400 by 100 gives 24
    // * 4 = 96, or 32 * 4 = 128. The width has limits: 2000 by 100 would be 480 and is held at
    // 148, while 10 by 100 would be 2.4 and is raised to 24.
    const Case cases[] = {
        {{400, 100}, false, 96, 24}, {{400, 100}, true, 128, 32}, {{2000, 100}, false, 148, 24},
        {{10, 100}, false, 24, 24},  {{10, 100}, true, 24, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels.first) + (c.site ? " site" : ""));
        w.reload_bundle([&](VopAppBundle& b) { b.is_site = c.site; });
        w.store->view_tables().images().with([](auto& t) { t.clear(); });
        w.store->view_tables().image_sizes().with([](auto& t) { t.clear(); });
        put_image("/logo.png", c.pixels);
        auto e = draw(
            R"({"id":"h","type":"app-header","props":{"brand":{"logo":"/logo.png","title":"Acme","showTitle":false}}})");
        const auto* logo = image_of(e);
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->style.width, Length::px(c.w));
        EXPECT_EQ(logo->style.height, Length::px(c.h));
        EXPECT_EQ(find_text(e, "Acme"), nullptr) << "showTitle false hides the title by a logo";
    }
    w.reload_bundle([&](VopAppBundle& b) { b.is_site = false; });
    put_image("/logo.png", std::pair<std::uint32_t, std::uint32_t>{400, 100});
    // A logo not loaded yet leaves the title; a templated, padded logo is found once loaded.
    auto pending = draw(
        R"({"id":"h","type":"app-header","props":{"brand":{"logo":"/other.png","title":"Acme","showTitle":false}}})");
    EXPECT_NE(find_text(pending, "Acme"), nullptr);
    // The logo path resolves through the scope: state.logo becomes /logo.png, and the blanks round
    // the template must go before the lookup by URL can match.
    core::JsonObject scope;
    scope.insert_or_assign("logo", "/logo.png");
    auto templated = draw(
        R"({"id":"h","type":"app-header","props":{"brand":{"logo":" ${state.logo} "}}})", scope);
    EXPECT_NE(image_of(templated), nullptr);
}

TEST_F(Chrome, HostContextDefaultsAndLinks) {
    // Puts an entry in the history first, so that the absent h-back-btn is due to the breadcrumb;
    // the last draw, with a brand instead, does show the button.
    w.store->page_session().push_history_entry(w.store->snapshot_history_entry());
    // An empty hostContext object is enough to turn the breadcrumb on, with "Workspace" leading to
    // /my and "App" as text that cannot be clicked.
    auto e = draw(R"({"id":"h","type":"app-header","props":{"hostContext":{}}})");
    EXPECT_EQ(by_id(e, "h-back-btn"), nullptr) << "the breadcrumb replaces the back button";
    ASSERT_NE(by_id(e, "h-hc-back"), nullptr);
    EXPECT_EQ(by_id(e, "h-hc-back")->text(), "Workspace");
    EXPECT_NE(find_text(e, "App"), nullptr);
    EXPECT_EQ(by_id(e, "h-hc-app")->handlers, nullptr) << "no appHref, not clickable";
    auto s = surface(std::move(e));
    ASSERT_TRUE(ui::dispatch_click(*s, "h-hc-back"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_open_href", {"/my"}}}));

    calls().clear();
    auto with_app = surface(draw(
        R"({"id":"h","type":"app-header","props":{"hostContext":{"appHref":" /apps/a ","statusLabel":"  "}}})"));
    ASSERT_TRUE(ui::dispatch_click(*with_app, "h-hc-app"));
    // The href reaches the host as written, outer blanks included.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_open_href", {" /apps/a "}}}));

    auto back = draw(R"({"id":"h","type":"app-header","props":{"brand":{"title":"T"}}})");
    ASSERT_NE(by_id(back, "h-back-btn"), nullptr);
}

TEST_F(Chrome, NavigationGroupsOpenOneAtATimeAndPanelsPaintAbove) {
    // Groups without brand, host context or items: the whole left cluster is dropped.
    w.store->page_session().push_history_entry(w.store->snapshot_history_entry());
    auto alone =
        draw(R"({"id":"h","type":"app-header","props":{"nav":{"groups":[{"label":"A"}]}}})");
    EXPECT_EQ(by_id(alone, "h-navgrp-0"), nullptr);
    EXPECT_EQ(by_id(alone, "h-back-btn"), nullptr);

    // Group 1 has no label and group 2 is empty, yet both keep a button. A missing label is
    // replaced by the position plus one, so index 2 reads "Menu 3".
    const char* header = R"({"id":"h","type":"app-header","props":{"brand":{"title":"T"},
        "nav":{"groups":[{"label":"A"},{"columns":[{"title":"Col","items":[
            {"label":"Join","desc":"d","src":"/join/x","href":"/elsewhere"}]}]},{}]}}})";
    auto closed = draw(header);
    ASSERT_NE(by_id(closed, "h-navgrp-2"), nullptr);
    EXPECT_EQ(by_id(closed, "h-navgrp-2")->text(), "Menu 3 ▾");
    EXPECT_EQ(by_id(closed, "h-navgrp-panel-1"), nullptr);
    auto s = surface(std::move(closed));
    // A single state key holds the open group's name, so writing grp-1 displaces whichever group
    // was open before. The value is JSON text, which is why the quotes are part of it.
    ASSERT_TRUE(ui::dispatch_click(*s, "h-navgrp-1"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{{"vop_set_node_state", {"h", "__nav_group_open", "\"grp-1\""}}}));

    set_state("h", R"({"__nav_group_open":"grp-1"})");
    auto root = ui::div()
                    .flex_col()
                    .size_full()
                    .child(draw(header))
                    .child(ui::div().with_id("later").w_full().h(400).bg(ui::Color::rgb(0xff0000)));
    auto open = surface(std::move(root));
    ASSERT_NE(ui::find(open->root(), "h-navgrp-panel-1"), std::nullopt);
    EXPECT_EQ(ui::find(open->root(), "h-navgrp-panel-0"), std::nullopt);
    calls().clear();
    // The id counts group, column and item: 1-0-0 is "Join". Its src and href differ, so the
    // recorded link tells which one won.
    ASSERT_TRUE(ui::dispatch_click(*open, "h-navgrp-1-0-0"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_open_href", {"/join/x"}}})) << "src before href";
    calls().clear();
    // A click on the open group's button writes an empty string, the value for no open group.
    ASSERT_TRUE(ui::dispatch_click(*open, "h-navgrp-1"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{{"vop_set_node_state", {"h", "__nav_group_open", "\"\""}}}));

    set_state("h", R"({"__nav_group_open":0})");
    EXPECT_EQ(by_id(draw(header), "h-navgrp-panel-1"), nullptr);
}

TEST_F(Chrome, NavigationItems) {
    // Hidden entries still use up their position: with 1 and 2 left out, "Mail" keeps the id
    // h-navitem-3. A null `visible` hides an item just as an expression that works out false does.
    const char* header = R"({"id":"h","type":"app-header","props":{"nav":{"items":[
        {"label":"Docs","href":"https://docs.test/a "},
        {"label":"Gone","visible":null},
        {"label":"Hidden","visible":"1 == 2"},
        {"label":"Mail","href":"mailto:a@b.test"},
        {"label":"Notes","href":"/notes"},
        {"label":"Pinned","active":true,"href":"https://x.test"}]}}})";
    auto e = draw(header);
    EXPECT_EQ(by_id(e, "h-navitem-1"), nullptr);
    EXPECT_EQ(by_id(e, "h-navitem-2"), nullptr);
    ASSERT_NE(by_id(e, "h-navitem-3"), nullptr);
    EXPECT_EQ(by_id(e, "h-navitem-3")->handlers->click, nullptr) << "mailto has no handler";
    EXPECT_EQ(by_id(e, "h-navitem-5")->style.text.color, ui::Color::rgb(theme.accent));
    EXPECT_EQ(by_id(e, "h-navitem-0")->style.text.size, 12.5f);
    auto s = surface(std::move(e));
    // An https link goes to the clipboard with its trailing blank cut off and makes no host call.
    // The /notes link closes any open navigation group before its events are dispatched.
    ASSERT_TRUE(ui::dispatch_click(*s, "h-navitem-0"));
    EXPECT_EQ(clipboard, (std::vector<std::string>{"https://docs.test/a"}));
    EXPECT_TRUE(calls().empty());
    ASSERT_TRUE(ui::dispatch_click(*s, "h-navitem-4"));
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0], (Call{"vop_set_node_state", {"h", "__nav_group_open", "\"\""}}));
    EXPECT_EQ(calls()[1].op, "vop_dispatch_events");

    // A site bundle in English: capitals in the monospace family at 11.5 px; in "zh" as written.
    w.reload_bundle([&](VopAppBundle& b) { b.is_site = true; });
    w.store->page_session().set_locale("en");
    auto en =
        draw(R"({"id":"h","type":"app-header","props":{"nav":{"items":[{"label":"Docs"}]}}})");
    ASSERT_NE(find_text(en, "DOCS"), nullptr);
    EXPECT_EQ(find_text(en, "DOCS")->style.text.size, 11.5f);
    EXPECT_EQ(find_text(en, "DOCS")->style.text.family, std::string(theme.font_mono));
    w.store->page_session().set_locale("zh");
    auto zh =
        draw(R"({"id":"h","type":"app-header","props":{"nav":{"items":[{"label":"Docs"}]}}})");
    ASSERT_NE(find_text(zh, "Docs"), nullptr);
    EXPECT_EQ(find_text(zh, "Docs")->style.text.size, 12.5f);
    w.store->page_session().set_locale("en");
    // The bundle is still a site in English, hence the capitals, but tabs use 13 px and the header
    // becomes a column. The exact word "tabs" is required: "Tabs" leaves the items as ordinary
    // navigation items.
    auto tabs = draw(
        R"({"id":"h","type":"app-header","props":{"navPlacement":"tabs","nav":{"items":[{"label":"Docs"}]}}})");
    ASSERT_NE(by_id(tabs, "h-navtab-0"), nullptr);
    EXPECT_EQ(by_id(tabs, "h-navtab-0")->text(), "DOCS");
    EXPECT_EQ(by_id(tabs, "h-navtab-0")->style.text.size, 13);
    EXPECT_EQ(tabs.style.direction, ui::FlexDirection::Column);
    auto capital = draw(
        R"({"id":"h","type":"app-header","props":{"navPlacement":"Tabs","nav":{"items":[{"label":"Docs"}]}}})");
    EXPECT_NE(by_id(capital, "h-navitem-0"), nullptr);
}

TEST_F(Chrome, SelectorAndLocaleSwitcher) {
    // The string "x" is not an action object but still takes index 0, so the selector is number 1,
    // the locale switcher 2 and the theme button 3.
    const char* header = R"({"id":"h","type":"app-header","props":{"actions":["x",
        {"kind":"selector","value":"b","options":[{"value":"a","label":"A"},{"value":"b","label":"B"},{"value":"c","label":"C"}]},
        {"kind":"locale-switcher","locales":["fr",3,"de"],"labels":{"de":"Deutsch"}},
        {"kind":"theme-toggle"},
        {"kind":"external-link","label":"Blog","href":"https://b.test"}]}})";
    auto closed = draw(header);
    ASSERT_NE(by_id(closed, "h-sel-1"), nullptr);
    EXPECT_EQ(by_id(closed, "h-sel-1")->text(), "B ▾");
    EXPECT_NE(by_id(closed, "h-theme-3"), nullptr);
    EXPECT_NE(find_text(closed, "Blog ↗"), nullptr);

    set_state("h", R"({"__selector_open_1":true})");
    auto sel = surface(draw(header));
    // Option id 1-2 is the third option of action 1, value "c". The choice is written before the
    // list closes; the locale switcher works the other way round, closing first and then setting
    // the locale.
    ASSERT_TRUE(ui::dispatch_click(*sel, "h-sel-opt-1-2"));
    set_state("h", R"({"__hdr_loc_open_2":true})");
    auto s = surface(draw(header));
    ASSERT_TRUE(ui::dispatch_click(*s, "h-loc-2-de"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{{"vop_set_node_state", {"h", "__selector_val_1", "\"c\""}},
                                 {"vop_set_node_state", {"h", "__selector_open_1", "false"}},
                                 {"vop_set_node_state", {"h", "__hdr_loc_open_2", "false"}},
                                 {"vop_set_locale", {"de"}}}));
    // A locale without an entry in `labels` shows its code in capitals.
    EXPECT_EQ(ui::find(s->root(), "h-loc-2-fr")->text, "FR");
    EXPECT_EQ(ui::find(s->root(), "h-loc-2-de")->text, "Deutsch");
    EXPECT_EQ(ui::find(s->root(), "h-loc-pop-2")->bounds.width, 132);

    // A stored value wins over the prop, and one that matches no option is shown as it is.
    set_state("h", R"({"__selector_val_1":"zz"})");
    EXPECT_EQ(by_id(draw(header), "h-sel-1")->text(), "zz ▾");
    // An empty actions list counts as a choice of no actions, so the default theme button that a
    // header without the prop gets is absent.
    EXPECT_EQ(by_id(draw(R"({"id":"h","type":"app-header","props":{"actions":[]}})"), "h-theme"),
              nullptr);
}

TEST_F(Chrome, UserMenu) {
    const char* header = R"({"id":"h","type":"app-header","props":{"userMenu":true}})";
    // Being signed in takes a real boolean: with the string "true" the login button is still
    // drawn.
    w.store->page_session().apply_session_ctx(json(R"({"authenticated":"true"})").as_object());
    auto out = surface(draw(header));
    ASSERT_NE(ui::find(out->root(), "h-user-menu-login-0"), std::nullopt);
    EXPECT_EQ(ui::find(out->root(), "h-user-menu-login-0")->text, "Login");
    ASSERT_TRUE(ui::dispatch_click(*out, "h-user-menu-login-0"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_open_login", {}}}));

    calls().clear();
    w.store->page_session().apply_session_ctx(
        json(R"({"authenticated":true,"displayName":"mira stone","role":""})").as_object());
    auto closed = draw(header);
    EXPECT_NE(find_text(closed, "MS"), nullptr);
    set_state("h", R"({"__user_menu_open":true})");
    auto s = surface(draw(header));
    ASSERT_NE(ui::find(s->root(), "h-user-menu-panel-0"), std::nullopt);
    EXPECT_NE(find_text(s->root(), "mira stone"), nullptr);
    EXPECT_NE(find_text(s->root(), ""), nullptr) << "an empty role still draws its chip";
    // My, My account, a separator, Sign Out.
    EXPECT_NE(find_text(s->root(), "My account"), nullptr);
    ASSERT_TRUE(ui::dispatch_click(*s, "h-um-item-0-0"));
    // The separator takes index 2, so Sign Out is item 3. This second click works on the same
    // surface because the first close was recorded, not applied. Both items send their close write
    // before their own action.
    ASSERT_TRUE(ui::dispatch_click(*s, "h-um-item-0-3"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{{"vop_set_node_state", {"h", "__user_menu_open", "false"}},
                                 {"vop_open_href", {"/my/"}},
                                 {"vop_set_node_state", {"h", "__user_menu_open", "false"}},
                                 {"vop_logout", {}}}));
}

// The role chip of the open user menu names the role in the page's language; a role the program
// has no word for is shown as the daemon gave it.
TEST_F(Chrome, TheUserMenusRoleChipSpeaksThePagesLanguage) {
    const char* header = R"({"id":"h","type":"app-header","props":{"userMenu":true}})";
    struct Row {
        std::string role, locale, chip;
    };
    // The region part of zh-CN does not stop the Chinese word from being found. In the `en` and
    // `guest` rows the chip equals the raw role, so the absence check at the end is skipped for
    // them.
    for (const Row& row : std::vector<Row>{{"owner", "zh", "所有者"},
                                           {"admin", "zh-CN", "管理员"},
                                           {"member", "zh", "成员"},
                                           {"owner", "en", "owner"},
                                           {"guest", "zh", "guest"}}) {
        SCOPED_TRACE(row.role + " " + row.locale);
        w.store->page_session().set_locale(row.locale);
        w.store->page_session().apply_session_ctx(
            json(R"({"authenticated":true,"displayName":"mira stone","role":")" + row.role + R"("})")
                .as_object());
        set_state("h", R"({"__user_menu_open":true})");
        auto s = surface(draw(header));
        const auto panel = ui::find(s->root(), "h-user-menu-panel-0");
        ASSERT_NE(panel, std::nullopt);
        EXPECT_NE(find_text(*panel->element, row.chip), nullptr);
        if (row.chip != row.role) EXPECT_EQ(find_text(*panel->element, row.role), nullptr);
    }
}

TEST_F(Chrome, IsCurrentDaemonPage) {
    EXPECT_FALSE(renderer::is_current_daemon_page(*w.store, "/apps/x"));
    w.store->page_session().open_as_daemon_page(
        DaemonPageSession{"/apps/x/?tab=1", std::nullopt, "t"}, {}, false, std::nullopt,
        std::nullopt);
    EXPECT_TRUE(renderer::is_current_daemon_page(*w.store, "/apps/x"));
    // Query, fragment and trailing slashes are dropped on both sides: /apps/x/?tab=1 and
    // /apps/x//?q#f both come down to /apps/x.
    EXPECT_TRUE(renderer::is_current_daemon_page(*w.store, "/apps/x//?q#f"));
    EXPECT_FALSE(renderer::is_current_daemon_page(*w.store, "/apps/y"));
    EXPECT_FALSE(renderer::is_current_daemon_page(*w.store, std::nullopt));
    // The login view takes the daemon page's place, so a path that matched before stops matching.
    w.store->page_session().open_as_login_view(false);
    EXPECT_FALSE(renderer::is_current_daemon_page(*w.store, "/apps/x"));
}

// ---- shell ----

TEST_F(Chrome, ShellWidths) {
    struct Case {
        const char* props;
        const char* pane_id;
        float width;
    };
    // Widths are read from strings, with blanks trimmed and a lower-case px allowed, then held to
    // a range. For the sidebar 300 becomes 260 and 120px becomes 160; for the inspector 500
    // becomes 360 and 100 becomes 220. The number 240, "240PX" and "wide" are not read and give
    // the sidebar default of 210.
    const Case cases[] = {
        {R"({"sidebarWidth":"300"})", "ashell-sb-s", 260},
        {R"({"sidebarWidth":"120px"})", "ashell-sb-s", 160},
        {R"({"sidebarWidth":" 240 "})", "ashell-sb-s", 240},
        {R"({"sidebarWidth":240})", "ashell-sb-s", 210},
        {R"({"sidebarWidth":"240PX"})", "ashell-sb-s", 210},
        {R"({"sidebarWidth":"wide"})", "ashell-sb-s", 210},
        {R"({"inspectorWidth":"500"})", "ashell-insp-s", 360},
        {R"({"inspectorWidth":"100"})", "ashell-insp-s", 220},
        {R"({})", "ashell-insp-s", 290},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto e =
            draw(std::string(R"({"id":"s","type":"app-shell","props":)") + c.props +
                 R"(,"children":[{"id":"sb","type":"view","props":{"variant":"app-shell-sidebar"}},
                         {"id":"in","type":"view","props":{"variant":"app-shell-inspector"}}]})");
        auto s = surface(std::move(e));
        auto pane = ui::find(s->root(), c.pane_id);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->bounds.width, c.width);
    }
}

TEST_F(Chrome, ShellRailsExpandTheirPane) {
    const char* shell =
        R"({"id":"s","type":"app-shell","props":{"inspectorWidth":"500","inspectorInitiallyMinimized":true},
        "children":[{"id":"sb","type":"text","props":{"variant":"app-shell-sidebar","content":"SIDE"}},
                    {"id":"in","type":"text","props":{"variant":"app-shell-inspector","content":"INSP"}},
                    {"id":"st","type":"text","props":{"content":"STAGE"}}]})";
    // The two panes start on their rails by different routes: the sidebar by its state flag, the
    // inspector by its prop with no flag written. The inspector's rail is 52 wide although its
    // width prop asks for 500.
    set_state("s", R"({"__sidebar_collapsed":true})");
    auto s = surface(draw(shell));
    EXPECT_EQ(ui::find(s->root(), "ashell-sb-min-s")->bounds.width, 52);
    EXPECT_EQ(ui::find(s->root(), "ashell-insp-min-s")->bounds.width, 52);
    EXPECT_EQ(find_text(s->root(), "SIDE"), nullptr);
    EXPECT_EQ(find_text(s->root(), "INSP"), nullptr);
    EXPECT_NE(find_text(s->root(), "STAGE"), nullptr);
    ASSERT_TRUE(ui::dispatch_click(*s, "ashell-sb-expand-s"));
    ASSERT_TRUE(ui::dispatch_click(*s, "ashell-insp-expand-s"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{{"vop_set_node_state", {"s", "__sidebar_collapsed", "false"}},
                                 {"vop_set_node_state", {"s", "__inspector_collapsed", "false"}}}));

    // A boolean false wins over the prop; a string flag leaves the sidebar open.
    set_state("s", R"({"__sidebar_collapsed":"true","__inspector_collapsed":false})");
    auto open = draw(shell);
    EXPECT_NE(find_text(open, "SIDE"), nullptr);
    EXPECT_NE(find_text(open, "INSP"), nullptr);
}

// In a narrow window the sidebar starts on its rail so the stage keeps the room; its expand
// button writes the flag that then decides, and a wide window starts with it open.
TEST_F(Chrome, ANarrowWindowStartsWithTheSidebarOnItsRail) {
    const char* shell = R"({"id":"s","type":"app-shell","children":[
        {"id":"sb","type":"text","props":{"variant":"app-shell-sidebar","content":"SIDE"}},
        {"id":"st","type":"text","props":{"content":"STAGE"}}]})";
    // The stored viewport decides whether the window is narrow; the surface below is still laid
    // out at 1280 by 800.
    w.store->page_chrome().set_viewport(560, 420);
    auto narrow = surface(draw(shell));
    EXPECT_EQ(find_text(narrow->root(), "SIDE"), nullptr);
    ASSERT_TRUE(ui::find(narrow->root(), "ashell-sb-min-s"));
    ASSERT_TRUE(ui::dispatch_click(*narrow, "ashell-sb-expand-s"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_node_state", {"s", "__sidebar_collapsed", "false"}}}));
    // The viewport is still 560 wide here, so it is the false flag that opens the sidebar.
    set_state("s", R"({"__sidebar_collapsed":false})");
    EXPECT_NE(find_text(draw(shell), "SIDE"), nullptr);
    set_state("s", "{}");
    w.store->page_chrome().set_viewport(1440, 900);
    EXPECT_NE(find_text(draw(shell), "SIDE"), nullptr);
}

TEST_F(Chrome, ShellZonesAndZonedSidebar) {
    auto e = draw(R"({"id":"s","type":"app-shell","children":[
        {"id":"bar","type":"text","props":{"variant":"app-shell-bar","content":"BAR"}},
        {"id":"sb","type":"view","props":{"variant":"app-shell-sidebar","style":{"background":"#ff0000"}},"children":[
            {"id":"top","type":"text","props":{"variant":"app-shell-sidebar-top","content":"TOP"}},
            {"id":"menu","type":"text","props":{"variant":"app-shell-menu-scroll","content":"MENU"}},
            {"id":"bot","type":"text","props":{"variant":"app-shell-menu-bottom","content":"BOTTOM"}}]},
        {"id":"tabs","type":"text","props":{"variant":"app-shell-mobile-tabs","content":"TABS"}},
        {"id":"brand","type":"text","props":{"variant":"app-shell-bar-brand","content":"BRAND"}}]})");
    EXPECT_EQ(find_text(e, "TABS"), nullptr);
    const auto* menu = by_id(e, "ashell-sb-s");
    ASSERT_NE(menu, nullptr);
    // In a zoned sidebar the pane id belongs to the scrolling menu zone. The top and bottom zones
    // lie outside it, so they stay in place while the menu scrolls.
    EXPECT_EQ(menu->style.overflow_y, ui::Overflow::Scroll);
    EXPECT_NE(find_text(*menu, "MENU"), nullptr);
    EXPECT_EQ(find_text(*menu, "TOP"), nullptr) << "only the menu zone scrolls";
    EXPECT_EQ(find_text(*menu, "BOTTOM"), nullptr);
    const auto* stage = by_id(e, "ashell-stage-s");
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(find_text(*stage, "BRAND"), nullptr);
    EXPECT_EQ(find_text(e.children.front(), "BAR") != nullptr, true) << "bar nodes come first";
    // The red background is a marker: finding no element with it shows that the zones are drawn
    // without their parent node.
    EXPECT_EQ(
        find_element(
            e, [](const ui::Element& x) { return x.style.background == ui::Color::rgb(0xff0000); }),
        nullptr)
        << "the zoned sidebar node itself is not drawn";
}

TEST_F(Chrome, ShellSuppressesTheInspectorTitleForOnePropGroup) {
    auto shell = [](const char* groups) {
        return std::string(R"({"id":"s","type":"app-shell","children":[{"id":"in","type":"view",
            "props":{"variant":"app-shell-inspector"},"children":[
              {"id":"hd","type":"view","props":{"variant":"app-shell-inspector-header"},"children":[
                {"id":"hrow","type":"view","children":[{"id":"ht","type":"text","props":{"content":"Props"}}]}]},)") +
               groups + "]}]}";
    };
    const char* group = R"({"type":"view","props":{"variant":"app-shell-prop-group"},"children":[
        {"type":"view","props":{"variant":"app-shell-prop-group-header"},"children":[
          {"type":"text","props":{"label":"Props","content":"GROUP TITLE"}}]}]})";
    // One group under the inspector header loses its own title, and adding a second brings the
    // titles back, so the number of groups decides.
    auto one = draw(shell(group));
    EXPECT_EQ(find_text(one, "GROUP TITLE"), nullptr);
    ASSERT_NE(by_id(one, "ashell-insp-s"), nullptr);
    auto two = draw(shell((std::string(group) + "," + group).c_str()));
    EXPECT_NE(find_text(two, "GROUP TITLE"), nullptr);

    // A numeric variant and a node without props must be passed over without being counted, which
    // leaves 1.
    std::vector<VopJsonNode> nodes{node(group), node(R"({"props":{"variant":1}})"), node("{}")};
    EXPECT_EQ(renderer::app_shell_prop_group_count(nodes, *w.store), 1u);
}

// ---- footer ----

TEST_F(Chrome, FooterLogosAndLinks) {
    // At 400 by 100 the ratio is 4, so the standard footer's 22 px height gives a width of 88 and
    // the compact strip's 18 gives 72.
    put_image("/logo.png", {{400, 100}});
    // Skipped entries keep their index. The string "x" uses up column 1, so the links of the third
    // entry are numbered 2-0 onwards, and the link without a label uses up 2-1, leaving "D" at
    // 2-2.
    const char* standard =
        R"({"id":"f","type":"app-footer","props":{"brand":{"logo":"/logo.png","title":"Acme","showTitle":false},
        "columns":[{"title":"Docs","links":[{"label":"A","href":"   "}]},"x",{"links":[{"label":"B","href":" /b "},{"href":"/c"},{"label":"D"}]}],
        "bottomBar":{"copyright":"Copyright Acme","links":[{"prefix":"  ©","label":"","suffix":" 2026 ","href":"/legal"},{"href":"/x"}]}}})";
    auto e = draw(standard);
    const auto* logo = image_of(e);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->style.width, Length::px(88));
    EXPECT_EQ(logo->style.height, Length::px(22));
    EXPECT_EQ(find_text(e, "Acme"), nullptr);
    EXPECT_EQ(by_id(e, "ft-lk-f-0-0")->handlers, nullptr) << "an href of spaces is plain text";
    EXPECT_NE(by_id(e, "ft-lk-f-2-2"), nullptr);
    EXPECT_EQ(by_id(e, "ft-lk-f-2-1"), nullptr);
    // Prefix, label and suffix are joined and then trimmed at the ends, while the blank before
    // 2026 stays. An entry with an href but no text is still drawn here, unlike a column link.
    EXPECT_EQ(by_id(e, "ft-bbar-f-0")->text(), "© 2026");
    EXPECT_EQ(by_id(e, "ft-bbar-f-1")->text(), "");
    auto s = surface(std::move(e));
    ASSERT_TRUE(ui::dispatch_click(*s, "ft-lk-f-2-0"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_open_href", {" /b "}}}));

    auto compact = draw(
        R"({"id":"f","type":"app-footer","props":{"variant":"compact","brand":{"logo":"/logo.png","title":"Acme"}}})");
    ASSERT_NE(image_of(compact), nullptr);
    EXPECT_EQ(image_of(compact)->style.width, Length::px(72));
    EXPECT_EQ(image_of(compact)->style.height, Length::px(18));
    EXPECT_EQ(find_text(compact, "Acme"), nullptr) << "the compact strip has no title";
    auto capital = draw(
        R"({"id":"f","type":"app-footer","props":{"variant":"Compact","brand":{"logo":"/logo.png","title":"Acme"}}})");
    EXPECT_NE(find_text(capital, "Acme"), nullptr);
}

// ---- user-menu data ----

TEST(UserMenuData, NormalizeAndInitials) {
    auto props = [](const char* text) { return render_tests::json(text).as_object(); };
    // Folds a result into text: "none" stands for no list at all, the empty string for a list with
    // no actions. Having neither key gives the first, userMenu false the second.
    auto kinds = [](const std::optional<core::JsonArray>& list) {
        std::string out;
        if (!list) return std::string("none");
        for (const auto& a : *list)
            out += (a.find("kind") ? a.find("kind")->as_string() : "?") + ";";
        return out;
    };
    auto normalize = [](const core::JsonObject& p) {
        return session_header::normalize_user_menu_actions(p.find("actions"), p.find("userMenu"));
    };
    auto p1 = props("{}");
    EXPECT_EQ(kinds(normalize(p1)), "none");
    auto p2 = props(R"({"userMenu":false})");
    EXPECT_EQ(kinds(normalize(p2)), "");
    auto p3 = props(R"({"actions":[{"kind":"theme-toggle"}],"userMenu":true})");
    EXPECT_EQ(kinds(normalize(p3)), "theme-toggle;user-menu;");
    // A user-menu action and a userMenu object become a single action: labels are merged, items
    // are appended after the action's own, and showUserCenter is copied over. The text comparison
    // also fixes the key order.
    auto p4 = props(R"({"actions":[{"kind":"user-menu","labels":{"a":"1"},"items":[1]}],
        "userMenu":{"labels":{"b":"2"},"items":[2],"showUserCenter":false}})");
    auto merged = normalize(p4);
    ASSERT_TRUE(merged && merged->size() == 1);
    EXPECT_EQ(
        (*merged)[0].to_string(),
        R"({"kind":"user-menu","labels":{"a":"1","b":"2"},"items":[1,2],"showUserCenter":false})");
    // Setting enabled to false removes even the user-menu action that `actions` lists.
    auto p5 = props(R"({"actions":[{"kind":"user-menu"}],"userMenu":{"enabled":false}})");
    EXPECT_EQ(kinds(normalize(p5)), "");

    // Blanks, hyphens and underscores part the name, and the first and last parts give the
    // letters: jean, luc, van, dam makes JD. A single part gives its first two letters, and a name
    // with no parts gives a question mark.
    EXPECT_EQ(session_header::user_initials("mira stone"), "MS");
    EXPECT_EQ(session_header::user_initials("jean-luc van_dam"), "JD");
    EXPECT_EQ(session_header::user_initials("plato"), "PL");
    EXPECT_EQ(session_header::user_initials(" - "), "?");
}

}  // namespace
