/*
 * Checks how a view node lays out its children as grids, drag-sortable boards, docks, masonry
 * columns and justified lines, and how it draws a background block. Most tests turn node JSON into
 * an element tree and read it directly; those that need positions, clicks or drops lay the tree
 * out on a surface first. Drops and size clicks write to tables in the store, and a changed order
 * or size is seen only after rendering again from the same store. The order functions are also run
 * on a table of their own, with no rendering.
 */
#include <gtest/gtest.h>

#include "render/renderer/bento.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/view.hpp"
#include "render_fixture.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "support/ink_words.hpp"
#include "support/json_text.hpp"
#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"

namespace {

using render_tests::node;
using render_tests::StoreWorld;

void register_grid_renderers() {
    renderer::register_node_renderer("view", renderer::render_view);
    renderer::register_node_renderer(
        "chip", [](const VopJsonNode& node, runtime::PageView, VopTheme, const core::JsonObject&,
                   const core::JsonObject&,
                   const renderer::UiCx&) { return ui::text(node.id).with_id(node.id).h(20); });
    renderer::register_node_renderer(
        "text", [](const VopJsonNode& node, runtime::PageView, VopTheme, const core::JsonObject&,
                   const core::JsonObject&, const renderer::UiCx&) {
            // A text node without a "text" prop draws an empty string, so this renderer does not
            // need the prop to be there.
            return ui::text(runtime::PropReader(node).raw_text("text").value_or("")).h(20);
        });
}

// The app has no pages of its own, since each test renders its nodes directly against the store.
constexpr const char* kGridApp = R"({"manifest": {"defaultPage": "home", "pages": {}}, "pages": {}})";

// GoogleTest builds a new fixture for each test, so orders and sizes stored by one test do not
// reach the next. Within one test the renders share the store, and the rebuild checks rely on
// that.
class ViewGrid : public ::testing::Test {
protected:
    void SetUp() override { register_grid_renderers(); }
    StoreWorld w{kGridApp};
    VopTheme theme = VopTheme::from_axes_with_tone({}, {}, {}, false);

    // The scope holds the values that "${state.n}" is read from; tests without such texts leave it
    // empty.
    ui::Element render(std::string_view json, const core::JsonObject& scope = {}) {
        return renderer::render_vop_node_with_ctx(node(json), *w.store, theme, scope, {}, w.cx());
    }
};

using test_support::obj;

// A grid's rows as text: one line per row, cells by the id of the node they hold ("_" for an
// empty cell) with the cell's grow factor after a colon.
std::string rows_of(const ui::Element& grid) {
    // Reads two levels, rows and then cells, so it fits only grids built as a column of rows. A
    // card spanning 6 beside an empty rest of 6 reads "a:6 _:6".
    std::string out;
    for (const auto& row : grid.children) {
        if (!out.empty()) out += " | ";
        bool first = true;
        for (const auto& cell : row.children) {
            if (!first) out += ' ';
            first = false;
            std::string id = "_";
            // A bento cell holds its size picker beside the card, so the picker's ids are passed
            // over. A child without an id leaves "_", which makes such a card look like an empty
            // cell.
            for (const auto& c : cell.children)
                if (!c.id.empty() && !c.id.starts_with("vop-bento-size")) id = c.id;
            out += id;
            char grow[16];
            // %g drops trailing zeros, so a grow factor of 1 prints as "1" and the expected
            // strings stay short.
            std::snprintf(grow, sizeof grow, ":%g", cell.style.grow);
            out += grow;
        }
    }
    return out;
}

// Gives the list without its brackets: n = 2 makes
// {"id":"c1","type":"chip"},{"id":"c2","type":"chip"}. The extra text goes in before each closing
// brace, so it has to begin with a comma.
std::string children_json(int n, const char* extra = "") {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += ',';
        s += R"({"id":"c)" + std::to_string(i) + R"(","type":"chip")" + extra + "}";
    }
    return s;
}

// Here props is a whole JSON object, while children is the inside of an array without its
// brackets.
struct GridRow {
    const char* name;
    std::string props;
    std::string children;
    const char* rows;
};

