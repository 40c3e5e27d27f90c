// The explorer's table and cursor pager, and the pager under every body of a manually paged list.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "explorer_fixture.hpp"

namespace {

using namespace explorer_tests;

// Builds the pager alone, next to the full list draws of the base fixture, so that page, row count
// and paging header can vary without listing any entries.
class ExplorerPages : public Explorer {
protected:
    // The pager alone, for a node kept alive in `nodes`.
    ui::Element pager(std::string_view node_json, std::uint64_t shown) {
        nodes.push_back(node(node_json));
        // The page is not a parameter: the pager reads it from the store, so a test must call
        // set_list_page first. `shown` is how many entries the page holds.
        return renderer::render_manual_pager(nodes.back(), *w.store, theme, "/d", shown, w.cx());
    }
    static bool has_id(const ui::Element& e, std::string_view id) {
        return render_tests::find_element(e, [&](const ui::Element& x) { return x.id == id; });
    }
};

// The summary runs from page * size + 1 to page * size + shown: page 2 with 7 rows at size 24
// gives 49–55. Previous needs a page above 0. Next needs a full page, unless a recorded exec
// header decides it.
TEST_F(ExplorerPages, PagerSummaryAndButtons) {
    const std::string exec_node =
        R"({"id":"x","type":"hox-list","props":{"pagination":"manual",
            "execSource":{"path":"/tinkets/t/list"}}})";
    struct Case {
        std::string node;
        std::uint64_t page;
        std::uint64_t shown;
        std::optional<std::string> header;  // the exec paging header, when one was recorded
        std::string summary;                // empty: the pager is hidden
        bool prev, next;
    };
    const std::string plain = R"({"id":"x","type":"hox-list","props":{"pagination":"manual"}})";
    // `size` is pasted in as raw JSON, so a case can pass a quoted string or 2.0 as well as an
    // integer.
    auto sized = [](std::string size) {
        return R"({"id":"x","type":"hox-list","props":{"pagination":"manual","pageSize":)" + size +
               "}}";
    };
    // Size 0 is raised to 1 and 500 is cut to 96, while the string "30" and the fraction form 2.0
    // fall back to 24. With a header, a blank nextCursor hides Next even on a full page, and a
    // text cursor shows it even on a short one. A nextCursor that is present but not text still
    // wins over cursor. The compact and resultField pagers vanish on a short first page but return
    // on later pages, where Previous is needed.
    const std::vector<Case> cases = {
        {plain, 0, 24, {}, "Showing 1–24 · Page 1", false, true},
        {plain, 2, 7, {}, "Showing 49–55 · Page 3", true, false},
        {plain, 0, 3, {}, "Showing 1–3 · Page 1", false, false},
        {plain, 3, 0, {}, "Showing 0 · Page 4", true, false},
        {sized("0"), 0, 1, {}, "Showing 1–1 · Page 1", false, true},
        {sized("500"), 1, 96, {}, "Showing 97–192 · Page 2", true, true},
        {sized("\"30\""), 1, 24, {}, "Showing 25–48 · Page 2", true, true},
        {sized("2.0"), 0, 24, {}, "Showing 1–24 · Page 1", false, true},
        {exec_node, 0, 24, R"({"nextCursor":"   "})", "Showing 1–24 · Page 1", false, false},
        {exec_node, 0, 3, R"({"cursor":"c2"})", "Showing 1–3 · Page 1", false, true},
        {exec_node, 0, 3, R"({"nextCursor":5,"cursor":"c2"})", "Showing 1–3 · Page 1", false,
         false},
        {exec_node, 0, 24, {}, "Showing 1–24 · Page 1", false, true},
        {R"({"id":"x","type":"hox-list","props":{"pagination":"manual","pagerStyle":"compact"}})",
         0,
         3,
         {},
         "",
         false,
         false},
        {R"({"id":"x","type":"hox-list","props":{"pagination":"manual","pagerStyle":"compact"}})",
         1,
         3,
         {},
         "Showing 25–27 · Page 2",
         true,
         false},
        {R"({"id":"x","type":"hox-list","props":{"execSource":{"path":"/tinkets/t/one",
            "resultField":"entry"}}})",
         0,
         1,
         {},
         "",
         false,
         false},
        {R"({"id":"x","type":"hox-list","props":{"execSource":{"path":"/tinkets/t/one",
            "resultField":"entry"}}})",
         2,
         1,
         {},
         "Showing 49–49 · Page 3",
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node + " page " + std::to_string(c.page));
        w.store->set_list_page("x", "", c.page);
        // Drops the header recorded by the case before. The last plain exec_node case relies on
        // this: it expects the full-page rule again after three cases with headers for the same
        // node.
        w.store->forget_fetched_data();
        if (c.header) {
            auto probe = node(c.node);
            // The header must sit under the key the pager looks up, so the key comes from an equal
            // node, with the source path "/d" when the node has none.
            w.store->record_exec_page_header(w.store->list_cache_key(probe).value_or("/d"),
                                             json(*c.header).as_object());
        }
        auto e = pager(c.node, c.shown);
        // A hidden pager must be an empty element, not just one without the summary text. There
        // are no buttons to check then.
        if (c.summary.empty()) {
            EXPECT_TRUE(render_tests::is_empty_element(e));
            continue;
        }
        EXPECT_TRUE(find_text(e, c.summary));
        EXPECT_EQ(has_id(e, "hox-pager-prev-x"), c.prev);
        EXPECT_EQ(has_id(e, "hox-pager-next-x"), c.next);
    }
}

