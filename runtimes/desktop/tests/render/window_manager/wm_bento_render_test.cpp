// The window manager's card grid: packing by span, the size buttons and their span table, the
// pop-out, drag reordering on the shared bento pieces, and the strategy bar.

#include <cstring>

#include "render/renderer/bento.hpp"
#include "render/window_manager/wm.hpp"
#include "wm_fixture.hpp"

namespace wm_tests {
namespace {

// Builds the JSON of a wm node whose strategy is fixed to bento. The caller's state is spliced in
// without its outer braces: {"editMode":true} becomes {"__wm_strategy":"bento","editMode":true}.
// An empty state must be written exactly "{}", because any other text gets a comma in front of it.
// Cards, props and events are pasted in as raw JSON.
std::string bento(std::string_view cards, std::string_view state = "{}",
                  std::string_view props = "{}", std::string_view id = "m",
                  std::string_view events = "{}") {
    return R"({"id":")" + std::string(id) + R"(","type":"wm","state":)" +
           R"({"__wm_strategy":"bento")" +
           (state == "{}" ? "" : "," + std::string(state.substr(1, state.size() - 2))) +
           R"(},"props":)" + std::string(props) + R"(,"events":)" + std::string(events) +
           R"(,"children":)" + std::string(cards) + "}";
}

// The chip child gets the id "in-" plus the card's id, so it never shares an id with the card that
// holds it.
std::string card(std::string_view id, std::string_view props = "{}") {
    return R"({"id":")" + std::string(id) + R"(","type":"wm-surface","props":)" +
           std::string(props) + R"(,"children":[{"id":"in-)" + std::string(id) +
           R"(","type":"chip"}]})";
}

// The text starts as "[", so a length above 1 means a card is already in and a comma is due. An
// empty list gives "[]".
std::string cards(std::initializer_list<std::string> list) {
    std::string out = "[";
    for (const auto& c : list) out += (out.size() > 1 ? "," : "") + c;
    return out + "]";
}

// The grid as "id:span" per cell ("_" for a filler), rows split by " | ".
std::string rows_of(const ui::Element& root, std::string_view wm_id = "m") {
    // A missing scroller is reported as text, so a failed comparison shows the reason instead of
    // crashing on a null element.
    auto found = ui::find(root, "wm-bento-scroller-" + std::string(wm_id));
    if (!found) return "no grid";
    std::string out;
    // The scroller's first child is the column that holds the rows.
    for (const auto& row : found->element->children.at(0).children) {
        if (!out.empty()) out += " | ";
        bool first = true;
        for (const auto& cell : row.children) {
            out += first ? "" : " ";
            first = false;
            // A filler cell has no children and keeps "_". A card's cell starts with its drag
            // handle, whose id ends in the card's id, so a card without an id reads as an empty
            // string, as in ":6".
            std::string id = "_";
            if (!cell.children.empty())
                id = cell.children[0].id.substr(std::strlen("wm-bento-drag-"));
            // The span is read back from the cell's grow factor, so the text shows the drawn
            // layout and not the props.
            out += id + ":" + std::to_string(int(cell.style.grow));
        }
    }
    return out;
}