TEST_F(ViewGrid, GridForms) {
    // Spans of 8 and 6 make 14, more than 12, so the second card opens a new row and the first row
    // is filled up with 4. Three columns without spans are filled with single empty cells; six
    // columns, or a grid with spans, get one empty cell as wide as the rest. A colStart of 9 in
    // four columns is held to 4, which leaves one column for a span of 3.
    const GridRow rows[] = {
        {"three columns, seven children", R"({"layout":{"columns":3}})", children_json(7),
         "c1:1 c2:1 c3:1 | c4:1 c5:1 c6:1 | c7:1 _:1 _:1"},
        {"columns 0 is one", R"({"layout":{"columns":0}})", children_json(2), "c1:1 | c2:1"},
        {"columns by breakpoint", R"({"layout":{"columns":{"lg":2.5,"md":3}}})", children_json(4),
         "c1:1 c2:1 c3:1 | c4:1 _:1 _:1"},
        {"template of two",
         R"j({"style":{"display":"grid","gridTemplateColumns":"repeat(2, 1fr)"}})j",
         children_json(3), "c1:1 c2:1 | c3:1 _:1"},
        {"spans 8 and 6 in 12 columns", R"({"layout":{"columns":12}})",
         R"({"id":"a","type":"chip","props":{"colSpan":8}},{"id":"b","type":"chip","props":{"layout":{"colSpan":6}}})",
         "a:8 _:4 | b:6 _:6"},
        {"six columns, seven children", R"({"layout":{"columns":6}})", children_json(7),
         "c1:1 c2:1 c3:1 c4:1 c5:1 c6:1 | c7:1 _:5"},
        {"columns beyond 12 are 12", R"({"layout":{"columns":40}})",
         R"({"id":"a","type":"chip","props":{"colSpan":13}},{"id":"b","type":"chip"})",
         "a:12 | b:1 _:11"},
        {"colStart closes and opens rows", R"({"layout":{"columns":4}})",
         R"({"id":"a","type":"chip","props":{"colStart":3}},{"id":"b","type":"chip","props":{"colStart":1}})",
         "_:2 a:1 _:1 | b:1 _:3"},
        {"colSpan 12 in four, a string span is none", R"({"layout":{"columns":4}})",
         R"({"id":"a","type":"chip","props":{"colSpan":12}},{"id":"b","type":"chip","props":{"colSpan":"2"}})",
         "a:4 | b:1 _:3"},
        {"a span cut to what the start leaves", R"({"layout":{"columns":4}})",
         R"({"id":"a","type":"chip","props":{"colStart":9,"colSpan":3}})", "_:3 a:1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto props = row.props;
        // The style goes in before the last brace with a leading comma, so props must already hold
        // a member. The template row brings its own display and is left alone, or it would have
        // two style keys.
        if (props.find("display") == std::string::npos)
            props.insert(props.size() - 1, R"(,"style":{"display":"grid"})");
        auto e = render(R"({"id":"g","type":"view","props":)" + props + R"(,"children":[)" +
                        row.children + "]}");
        EXPECT_EQ(rows_of(e), row.rows);
    }
}

// A template of five equal columns gives no fixed rows here: the cells sit in one wrapping line
// container, which is the grid's only child.
TEST_F(ViewGrid, WithoutAColumnCountCellsWrapAt280) {
    auto e = render(R"j({"id":"g","type":"view","props":{"style":{"display":"grid",
        "gridTemplateColumns":"repeat(5, 1fr)","gap":"6px"}},"children":[)j" +
                    children_json(2) + "]}");
    ASSERT_EQ(e.children.size(), 1u);
    const auto& wrap = e.children[0];
    EXPECT_EQ(wrap.style.wrap, ui::FlexWrap::Wrap);
    EXPECT_EQ(wrap.style.column_gap, ui::Length::px(6));
    ASSERT_EQ(wrap.children.size(), 2u);
    // Laid out: two cells share a line of 600 px; at 500 px each has a line of its own and at
    // 200 px the one cell takes the whole line instead of running out of it.
    struct WidthCase {
        float width;
        float cell_x[2], cell_w[2];
    };
    // At 600 px the gap of 6 leaves 594, so each cell is 297 wide and the second starts at 297 + 6
    // = 303. Two cells of 280 with the gap need 566, which 500 px cannot hold.
    for (const WidthCase& c : {WidthCase{600, {0, 303}, {297, 297}},
                               WidthCase{500, {0, 0}, {500, 500}},
                               WidthCase{200, {0, 0}, {200, 200}}}) {
        SCOPED_TRACE(c.width);
        ui::Surface surface;
        surface.set_viewport({c.width, 400});
        // The wrap element is copied because each width lays out a tree of its own, and the checks
        // above refer to the original.
        surface.set_root(ui::div().w(c.width).child(ui::Element(wrap)));
        const auto& cells = surface.root().children[0].children;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(cells[i].layout.bounds.x, c.cell_x[i]);
            EXPECT_EQ(cells[i].layout.bounds.width, c.cell_w[i]);
        }
    }
}

