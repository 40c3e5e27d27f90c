/*
 * Draws views in tabs mode and checks the strip, the one panel below it and where the selection
 * comes from. Drawing reads the selected index from the store's list controls, under the view's id
 * or a key derived for views without one. A click does not change the drawn tree: it is checked as
 * a call recorded by the fixture's host, and a test that wants to see the new panel sets the index
 * in the store and draws again.
 */
#include <gtest/gtest.h>

#include "render/renderer/tabs_view.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::node;
using render_tests::rgb;

// Holds the three-tab view that several tests share. Its tabs differ in where the label comes
// from, so one strip shows each of the three outcomes.
class TabsView : public render_tests::WidgetTest {
protected:
    // The first tab has a label with a template in it, the second only an id, which becomes its
    // label, and the third neither, so its label is empty.
    static constexpr const char* kThree = R"({"id":"t","type":"view","props":{"mode":"tabs"},
        "children":[{"id":"one","type":"text","props":{"tabLabel":"First ${$state.n}","content":"panel one"}},
                    {"id":"two","type":"text","props":{"content":"panel two"}},
                    {"type":"text","props":{"content":"panel three"}}]})";
    // The tab strip, then the panel.
    static const ui::Element& strip(const ui::Element& e) { return e.children.at(0); }
};

TEST_F(TabsView, SelectionIsClampedAndOnlyTheSelectedPanelIsDrawn) {
    // Supplies `$state.n`, which turns the first label into "First 2".
    const auto scope = json(R"({"n":2})").as_object();
    auto tabs = node(kThree);
    auto first = draw(tabs, {}, scope);
    EXPECT_EQ(all_ids(strip(first)), (std::vector<std::string>{"tab-t-0", "tab-t-1", "tab-t-2"}));
    EXPECT_EQ(all_text(strip(first)), "First 2|two|");
    EXPECT_EQ(all_text(first.children.at(1)), "panel one");
    EXPECT_EQ(strip(first).children[0].style.text.weight, 600);
    EXPECT_EQ(strip(first).children[0].style.border_color.bottom, rgb(theme.text));
    EXPECT_EQ(strip(first).children[1].style.text.color, rgb(theme.text_muted));
    EXPECT_FALSE(strip(first).children[1].style.border_color.bottom.visible());

    // Index 5 is past the last of three tabs, so drawing falls back to index 2.
    w.store->list_controls().select_tab("t", 5);
    auto last = draw(tabs, {}, scope);
    EXPECT_EQ(all_text(last.children.at(1)), "panel three");
    EXPECT_EQ(strip(last).children[2].style.text.weight, 600);
    // Clamping happens while drawing and is not written back: the stored index is still 5.
    EXPECT_EQ(w.store->list_controls().active_tabs().at("t"), 5u);
}

// The tab without a label has to stay clickable. The calls carry the view's id and the index as
// text, in click order.
TEST_F(TabsView, ClicksSelectThroughTheHostEvenOnAnEmptyLabel) {
    auto s = surface(draw(node(kThree)));
    ASSERT_TRUE(ui::dispatch_click(*s, "tab-t-2"));
    ASSERT_TRUE(ui::dispatch_click(*s, "tab-t-1"));
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_select_tab", {"t", "2"}}, {"vop_select_tab", {"t", "1"}}}));
}

// Only a JSON false removes the divider; the string "false" and the number 0 leave it on, so a
// test for truthiness would break the last case.
TEST_F(TabsView, DividerFlagIsABooleanOnly) {
    struct Case {
        const char* divider;
        bool line;
    };
    for (const auto& c :
         std::vector<Case>{{"false", false}, {"\"false\"", true}, {"true", true}, {"0", true}}) {
        SCOPED_TRACE(c.divider);
        auto n = node(kThree);
        n.props->insert_or_assign("tabDivider", json(c.divider));
        const auto tabs = draw(n);
        EXPECT_EQ(strip(tabs).style.border_width.bottom, c.line ? 1.f : 0.f);
        // The 16 px above the panel go together with the line, and both disappear at once.
        EXPECT_EQ(tabs.children.at(1).style.padding.top, ui::Length::px(c.line ? 16 : 0));
        // The selected tab keeps its underline either way.
        EXPECT_EQ(strip(tabs).children[0].style.border_width.bottom, 2.f);
    }
}

TEST_F(TabsView, OnlyExactTabsModeAndNoContextForThePanel) {
    // A capital T is an ordinary view: every child shows.
    const auto plain = draw(R"({"id":"t","type":"view","props":{"mode":"Tabs"},
        "children":[{"type":"text","props":{"content":"a"}},{"type":"text","props":{"content":"b"}}]})");
    EXPECT_EQ(all_text(plain), "a|b");
    EXPECT_FALSE(ui::find(plain, "tab-t-0").has_value());

    // The panel's child sees no context keys, whatever the tabs node was drawn with.
    const auto ctx = json(R"({"entry":{"id":"e1"}})").as_object();
    const auto tabs = draw(R"({"id":"t","type":"view","props":{"mode":"tabs"},
        "children":[{"id":"who","type":"text","props":{"format":"did","content":"did:pyx:abc"}}]})",
                           ctx);
    EXPECT_TRUE(ui::find(tabs, "who-did-copy").has_value());
    EXPECT_FALSE(ui::find(tabs, "who-e1-did-copy").has_value());

    // Without children the strip is drawn alone.
    EXPECT_EQ(draw(R"({"id":"t","type":"view","props":{"mode":"tabs"}})").children.size(), 1u);
}

TEST_F(TabsView, TabsViewsWithoutIdsKeepTheirOwnSelection) {
    auto page = node(R"({"type":"view","children":[
        {"type":"view","props":{"mode":"tabs"},"children":[{"id":"a1","type":"text","props":{"content":"A1"}},{"id":"a2","type":"text","props":{"content":"A2"}}]},
        {"type":"view","props":{"mode":"tabs"},"children":[{"id":"b1","type":"text","props":{"content":"B1"}},{"id":"b2","type":"text","props":{"content":"B2"}}]}]})");
    // Both references point into `page`, which therefore has to stay alive and unchanged until the
    // last draw.
    const auto& first = (*page.children)[0];
    const auto& second = (*page.children)[1];
    const std::string key = renderer::tabs_selection_key(first);
    // Neither view has an id to store its selection under, so the derived keys must differ or one
    // click would switch both views.
    EXPECT_NE(key, renderer::tabs_selection_key(second));
    EXPECT_TRUE(key.starts_with("tabs-"));

    auto s = surface(draw(page));
    // Both id-less strips share element ids; the first found belongs to the first view.
    ASSERT_TRUE(ui::dispatch_click(*s, "tab--1"));
    ASSERT_EQ(w.host->calls.size(), 1u);
    // The host is told the derived key and not the empty id that the element ids are built from.
    EXPECT_EQ(w.host->calls[0], (Call{"vop_select_tab", {key, "1"}}));
    // Puts the selection in the store directly, under the key the click reported. The second draw
    // must then change the first view and leave the second on its first tab.
    w.store->list_controls().select_tab(key, 1);
    const auto again = draw(page);
    EXPECT_NE(find_text(again, "A2"), nullptr);
    EXPECT_EQ(find_text(again, "A1"), nullptr);
    EXPECT_NE(find_text(again, "B1"), nullptr);
}

}  // namespace