// Cards fill rows of 12 columns in order. A card that does not fit starts a new row, and a filler
// takes the columns left over.
TEST_F(WmTest, BentoPacksCardsBySpan) {
    struct Row {
        const char* name;
        std::string cards;
        const char* rows;
    };
    // In the second case 8 + 6 is 14, over 12, so "a" is padded with 4 and "b" opens a row, where
    // 6 + 4 leaves 2. In the last case "d" has a rejected colSpan and no span, so it takes the
    // default 6, and 3 + 6 + 2 leaves 1.
    const Row rows[] = {
        {"three default spans", cards({card("a"), card("b"), card("c")}), "a:6 b:6 | c:6 _:6"},
        {"8, 6, 4",
         cards({card("a", R"({"colSpan":8})"), card("b", R"({"span":6})"),
                card("c", R"({"colSpan":4})")}),
         "a:8 _:4 | b:6 c:4 _:2"},
        {"4, 4, 4 fill one row",
         cards(
             {card("a", R"({"span":4})"), card("b", R"({"span":4})"), card("c", R"({"span":4})")}),
         "a:4 b:4 c:4"},
        {"0 is 1, 20 is 12, 4.5 and -2 and \"4\" fall to span",
         cards({card("a", R"({"colSpan":0})"), card("b", R"({"colSpan":20})"),
                card("c", R"({"colSpan":4.5,"span":3})"), card("d", R"({"colSpan":-2})"),
                card("e", R"({"colSpan":"4","span":2})")}),
         "a:1 _:11 | b:12 | c:3 d:6 e:2 _:1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rows_of(draw(bento(row.cards))), row.rows);
    }
}

// Both grids hold a card called "notes", so a span stored by card id alone would change both of
// them.
TEST_F(WmTest, BentoSizeButtonsKeepSpansPerGrid) {
    const std::string two = cards({card("notes", R"({"colSpan":6})"), card("x")});
    const std::string page = R"({"id":"root","type":"view","children":[)" +
                             bento(two, R"({"editMode":true})", "{}", "left") + "," +
                             bento(two, "{}", "{}", "right") + "]}";
    auto s = show(page);
    auto md = ui::find(s->root(), "wm-bento-sz-notes-MD");
    ASSERT_TRUE(md);
    // The card's span of 6 matches the MD button, which is therefore the highlighted one.
    EXPECT_EQ(md->style->background, ui::Color::rgb(theme.accent));
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-bento-sz-notes-LG"));
    EXPECT_TRUE(calls().empty());  // a span is no node state
    // The same JSON is drawn again, so the new span can only come from what the click left in the
    // store.
    auto again = show(page);
    EXPECT_EQ(ui::find(again->root(), "wm-bento-sz-notes-LG")->style->background,
              ui::Color::rgb(theme.accent));
    // The other grid's "notes" keeps its span.
    EXPECT_EQ(rows_of(again->root(), "left"), "notes:8 _:4 | x:6 _:6");
    // At 6 + 6 this grid still fits one row, while the 8 chosen on the left pushes "x" to a second
    // row.
    EXPECT_EQ(rows_of(again->root(), "right"), "notes:6 x:6");

    // Edit mode: the scope's bool decides, else the prop true.
    EXPECT_FALSE(ui::find(draw(bento(two, R"({"editMode":false})", R"({"editMode":true})")),
                          "wm-bento-sz-x-SM"));
    // The string "no" is not a bool, so the state is passed over and the prop's true shows the
    // buttons.
    EXPECT_TRUE(ui::find(draw(bento(two, R"({"editMode":"no"})", R"({"editMode":true})")),
                         "wm-bento-sz-x-SM"));
}

// The size buttons stay inside their card however narrow it is: they wrap in a card too narrow
// for one row of them.
TEST_F(WmTest, BentoSizeButtonsFitInsideTheirCard) {
    // The spans cover both extremes: "one" and "two" share a row, and "all" fills its own. At a
    // width of 700 one column is at most about 58 pixels, before any gaps.
    const std::string list = cards({card("one", R"({"colSpan":1})"),
                                    card("two", R"({"colSpan":2})"),
                                    card("all", R"({"colSpan":12})")});
    for (const float width : {1280.f, 700.f}) {
        auto s = show(bento(list, R"({"editMode":true})"), {width, 800});
        for (std::string_view id : {"one", "two", "all"}) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(width)));
            const auto handle = ui::find(s->root(), "wm-bento-drag-" + std::string(id));
            ASSERT_TRUE(handle);
            // The drag handle's laid-out bounds stand for the card's edges here, so these checks
            // need a real layout and not only styles.
            const ui::Rect c = handle->bounds;
            for (std::string_view label : {"SM", "MD", "LG"}) {
                const auto button =
                    ui::find(s->root(), "wm-bento-sz-" + std::string(id) + "-" + std::string(label));
                ASSERT_TRUE(button) << label;
                const ui::Rect b = button->bounds;
                EXPECT_GE(b.x, c.x) << label;
                EXPECT_GE(b.y, c.y) << label;
                EXPECT_LE(b.x + b.width, c.x + c.width) << label;
                EXPECT_LE(b.y + b.height, c.y + c.height) << label;
                // A button squeezed to zero width would pass the four edge checks above, so its
                // width is checked as well.
                EXPECT_GT(b.width, 0) << label;
            }
        }
    }
}