// With a nav-sidebar child the gap between rows becomes 0, but the gap between columns inside a
// row stays at the 20 px of "lg".
TEST_F(ViewGrid, GridRowsUnderANavSidebarKeepTheirGap) {
    auto e = render(
        R"({"id":"g","type":"view","props":{"layout":{"columns":2,"gap":"lg"},"style":{"display":"grid"}},
        "children":[{"id":"nav","type":"view","props":{"variant":"nav-sidebar"}},{"id":"b","type":"chip"}]})");
    EXPECT_EQ(e.style.row_gap, ui::Length::px(0));
    ASSERT_EQ(e.children.size(), 1u);
    EXPECT_EQ(e.children[0].style.column_gap, ui::Length::px(20));
}

// The cards differ on purpose: A has no span and its text directly below it, B spans 6 and has its
// text one level deeper, C is a plain chip and the last child has no id. The spans add up to 1 + 6
// + 1 + 1 = 9, so a row of 12 ends in an empty cell of 3.
constexpr const char* kBento = R"({"id":"board","type":"view","props":{"variant":"bento-grid-auto",
    "layout":{"columns":12},"style":{"display":"grid"}},"children":[
    {"id":"A","type":"view","children":[{"type":"text","props":{"text":"Alpha"}}]},
    {"id":"B","type":"view","props":{"colSpan":6},"children":[{"type":"view","children":[{"type":"text","props":{"text":"Beta"}}]}]},
    {"id":"C","type":"chip"},
    {"type":"chip"}]})";

TEST_F(ViewGrid, BentoDropReordersAndSurvivesRebuilds) {
    auto s = render_tests::lay_out(render(kBento));
    EXPECT_EQ(rows_of(s->root()), "view-A:1 view-B:6 C:1 _:1 _:3");
    // The first id is the dragged cell and the second the one it is dropped on. A goes to the
    // place C had, and B and C move up by one.
    ASSERT_TRUE(ui::dispatch_drop(*s, "vop-bento-cell-A", "vop-bento-cell-C"));
    // The lambda returns by value, so the order is copied out of the table before it is compared.
    auto stored = w.store->view_tables().bento_orders().with([](auto& t) { return t["board"]; });
    EXPECT_EQ(stored, (std::vector<std::string>{"B", "C", "A", ""}));
    s->set_root(render(kBento));
    EXPECT_EQ(rows_of(s->root()), "view-B:6 C:1 view-A:1 _:1 _:3");
    // The child without an id keeps its place last, with no picker and no drag.
    EXPECT_EQ(render_tests::count_ids_with_prefix(s->root(), "vop-bento-cell-"), 3);
    // Each of the three cards with an id has the sizes SM, MD and LG, which makes 9.
    EXPECT_EQ(render_tests::count_ids_with_prefix(s->root(), "vop-bento-size-"), 9);
}

// A card without an id is never dragged, but it keeps its place while the others move.
TEST_F(ViewGrid, BentoCardWithoutAnIdKeepsItsPlace) {
    const char* grid = R"({"id":"board","type":"view","props":{"variant":"bento-grid-auto",
        "layout":{"columns":12},"style":{"display":"grid"}},"children":[
        {"type":"chip"},{"id":"x","type":"chip"},{"id":"y","type":"chip"}]})";
    auto s = render_tests::lay_out(render(grid));
    // The first "_" is the card without an id and the last one is filler: three cards of 1 leave 9
    // of 12.
    EXPECT_EQ(rows_of(s->root()), "_:1 x:1 y:1 _:9");
    EXPECT_EQ(render_tests::count_ids_with_prefix(s->root(), "vop-bento-cell-"), 2);
    ASSERT_TRUE(ui::dispatch_drop(*s, "vop-bento-cell-y", "vop-bento-cell-x"));
    // The card without an id is stored as an empty key, which is how its place is kept while y and
    // x change theirs.
    EXPECT_EQ(w.store->view_tables().bento_orders().with([](auto& t) { return t["board"]; }),
              (std::vector<std::string>{"", "y", "x"}));
    EXPECT_EQ(rows_of(render(grid)), "_:1 y:1 x:1 _:9");
}