TEST_F(ExplorerPages, PagerButtonsAskForTheNeighbouringPageAndSaturate) {
    // 24 entries fill one page of the default size, which is what makes the Next button appear.
    list("/d", files_json(24));
    const std::string n =
        R"({"id":"x","type":"hox-list","src":"/d","props":{"pagination":"manual"}})";
    w.store->set_list_page("x", "", 1);
    draw(n);
    EXPECT_EQ(click("hox-pager-prev-x"),
              (std::vector<Call>{{"vop_set_list_page", {"x", "/d", "0"}}}));
    // Both clicks use the same draw on page 1: the first only recorded its request, so Next still
    // asks for 2.
    EXPECT_EQ(click("hox-pager-next-x"),
              (std::vector<Call>{{"vop_set_list_page", {"x", "/d", "2"}}}));

    // At the largest page number, page * 24 + 1 and page + 1 would both wrap around. The range,
    // the label and the next request must stay at the maximum instead, since a wrapped request
    // would jump to page 0.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    w.store->set_list_page("x", "", kMax);
    const auto& root = draw(n);
    const std::string max = std::to_string(kMax);
    EXPECT_TRUE(find_text(root, "Showing " + max + "–" + max + " · Page " + max));
    EXPECT_EQ(click("hox-pager-next-x"),
              (std::vector<Call>{{"vop_set_list_page", {"x", "/d", max}}}));
}

// Every body of a manually paged list ends with the pager counting what it draws, and no body's
// own cap cuts a page short.
TEST_F(ExplorerPages, EveryBodyOfAManuallyPagedListDrawsThePager) {
    struct Case {
        std::string props;
        std::string children;
        int entries;
        // The id prefix differs between row, grid, card, table and template bodies, so the count
        // also shows which body was drawn.
        std::string row_prefix;
        int rows;
        std::string summary;
    };
    // The 96-row list must be built whole, although the unpaged list at the end of this test
    // builds only part of its 80 rows. The template case uses 30, above the default of 24, to show
    // that pageSize reaches that body too.
    const std::vector<Case> cases = {
        {R"("layout":"list","pageSize":96)", "[]", 96, "hox-row-x-", 96, "Showing 1–96 · Page 1"},
        {R"("layout":"grid","pageSize":96)", "[]", 80, "hox-grid-x-", 80, "Showing 1–80 · Page 1"},
        {R"("itemStyle":"card","pageSize":96)", "[]", 70, "hox-card-x-", 70,
         "Showing 1–70 · Page 1"},
        {R"("layout":"list")", "[]", 24, "hox-row-x-", 24, "Showing 1–24 · Page 1"},
        {R"("layout":"table","columns":[{"key":"id","label":"Name"}])", "[]", 24, "x-trow-", 24,
         "Showing 1–24 · Page 1"},
        {R"("pageSize":30)",
         R"([{"id":"t","type":"view","props":{"role":"item"},
              "events":{"click":{"target":"s","set":{"a":1}}}}])",
         30, "hox-tpl-sel-x-", 30, "Showing 1–30 · Page 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        list("/d", files_json(c.entries));
        const auto& root =
            draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"pagination":"manual",)" +
                 c.props + R"(},"children":)" + c.children + "}");
        EXPECT_EQ(count_ids_with_prefix(root, c.row_prefix), c.rows);
        EXPECT_TRUE(find_text(root, c.summary));
    }
    // Without manual paging no pager is drawn: a long list builds only the rows near its view.
    list("/d", files_json(80));
    const auto& plain =
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"list"}})");
    // Row 0 must exist, or an empty list would pass the "fewer than 80" check below.
    EXPECT_TRUE(find("hox-row-x-0"));
    EXPECT_LT(count_ids_with_prefix(plain, "hox-row-x-"), 80);
    EXPECT_FALSE(find("hox-pager-next-x"));
}