// With no id on either surface, both cards store their span under the same empty key. One click on
// SM therefore gives both a span of 4, which leaves 4 columns to the filler.
TEST_F(WmTest, BentoIdlessSurfacesShareASpan) {
    const std::string two = cards({R"({"type":"wm-surface","props":{"surfaceName":"P"}})",
                                   R"({"type":"wm-surface","props":{"surfaceName":"Q"}})"});
    auto s = show(bento(two, R"({"editMode":true})"));
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-bento-sz--SM"));
    auto e = draw(bento(two, R"({"editMode":true})"));
    EXPECT_EQ(rows_of(e), ":4 :4 _:4");
}

// The pop-out makes the card the active window before it switches the strategy. The state takes
// the window key, id plus index ("notes-1"), while the event carries the surface name ("Notes").
TEST_F(WmTest, BentoPopOutSwitchesToFloating) {
    const std::string list = cards({card("a"), card("notes", R"({"surfaceName":"Notes"})")});
    auto s = show(
        bento(list, "{}", "{}", "m", R"({"strategy-change":[{"action":"setState","key":"k"}]})"));
    ASSERT_TRUE(ui::dispatch_click(*s, "wm-bento-pop-notes"));
    EXPECT_EQ(calls(),
              (std::vector<Call>{set_state("m", "__wm_active", "\"notes-1\""),
                                 set_state("m", "__wm_strategy", "\"floating\""),
                                 {"vop_dispatch_events",
                                  {"m", "1", R"({"strategy":"floating","active":"Notes"})"}}}));
    // Both surfaces record into the same host, so the list is emptied before the next count.
    calls().clear();
    auto plain = show(bento(list));
    ASSERT_TRUE(ui::dispatch_click(*plain, "wm-bento-pop-a"));
    // The two calls are the active window and the strategy.
    EXPECT_EQ(calls().size(), 2u);  // no binding, nothing dispatched
    calls().clear();
    // The strategy buttons drawn with the grid carry "bento" in their ids. Unlike the pop-out,
    // they leave the active window alone.
    ASSERT_TRUE(ui::dispatch_click(*plain, "wm-strat-bento-m-single"));
    EXPECT_EQ(calls(), (std::vector<Call>{set_state("m", "__wm_strategy", "\"single\"")}));
}

// The ghost's width depends on the card's span: 760 for 12, 560 for 6 and 380 for 4, at a constant
// height of 240.
TEST_F(WmTest, BentoDropReordersAndGhostFollowsSpan) {
    const std::string four = cards({card("a", R"({"span":12})"), card("b", R"({"span":6})"),
                                    card("c", R"({"span":4})"), card("d", R"({"span":4})")});
    auto s = show(bento(four));
    for (auto [id, width] : {std::pair{"a", 760.f}, {"b", 560.f}, {"c", 380.f}}) {
        // This reference points into the tree that the surface owns, so the surface has to outlive
        // it.
        const auto& drag =
            *ui::find(s->root(), std::string("wm-bento-drag-") + id)->element->handlers->drag;
        // The pointer form of any_cast gives null for another payload type, so the assertion fails
        // cleanly instead of throwing.
        const auto* item = std::any_cast<renderer::BentoDragItem>(&drag.payload);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->bento_id, "wm-bento-m");
        auto ghost = drag.ghost();
        EXPECT_EQ(ghost.style.width, ui::Length::px(width)) << id;
        EXPECT_EQ(ghost.style.height, ui::Length::px(240)) << id;
        EXPECT_TRUE(render_tests::find_text(ghost, "Dragging card · Drop to reorder"));
    }
    // The dragged card takes the target's old position. With "a" taken out, b, c, d remain, and
    // inserting at index 2, where "c" stood, gives b, c, a, d.
    ASSERT_TRUE(ui::dispatch_drop(*s, "wm-bento-drag-a", "wm-bento-drag-c"));
    EXPECT_EQ(w.store->view_tables().bento_orders().with([](auto& t) { return t["wm-bento-m"]; }),
              (std::vector<std::string>{"b", "c", "a", "d"}));
    // The new order is packed afresh: 6 + 4 leaves 2, the 12 of "a" needs a row to itself, and "d"
    // is left with 8 free columns.
    EXPECT_EQ(rows_of(draw(bento(four))), "b:6 c:4 _:2 | a:12 | d:4 _:8");

    // The ghost's label follows the page locale, so the grid is drawn again after the change.
    w.store->page_session().set_locale("zh-TW");
    auto zh = draw(bento(four));
    auto ghost = ui::find(zh, "wm-bento-drag-a")->element->handlers->drag->ghost();
    EXPECT_TRUE(render_tests::find_text(ghost, "拖动卡片 · 释放以交换位置"));
}