// A card's drag image is titled by the text its first text node draws, its `content`.
TEST_F(ViewGrid, BentoGhostIsTitledByTheCardsText) {
    const char* grid = R"({"id":"board","type":"view","props":{"variant":"bento-grid-auto",
        "layout":{"columns":12},"style":{"display":"grid"}},"children":[
        {"id":"k1","type":"view","children":[{"type":"text","props":{"content":"Card one"}}]},
        {"id":"k2","type":"view","children":[{"type":"view","children":[
          {"type":"text","props":{"content":"Card ${state.n}"}}]}]},
        {"id":"k3","type":"view","children":[
          {"type":"text","props":{"text":"Named","content":"Shown"}}]}]})";
    // The ghosts are built later, when drag.ghost() is called, so "two" must still reach the title
    // after this render call has returned.
    auto s = render_tests::lay_out(render(grid, obj(R"({"n":"two"})")));
    struct Row {
        const char* cell;
        const char* title;
        int words;
    };
    // The third card has both a text and a content prop, and text wins: the title is "Named", one
    // word, and not "Shown".
    for (const auto& row : {Row{"vop-bento-cell-k1", "Card one", 2},
                            Row{"vop-bento-cell-k2", "Card two", 2},
                            Row{"vop-bento-cell-k3", "Named", 1}}) {
        SCOPED_TRACE(row.cell);
        // This refers into the surface's tree, so it must be used before a new root is set.
        const auto& drag = *ui::find(s->root(), row.cell)->element->handlers->drag;
        auto ghost = render_tests::lay_out(drag.ghost(), {400, 300});
        const ui::Element* title = render_tests::find_text(ghost->root(), row.title);
        ASSERT_TRUE(title);
        // The label is drawn: its words stand in ink where the title lies.
        EXPECT_EQ(test_support::ink_words(ui::render_offscreen(*ghost), *title), row.words);
    }
}

TEST_F(ViewGrid, BentoDropFromAnotherGroupIsIgnored) {
    auto s = render_tests::lay_out(render(kBento));
    const auto* cell = ui::find(s->root(), "vop-bento-cell-C")->element;
    ASSERT_TRUE(cell->handlers);
    ASSERT_EQ(cell->handlers->drops.size(), 1u);
    ui::EventContext cx(*s, {0, 0});
    // The handler is called directly to hand it a payload from another board. Key "A" does exist
    // on this board, so the group name "other" is the only reason to refuse the drop.
    cell->handlers->drops[0].on_drop(std::any(renderer::BentoDragItem{"other", "A"}), cx);
    // The whole table must be empty: the refused drop may not leave an entry under either board's
    // name.
    EXPECT_TRUE(w.store->view_tables().bento_orders().with([](auto& t) { return t.empty(); }));
}

