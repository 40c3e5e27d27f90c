/*
 * Exercises the app bar's drop-down menu, its locale list and the rule that picks a locale code
 * from a child node. Node text in JSON is parsed and rendered against a store, then the element
 * tree is searched by id or text, or laid out and clicked. Clicks end in a host that records calls
 * and leaves the store as it was, so a test that needs an open popover writes the open flag itself
 * and renders again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/app_bar_menu.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::kOneViewApp;
using render_tests::lay_out;
using render_tests::node;
using render_tests::StoreWorld;

class AppBarMenu : public ::testing::Test {
protected:
    StoreWorld w{kOneViewApp};
    // Declared after `w`, because members are initialised in declaration order and this one reads
    // the store that `w` holds.
    VopTheme theme = renderer::page_theme(*w.store);

    void SetUp() override {
        app_modules::register_all_renderers();
        // The locale row checks treat "en" as the current locale, so it is fixed here instead of
        // left to a default.
        w.store->page_session().set_locale("en");
    }
    ui::Element menu(std::string_view json_node) {
        return renderer::render_app_bar_menu(node(json_node), *w.store, theme, {}, {}, w.cx());
    }
    ui::Element utility(std::string_view json_node) {
        return renderer::render_locale_utility(node(json_node), *w.store, theme, {}, {}, w.cx());
    }
    // Writes the flag straight into the node's state, the step that a recorded click does not
    // perform. The renderers read the flag while drawing, so call this before building the
    // element.
    void open(const char* id, const char* key) {
        w.store->node_states().apply_state_write(id, key, core::JsonValue(true));
    }
    // Empties the call log just before the click, so the returned copy holds that click's calls
    // alone. The root is consumed; render it again for a further click.
    std::vector<Call> click(ui::Element root, std::string_view id) {
        w.host->calls.clear();
        auto s = lay_out(std::move(root));
        EXPECT_TRUE(ui::dispatch_click(*s, id)) << id;
        return w.host->calls;
    }
};

constexpr const char* kTwoPopovers = R"({"id":"m","type":"view","props":{"variant":"app-bar-menu"},
  "children":[{"id":"trig","type":"view","props":{"label":"More"}},
              {"id":"p1","type":"view","props":{"variant":"app-bar-menu-popover"},VIS
               "children":[{"type":"text","props":{"content":"First item"}}]},
              {"id":"p2","type":"view","props":{"variant":"app-bar-menu-popover"},
               "children":[{"type":"text","props":{"content":"Second item"}}]}]})";

// Fills the VIS slot in the first popover. The slot sits between two members of a JSON object, so
// the text must be empty or a whole member with its own trailing comma.
std::string two_popovers(std::string_view visible) {
    std::string s = kTwoPopovers;
    s.replace(s.find("VIS"), 3, visible);
    return s;
}

TEST_F(AppBarMenu, WithoutChildrenShowsOptionsAndNoPopover) {
    const char* bare = R"({"id":"m","type":"view","props":{"variant":"app-bar-menu"}})";
    EXPECT_NE(find_text(menu(bare), "Options \u25be"), nullptr);
    // State values reach the host as JSON text, hence the string "true" for a boolean.
    EXPECT_EQ(click(menu(bare), "bar-menu-btn-m"),
              (std::vector<Call>{{"vop_set_node_state", {"m", "__bar_menu_open", "true"}}}));
    open("m", "__bar_menu_open");
    const auto opened = menu(bare);
    // With no popover child the flag still changes the button: it gets the accent background and
    // its next click writes false, yet no panel is drawn.
    EXPECT_FALSE(ui::find(opened, "bar-menu-pop-m").has_value());
    EXPECT_EQ(ui::find(opened, "bar-menu-btn-m")->style->background,
              ui::Color::rgb(theme.accent_bg));
    EXPECT_EQ(click(menu(bare), "bar-menu-btn-m"),
              (std::vector<Call>{{"vop_set_node_state", {"m", "__bar_menu_open", "false"}}}));
}

TEST_F(AppBarMenu, TriggerFormFromTheFirstChild) {
    struct Case {
        const char* first_props;
        const char* caption;  // nullptr: the icon button
    };
    // A caption needs text that is not blank. A label of spaces beside an icon counts as no label
    // and gives the icon button, while an icon of spaces counts as no icon and lets ariaLabel
    // become the caption. A tooltip can serve too, and "Options" stands in when there is no text.
    const std::vector<Case> cases = {
        {R"({"icon":"settings","label":"Prefs"})", "Prefs \u25be"},
        {R"({"icon":"settings"})", nullptr},
        {R"({"icon":"settings","label":"   "})", nullptr},
        {R"({"icon":"  ","ariaLabel":"Menu"})", "Menu \u25be"},
        {R"({"tooltip":"Tools"})", "Tools \u25be"},
        {R"({"label":""})", "Options \u25be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_props);
        auto n = node(R"({"id":"m","type":"view","props":{"variant":"app-bar-menu"},
                          "children":[{"id":"t","type":"view"}]})");
        (*n.children)[0].props = json(c.first_props).as_object();
        auto s = lay_out(renderer::render_app_bar_menu(n, *w.store, theme, {}, {}, w.cx()));
        auto button = ui::find(s->root(), "bar-menu-btn-m");
        ASSERT_TRUE(button.has_value());
        if (c.caption) {
            EXPECT_NE(find_text(s->root(), c.caption), nullptr);
            EXPECT_EQ(button->style->radius.top_left, 999);
        } else {
            EXPECT_FLOAT_EQ(button->bounds.width, 28);
            EXPECT_FLOAT_EQ(button->bounds.height, 28);
        }
    }
}

TEST_F(AppBarMenu, OpenShowsTheFirstShownPopoverChild) {
    open("m", "__bar_menu_open");
    // The first child is the trigger: its label makes the caption. The search for a popover then
    // settles on p1 and leaves p2 out, although both could be shown.
    auto s = lay_out(menu(two_popovers("")));
    auto pop = ui::find(s->root(), "bar-menu-pop-m");
    ASSERT_TRUE(pop.has_value());
    EXPECT_EQ(pop->style->deferred_priority, 8);
    EXPECT_FLOAT_EQ(pop->bounds.width, 240);
    EXPECT_NE(find_text(s->root(), "First item"), nullptr);
    EXPECT_EQ(find_text(s->root(), "Second item"), nullptr);
    EXPECT_EQ(find_text(s->root(), "More \u25be") != nullptr, true);

    // A popover child hidden by its own `visible` is passed over for the next one.
    const auto hidden = menu(two_popovers(R"("visible":false,)"));
    EXPECT_EQ(find_text(hidden, "First item"), nullptr);
    EXPECT_NE(find_text(hidden, "Second item"), nullptr);
}

constexpr const char* kUtility =
    R"({"id":"bar","type":"view","props":{"variant":"app-shell-bar-utility"},
  "children":[{"id":"loc-en","type":"view","props":{"variant":"app-shell-locale-btn","label":"English"},
               "events":{"click":{"locale":"en"}}},
              {"id":"x","type":"text","props":{"content":"between"}},
              {"id":"lang-zh","type":"view","props":{"variant":"app-shell-locale-btn","label":"中文"},
               "events":{"click":{"navigate":"home"}}},
              {"id":"loc-zh-CN","type":"view","props":{"variant":"app-shell-locale-btn","label":"简体"}},
              {"id":"loc-fr","type":"view","props":{"variant":"app-shell-locale-btn","label":"Français"},
               "visible":"$session.showFrench"},
              {"id":"loc-de","type":"view","props":{"variant":"app-shell-locale-btn"}}]})";

TEST_F(AppBarMenu, LocaleUtilityRowsCodesAndCurrentLocale) {
    EXPECT_EQ(click(utility(kUtility), "bar-util-loc-btn"),
              (std::vector<Call>{{"vop_set_node_state", {"bar", "__util_loc_open", "true"}}}));
    EXPECT_FALSE(ui::find(utility(kUtility), "bar-util-loc-pop").has_value());

    open("bar", "__util_loc_open");
    auto s = lay_out(utility(kUtility));
    auto pop = ui::find(s->root(), "bar-util-loc-pop");
    ASSERT_TRUE(pop.has_value());
    EXPECT_EQ(pop->style->deferred_priority, 14);
    EXPECT_FLOAT_EQ(pop->bounds.width, 124);
    // Rows in child order; a hidden child gives none; the code comes from the click step's
    // locale, else from the id after its last hyphen.
    std::vector<std::string> rows;
    for (const auto& row : pop->element->children) rows.push_back(row.id);
    // The text node "x" gives no row, and loc-fr is out until the session sets showFrench. lang-zh
    // has a click step without a locale, so its code zh comes from the id.
    EXPECT_EQ(rows, (std::vector<std::string>{"bar-util-loc-en", "bar-util-loc-zh",
                                              "bar-util-loc-CN", "bar-util-loc-de"}));
    const auto en = ui::find(s->root(), "bar-util-loc-en");
    const auto zh = ui::find(s->root(), "bar-util-loc-zh");
    EXPECT_EQ(en->style->text.weight, 600);
    EXPECT_EQ(en->style->text.color, ui::Color::rgb(theme.accent));
    EXPECT_EQ(en->style->background, ui::Color::rgb(theme.accent_bg));
    EXPECT_EQ(zh->style->text.weight, 400);
    EXPECT_EQ(zh->style->text.color, ui::Color::rgb(theme.text));
    // loc-de has no label, and its row text stays empty rather than falling back to the code.
    EXPECT_EQ(ui::find(s->root(), "bar-util-loc-de")->text, "");

    EXPECT_EQ(click(utility(kUtility), "bar-util-loc-zh"),
              (std::vector<Call>{{"vop_set_node_state", {"bar", "__util_loc_open", "false"}},
                                 {"vop_set_locale", {"zh"}}}));
    // Picking the current locale still closes the list and sets it again.
    EXPECT_EQ(click(utility(kUtility), "bar-util-loc-en"),
              (std::vector<Call>{{"vop_set_node_state", {"bar", "__util_loc_open", "false"}},
                                 {"vop_set_locale", {"en"}}}));

    w.store->page_session().apply_session_ctx({{"showFrench", core::JsonValue(true)}});
    EXPECT_TRUE(ui::find(utility(kUtility), "bar-util-loc-fr").has_value());
}

TEST(LocaleChildCode, FromClickStepElseIdTail) {
    struct Case {
        const char* node;
        const char* code;
    };
    // An id without a hyphen is taken whole. Of several click steps the first decides: ja wins
    // over ko, and when the first step just navigates, the later ko is ignored and loc-x gives x.
    const std::vector<Case> cases = {
        {R"({"id":"loc-zh","type":"view"})", "zh"},
        {R"({"id":"loc-zh-CN","type":"view"})", "CN"},
        {R"({"id":"plain","type":"view"})", "plain"},
        {R"({"id":"loc-x","type":"view","events":{"click":[{"locale":"ja"},{"locale":"ko"}]}})",
         "ja"},
        {R"({"id":"loc-x","type":"view","events":{"click":[{"navigate":"a"},{"locale":"ko"}]}})",
         "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(renderer::locale_child_code(node(c.node)), c.code);
    }
}

}  // namespace