// 250 entries exceed the table's limit of 200 rows, so x-trow-199 is the last row drawn.
TEST_F(ExplorerPages, TableHeaderRowsSelectionAndClicks) {
    std::string entries = "[";
    for (int i = 0; i < 250; ++i)
        entries += (i ? "," : "") + std::string(R"({"id":"f)") + std::to_string(i) +
                   R"(","path":"/d/f)" + std::to_string(i) + R"(","content":{"who":{"name":"N)" +
                   std::to_string(i) + R"("}}})";
    list("/d", entries + "]");
    // Selection goes by path and is set before the draw, so row 1 is built with the accent
    // background.
    w.store->list_controls().select_item("x", "/d/f1");
    core::JsonObject scope;
    // The label reads this value from the scope. Upper-casing turns ß into SS, so the header grows
    // from six letters to seven.
    scope.insert_or_assign("col", core::JsonValue(std::string("straße")));
    // The first key is a dotted path into nested content, which is how row 7 shows N7. The string
    // and the number among the columns are not column objects and must not stop the table from
    // drawing.
    const std::string n =
        R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"table","columns":[
            {"key":"content.who.name","label":"name"},{"key":"id","label":"${$state.col}"},
            {"key":"id"},"skipped",3]},"events":{"select":{"target":"s","set":{"a":1}}}})";
    const auto& root = draw(n, {1280, 800}, scope);
    EXPECT_EQ(count_ids_with_prefix(root, "x-trow-"), 200);
    EXPECT_TRUE(find("x-trow-199"));
    EXPECT_FALSE(find("x-trow-200"));
    EXPECT_TRUE(find_text(root, "NAME"));
    EXPECT_TRUE(find_text(root, "STRASSE"));
    EXPECT_TRUE(find_text(root, "N7"));

    auto first = find("x-trow-0");
    auto second = find("x-trow-1");
    ASSERT_TRUE(first && second);
    // The line between rows is the top border of the lower row, so the first row has none.
    EXPECT_EQ(first->style->border_width.top, 0);
    EXPECT_EQ(second->style->border_width.top, 1);
    EXPECT_EQ(second->style->background, color(theme.accent_bg));
    EXPECT_NE(first->style->background, color(theme.accent_bg));
    EXPECT_TRUE(first->style->cursor == ui::Cursor::Pointer);

    auto calls = click("x-trow-2");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "vop_select_item");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"x", "/d/f2"}));
    // The second argument is the click count.
    EXPECT_TRUE(click("x-trow-2", 2).empty()) << "a double click's second click is ignored";

    const std::string off =
        R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"table","clickMode":"none",
            "columns":[{"key":"id"}]}})";
    draw(off);
    EXPECT_TRUE(click("x-trow-0").empty());
    EXPECT_FALSE(find("x-trow-0")->style->cursor == ui::Cursor::Pointer);
    // Differs from the list above only in the capital N, which leaves clicking at its default.
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"table","clickMode":"None",
            "columns":[{"key":"id"}]}})");
    EXPECT_EQ(click("x-trow-0").size(), 1u) << "only the exact word turns clicks off";
}

}  // namespace