TEST_F(ViewGrid, SizePickerAndGhost) {
    auto s = render_tests::lay_out(render(kBento));
    // No span: packs as 1 while the picker marks SM and the ghost is 380 wide.
    auto sm = ui::find(s->root(), "vop-bento-size-A-SM");
    ASSERT_TRUE(sm);
    EXPECT_EQ(sm->style->background, ui::Color::rgb(theme.accent));
    // B's span of 6 is marked as MD.
    EXPECT_EQ(ui::find(s->root(), "vop-bento-size-B-MD")->style->background,
              ui::Color::rgb(theme.accent));
    const auto& drag = *ui::find(s->root(), "vop-bento-cell-A")->element->handlers->drag;
    // The payload carries the board's id along with the card's key, and a drop handler needs both
    // to tell its own cards from those of another board.
    const auto* item = std::any_cast<renderer::BentoDragItem>(&drag.payload);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->bento_id, "board");
    EXPECT_EQ(item->key, "A");
    auto ghost = render_tests::lay_out(drag.ghost());
    EXPECT_EQ(ghost->root().layout.bounds.width, 380);
    EXPECT_EQ(ghost->root().layout.bounds.height, 280);
    EXPECT_TRUE(render_tests::find_text(ghost->root(), "Alpha"));
    EXPECT_TRUE(render_tests::find_text(ghost->root(), "Dragging card · Drop to reorder"));
    // The title of B is found one level down; its span of 6 gives a 560-wide ghost.
    const auto& drag_b = *ui::find(s->root(), "vop-bento-cell-B")->element->handlers->drag;
    auto ghost_b = render_tests::lay_out(drag_b.ghost());
    EXPECT_EQ(ghost_b->root().layout.bounds.width, 560);
    EXPECT_TRUE(render_tests::find_text(ghost_b->root(), "Beta"));

    int notified = 0;
    // A size click has to ask for one redraw and make no call to the host, since the size is kept
    // in the store's own table.
    s->on_notify = [&] { ++notified; };
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-bento-size-A-LG"));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(w.host->calls.empty());
    s->set_root(render(kBento));
    // LG gives A a span of 8. B's 6 no longer fits beside it, so the first row is filled up with
    // 4; the second holds 6 + 1 + 1 and leaves 4.
    EXPECT_EQ(rows_of(s->root()), "view-A:8 _:4 | view-B:6 C:1 _:1 _:4");
    EXPECT_EQ(ui::find(s->root(), "vop-bento-size-A-LG")->style->background,
              ui::Color::rgb(theme.accent));
}

TEST_F(ViewGrid, BentoSpansStayWithTheirGrid) {
    // Two grids share the child id "A": a size picked in one does not resize the other, and the
    // window manager's entry for "A" is not touched.
    w.store->view_tables().bento_indices().with([](auto& t) { t["A"] = 12; });
    auto s = render_tests::lay_out(render(kBento));
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-bento-size-A-MD"));
    std::string other = kBento;
    // Only the first match is replaced, which is the board's own id; the 7 characters include both
    // quotes. The children keep their ids, so the two grids differ in nothing but their name.
    other.replace(other.find("\"board\""), 7, "\"other\"");
    EXPECT_EQ(rows_of(render(other)), "view-A:1 view-B:6 C:1 _:1 _:3");
    // MD makes A 6 wide, so A and B fill the first row exactly; C and the chip without an id leave
    // 10 in the second.
    EXPECT_EQ(rows_of(render(kBento)), "view-A:6 view-B:6 | C:1 _:1 _:10");
    EXPECT_EQ(w.store->view_tables().bento_indices().with([](auto& t) { return t["A"]; }), 12u);
}

TEST_F(ViewGrid, DragHintFollowsTheLocale) {
    // The locale "zh-TW" gets the Chinese hint, while the single letter "z" is not enough to count
    // as Chinese and falls back to English.
    for (auto [locale, hint] : {std::pair{"zh-TW", "拖动卡片 · 释放以交换位置"},
                                {"z", "Dragging card · Drop to reorder"}}) {
        // The locale is set before rendering, so that the tree and its ghost are both made under
        // it.
        w.store->page_session().set_locale(locale);
        auto s = render_tests::lay_out(render(kBento));
        auto ghost = ui::find(s->root(), "vop-bento-cell-A")->element->handlers->drag->ghost();
        EXPECT_TRUE(render_tests::find_text(ghost, hint)) << locale;
    }
}

TEST_F(ViewGrid, SimpleGridsIgnoreTheStoredOrder) {
    // An order that would swap the two children is stored first, so the test fails if this grid
    // reads it. The variant alone does not make a sortable board: with four columns and no spans
    // the children stay in document order and get no bento ids.
    w.store->view_tables().bento_orders().with([](auto& t) { t["g"] = {"c2", "c1"}; });
    auto e = render(
        R"({"id":"g","type":"view","props":{"variant":"bento-grid-auto","layout":{"columns":4},
        "style":{"display":"grid"}},"children":[)" +
        children_json(2) + "]}");
    EXPECT_EQ(rows_of(e), "c1:1 c2:1 _:1 _:1");
    EXPECT_EQ(render_tests::count_ids_with_prefix(e, "vop-bento-"), 0);
}