// A surface without an id is a card like the others: it keeps its place while they move, and it
// can be dragged itself, under the empty key.
TEST_F(WmTest, BentoCardWithoutAnIdKeepsItsPlaceAndDrags) {
    const std::string three =
        cards({R"({"type":"wm-surface","props":{"surfaceName":"P"}})", card("x"), card("y")});
    auto s = show(bento(three));
    EXPECT_EQ(rows_of(s->root()), ":6 x:6 | y:6 _:6");
    // Dragging upwards lands before the target: "y" takes index 1 and "x" moves down. The empty
    // key stays in the stored order, which is how the card without an id holds its place.
    ASSERT_TRUE(ui::dispatch_drop(*s, "wm-bento-drag-y", "wm-bento-drag-x"));
    EXPECT_EQ(w.store->view_tables().bento_orders().with([](auto& t) { return t["wm-bento-m"]; }),
              (std::vector<std::string>{"", "y", "x"}));
    // The surface is rebuilt so that the next drop starts from the order just stored.
    s = show(bento(three));
    EXPECT_EQ(rows_of(s->root()), ":6 y:6 | x:6 _:6");
    // The handle of the card without an id is the bare prefix. Dropped on "x" at index 2, the card
    // ends up last.
    ASSERT_TRUE(ui::dispatch_drop(*s, "wm-bento-drag-", "wm-bento-drag-x"));
    EXPECT_EQ(rows_of(draw(bento(three))), "y:6 x:6 | :6 _:6");
}

// Three cards cover the header's variants: no header at all, an unknown icon with a tint and a
// subtitle, and an empty icon.
TEST_F(WmTest, BentoCardHeaderParts) {
    // Dark mode has to be set before drawing, because the colours are fixed in the element styles
    // at that point.
    w.store->page_chrome().set_dark(true);
    auto e = draw(bento(cards({card("a", R"({"headerless":true})"),
                               card("b", R"({"icon":"zz-unknown","iconTint":"photos",
                                             "subtitle":"sub"})"),
                               card("c", R"({"icon":""})")})));
    // The pop-out button goes away together with the header.
    EXPECT_FALSE(ui::find(e, "wm-bento-pop-a"));
    const auto* a = ui::find(e, "wm-bento-drag-a")->element;
    EXPECT_EQ(a->children[0].style.background, ui::Color::rgba(0x1E2332DB));
    EXPECT_EQ(a->children[0].children[0].style.padding.top, ui::Length::px(24));
    const auto* b = ui::find(e, "wm-bento-drag-b")->element;
    EXPECT_EQ(b->children[0].style.background, ui::Color::rgba(0x1C1E26EE));
    // An icon name that is not known still gets its tinted 40 pixel tile, with a bullet in place
    // of the glyph.
    EXPECT_TRUE(render_tests::find_text(*b, "•"));
    EXPECT_TRUE(render_tests::find_text(*b, "sub"));
    EXPECT_TRUE(render_tests::find_element(*b, [](const ui::Element& x) {
        return x.style.width == ui::Length::px(40) &&
               x.style.background == ui::Color::rgb(0xF97316);
    }));
    // An empty icon name counts as no icon, so there is no tile and no bullet.
    const auto* c = ui::find(e, "wm-bento-drag-c")->element;
    EXPECT_FALSE(render_tests::find_element(
        *c, [](const ui::Element& x) { return x.style.width == ui::Length::px(40); }));
    // Minimal: no strategy bar, the scroller alone.
    auto minimal = draw(bento(cards({card("a")}), "{}", R"({"style":"minimal"})"));
    EXPECT_EQ(minimal.children.size(), 1u);
}

}  // namespace
}  // namespace wm_tests