TEST_F(ViewGrid, DockReordersItsItems) {
    const char* dock =
        R"({"id":"dock","type":"view","props":{"variant":"computer-dock"},"children":[
        {"id":"a","type":"chip","props":{"label":"App ${state.n}"}},{"id":"b","type":"chip"},
        {"type":"chip"},{"id":"c","type":"chip","props":{"label":""}}]})";
    auto s = render_tests::lay_out(render(dock, obj(R"({"n":"A"})")));
    // The dock has four children, but the one without an id gets no draggable item.
    EXPECT_EQ(render_tests::count_ids_with_prefix(s->root(), "vop-dock-item-"), 3);
    const auto& drag = *ui::find(s->root(), "vop-dock-item-a")->element->handlers->drag;
    auto ghost = drag.ghost();
    EXPECT_TRUE(render_tests::find_text(ghost, "App A"));
    // Item b has no label, so its ghost shows its id instead.
    auto ghost_b = ui::find(s->root(), "vop-dock-item-b")->element->handlers->drag->ghost();
    EXPECT_TRUE(render_tests::find_text(ghost_b, "b"));
    // The handler changes the style it is given, so it works on a copy and the drawn item stays as
    // it was.
    ui::Style over = ui::find(s->root(), "vop-dock-item-a")->element->style;
    ui::find(s->root(), "vop-dock-item-a")->element->handlers->drag_over_style(over);
    EXPECT_EQ(over.background.a, 24);
    EXPECT_EQ(over.radius.top_left, 14);

    // Dropping c on a puts c first and moves a and b back by one; the item without an id stays
    // last.
    ASSERT_TRUE(ui::dispatch_drop(*s, "vop-dock-item-c", "vop-dock-item-a"));
    s->set_root(render(dock));
    const auto& dock_el = *ui::find(s->root(), "view-dock")->element;
    std::vector<std::string> order;
    for (const auto& c : dock_el.children) order.push_back(c.id.empty() ? "_" : c.id);
    EXPECT_EQ(order, (std::vector<std::string>{"vop-dock-item-c", "vop-dock-item-a",
                                               "vop-dock-item-b", "_"}));
}

// Children that share an id, or have none, are each drawn once whatever the stored order says.
TEST(BentoOrder, EveryChildComesOutOnce) {
    auto a1 = node(R"({"id":"A","type":"chip","props":{"n":1}})");
    auto a2 = node(R"({"id":"A","type":"chip","props":{"n":2}})");
    auto b = node(R"({"id":"B","type":"chip"})");
    auto e1 = node(R"({"type":"chip","props":{"n":1}})");
    auto e2 = node(R"({"type":"chip","props":{"n":2}})");
    // The nodes sharing an id differ only in n. The result is compared by address, which shows
    // which of the two came out where.
    std::vector<const VopJsonNode*> children{&a1, &e1, &b, &a2, &e2};
    renderer::BentoOrderTable table;
    std::vector<std::string> keys{"A", "B", "A"};
    // B takes the place of the first A, so A, B, A becomes B, A, A. The next two drops name an
    // empty key that is not among the keys, and they change nothing.
    renderer::record_bento_drop(table, "g", keys, "B", "A");
    renderer::record_bento_drop(table, "g", keys, "", "A");
    renderer::record_bento_drop(table, "g", keys, "A", "");
    EXPECT_EQ(table.with([](auto& t) { return t["g"]; }),
              (std::vector<std::string>{"B", "A", "A"}));
    // The stored empty key places the first child without an id; the second follows at the end.
    table.with([](auto& t) { t["g"].insert(t["g"].begin(), ""); });
    // The stored order is now "", B, A, A. Each entry takes the first child with that key not yet
    // used, so the two A entries give a1 and then a2, and e2, left without an entry, goes last.
    auto out = renderer::apply_bento_order(children, table, "g");
    EXPECT_EQ(out, (std::vector<const VopJsonNode*>{&e1, &b, &a1, &a2, &e2}));
}

TEST(BentoOrder, DropMovesToTheTargetsPlace) {
    struct Row {
        const char* dragged;
        const char* target;
        std::vector<std::string> expected;
    };
    // The dragged card ends at the index its target had before the move: A on C goes to index 2
    // and C on A to index 0. A drop on itself or on an unknown target leaves the order as it was.
    const Row rows[] = {
        {"A", "C", {"B", "C", "A"}},
        {"C", "A", {"C", "A", "B"}},
        {"A", "A", {"A", "B", "C"}},
        {"A", "Z", {"A", "B", "C"}},
    };
    for (const auto& row : rows) {
        renderer::BentoOrderTable table;
        table.with([](auto& t) { t["g"] = {"A", "B", "C"}; });
        renderer::record_bento_drop(table, "g", {"A", "B", "C"}, row.dragged, row.target);
        EXPECT_EQ(table.with([](auto& t) { return t["g"]; }), row.expected)
            << row.dragged << " on " << row.target;
    }
    // Cards without an id carry the empty key, which moves and is moved like any other.
    const Row idless[] = {
        {"y", "x", {"", "y", "x"}},
        {"", "y", {"x", "y", ""}},
        {"x", "", {"x", "", "y"}},
    };
    // Nothing is stored here, so the keys passed in serve as the starting order.
    for (const auto& row : idless) {
        renderer::BentoOrderTable table;
        renderer::record_bento_drop(table, "g", {"", "x", "y"}, row.dragged, row.target);
        EXPECT_EQ(table.with([](auto& t) { return t["g"]; }), row.expected)
            << "'" << row.dragged << "' on '" << row.target << "'";
    }
    {
        renderer::BentoOrderTable table;
        // Two cards without an id share the empty key, so this counts as a drop on itself and no
        // entry is made.
        renderer::record_bento_drop(table, "g", {"", "x", ""}, "", "");
        EXPECT_TRUE(table.with([](auto& t) { return t.empty(); }));
    }
    // A new child joins the stored order before the move.
    renderer::BentoOrderTable table;
    table.with([](auto& t) { t["g"] = {"B", "A"}; });
    // D is not in the stored order B, A, so it is added at the end and then moved to B's index 0,
    // giving D, B, A. The stored order comes before that of the keys, or A would stand ahead of B.
    renderer::record_bento_drop(table, "g", {"A", "B", "D"}, "D", "B");
    EXPECT_EQ(table.with([](auto& t) { return t["g"]; }),
              (std::vector<std::string>{"D", "B", "A"}));
}

TEST_F(ViewGrid, MasonryAndJustifiedStream) {
    // Visible children are dealt to three columns in turn, so c4 comes back to the first. The
    // hidden chip is left out before the dealing and uses up no turn, and c3 is shown because the
    // node's own state sets "on".
    auto masonry = render(R"({"id":"m","type":"view","props":{"variant":"masonry-waterfall",
        "style":{"padding":"40px"},"href":"/x"},"state":{"on":true},"children":[
        {"id":"c1","type":"chip"},{"id":"hidden","type":"chip","visible":false},
        {"id":"c2","type":"chip"},{"id":"c3","type":"chip","visible":"$state.on"},
        {"id":"c4","type":"chip"}]})");
    ASSERT_EQ(masonry.children.size(), 3u);
    auto ids = [](const ui::Element& col) {
        std::string s;
        for (const auto& c : col.children) s += c.id + ",";
        return s;
    };
    EXPECT_EQ(ids(masonry.children[0]), "c1,c4,");
    EXPECT_EQ(ids(masonry.children[1]), "c2,");
    EXPECT_EQ(ids(masonry.children[2]), "c3,");
    // This variant drops the view's padding, link and id, so its root has no handlers and cannot
    // be found by id.
    EXPECT_EQ(masonry.style.padding.left, ui::Length::px(0));
    EXPECT_FALSE(masonry.handlers);
    EXPECT_TRUE(masonry.id.empty());

    auto one = render(R"({"id":"m","type":"view","props":{"variant":"masonry-waterfall"},
        "children":[{"id":"c1","type":"chip"}]})");
    // There are three columns even for a single child, and the others stay empty.
    EXPECT_EQ(one.children.size(), 3u);
    EXPECT_TRUE(one.children[2].children.empty());

    // Three children in 700 px share one line; the wrappers are at least 220 wide.
    auto stream = render_tests::lay_out(
        render(
            R"({"id":"j","type":"view","props":{"variant":"justified-stream","style":{"display":"grid"}},
            "children":[)" +
            children_json(3) + "]}"),
        {700, 400});
    auto c1 = ui::find(stream->root(), "c1")->bounds, c3 = ui::find(stream->root(), "c3")->bounds;
    EXPECT_EQ(c1.y, c3.y);
    // Two gaps of 14 take 28 from 700, which leaves 224 for each child, just above the least width
    // of 220.
    EXPECT_NEAR(c1.width, (700 - 28) / 3.f, 0.5);
    auto narrow = render_tests::lay_out(
        render(R"({"id":"j","type":"view","props":{"variant":"justified-stream"},"children":[)" +
               children_json(3) + "]}"),
        {600, 400});
    // At 600 px three children would need 3 * 220 + 28 = 688, so the third moves to a line of its
    // own and grows to the full width.
    EXPECT_GT(ui::find(narrow->root(), "c3")->bounds.y, ui::find(narrow->root(), "c1")->bounds.y);
    EXPECT_EQ(ui::find(narrow->root(), "c3")->bounds.width, 600);
}

// ---- background media block ----

TEST_F(ViewGrid, BackgroundBlock) {
    struct Row {
        const char* background;
        const char* style;
        std::uint8_t scrim_alpha;
        float min_height;
        float pad_x, pad_y;
    };
    // A scrim of 1.5 is capped at 235, still short of opaque, and the string "0.5" gives the same
    // 112 as no scrim at all. The height stands in for a missing minHeight, but an unreadable
    // minHeight gives 620 even with a height beside it. A paddingLeft sets both sides, and padding
    // fills in top and bottom.
    const Row rows[] = {
        {R"({"scrim":1.5})", "", 235, 620, 24, 24},
        {R"({"scrim":0})", "", 0, 620, 24, 24},
        {R"({"scrim":"0.5"})", "", 112, 620, 24, 24},
        {R"({})", R"(,"style":{"height":"400px"})", 112, 400, 24, 24},
        {R"({})", R"(,"style":{"minHeight":"tall","height":"400px"})", 112, 620, 24, 24},
        {R"({})", R"(,"style":{"paddingLeft":"40px","padding":"10px"})", 112, 620, 40, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.background) + row.style);
        // The style text lands inside props right after the background, which is why the rows that
        // have one begin it with a comma.
        auto e = render(std::string(R"({"id":"hero","type":"view","props":{"background":)") +
                        row.background + row.style + R"(},"children":[{"id":"t","type":"chip"}]})");
        EXPECT_EQ(e.style.min_height, ui::Length::px(row.min_height));
        EXPECT_EQ(e.style.background, ui::Color::rgb(0x0f172a));
        EXPECT_EQ(e.style.justify, ui::Justify::End);
        ASSERT_EQ(e.children.size(), 2u);  // no image cached: scrim and content
        EXPECT_EQ(e.children[0].style.background, (ui::Color{0, 0, 0, row.scrim_alpha}));
        const auto& content = e.children[1];
        EXPECT_EQ(content.style.padding.left, ui::Length::px(row.pad_x));
        EXPECT_EQ(content.style.padding.right, ui::Length::px(row.pad_x));
        EXPECT_EQ(content.style.padding.top, ui::Length::px(row.pad_y));
        EXPECT_EQ(content.style.text.color, ui::Color::rgb(0xf8fafc));
    }
}

TEST_F(ViewGrid, BackgroundPosterFromTheImageCache) {
    QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    auto ref = std::make_shared<const ui::Image>(img);
    // The picture is put in the cache under its plain address, so the render below finds it
    // without loading anything.
    w.store->view_tables().images().with(
        [&](auto& t) { t.insert_or_assign("https://x.test/p.jpg", ref); });
    // The poster address has spaces around it and must still match the cache key.
    auto e = render(R"({"id":"hero","type":"view","props":{"background":{"type":"video",
        "poster":" https://x.test/p.jpg ","src":"https://x.test/v.mp4"}}})");
    // With a picture cached there are three layers, in drawing order: picture, scrim and content.
    ASSERT_EQ(e.children.size(), 3u);
    ASSERT_EQ(e.children[0].children.size(), 1u);
    // The same shared image is expected, not a copy of its pixels.
    EXPECT_EQ(e.children[0].children[0].image().image, ref);
    EXPECT_EQ(e.children[0].children[0].image().fit, ui::ImageFit::Cover);
    // The src of a video is not used as a picture, even though this address is in the cache; only
    // the scrim and the content are left.
    auto video = render(R"({"id":"hero","type":"view","props":{"background":{"type":"video",
        "src":"https://x.test/p.jpg"}}})");
    EXPECT_EQ(video.children.size(), 2u);
}

}  // namespace
