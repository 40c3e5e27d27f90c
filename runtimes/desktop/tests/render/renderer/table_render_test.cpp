/*
 * Draws table nodes from JSON and reads back the element tree: header, row backgrounds, the notes
 * for empty and cut-off tables, scrolling, and the text and colour of single cells. Whole tables
 * go through the fixture's draw, while the cell tests call the renderer's cell functions directly
 * with a parsed column, an entry and the same store and theme. Expected colours are taken from
 * that theme instead of being written out. Locale and session data live in the fixture's store, so
 * a test has to set them before it draws.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/scoped_env.hpp"
#include "ui/surface/testing.hpp"
#include "render/renderer/table.hpp"
#include "runtime/hox_entry.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_text;
using render_tests::find_text;
using render_tests::json;
using render_tests::rgb;

// Adds shortcuts to the widget fixture for formatting one cell without a table around it. gtest
// builds a new fixture for each test, so locale or session changes do not carry over to the next
// test.
class Table : public render_tests::WidgetTest {
protected:
    // The formatter gets a pointer to the local `value`, which is enough because the result is
    // returned as a string of its own.
    std::string cell_json(std::string_view value_json) {
        const auto value = json(value_json);
        return renderer::format_json_cell(&value, *w.store, {}, {});
    }
    ui::Element cell(std::string_view column, const HoxEntry& entry) {
        return renderer::render_table_cell(json(column).as_object(), entry, *w.store, theme, {});
    }
    // Gives an entry with a known id and path, and the given meta in place of whatever the parse
    // left there. An empty string skips that step, which is how a case asks for an entry without
    // meta.
    static HoxEntry entry_with_meta(std::string_view meta_json) {
        auto e = HoxEntry::from_json(json(R"({"id":"e1","path":"/docs/a.txt"})"));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is
        // recorded here and the helper goes on with a default entry.
        EXPECT_TRUE(e.has_value());
        auto out = e.value_or(HoxEntry{});
        if (!meta_json.empty()) out.meta = json(meta_json).as_object();
        return out;
    }
};

TEST_F(Table, ColumnsAndRowsWithAlternatingBackgrounds) {
    // The columns cover four shapes: a bare string, a key with a label, a label without a key, and
    // a number. The last row is a string where an object belongs.
    const auto t = draw(R"({"type":"table","props":{
        "columns":["name",{"key":"size","label":"Size"},{"label":"Only"},7],
        "rows":[{"name":"a","size":3},{"name":"b"},"not a row"]}})");
    ASSERT_EQ(t.children.size(), 4u);
    // The trailing separator is the number column's empty label: the column still takes its place
    // in the header.
    EXPECT_EQ(all_text(t.children[0]), "name|Size|Only|");
    EXPECT_EQ(t.children[0].style.background, rgb(theme.surface_muted));
    EXPECT_EQ(t.children[0].style.text.weight, 600);
    // The label-only and number columns have no key to look up, so their cells show the dash, as
    // does a key the row lacks.
    EXPECT_EQ(all_text(t.children[1]), "a|3|—|—");
    EXPECT_EQ(t.children[1].style.background, rgb(theme.surface));
    EXPECT_EQ(all_text(t.children[2]), "b|—|—|—");
    EXPECT_EQ(t.children[2].style.background, rgb(theme.surface_muted));
    // A row that is not an object is kept as a row of dashes, so later rows would not shift up.
    EXPECT_EQ(all_text(t.children[3]), "—|—|—|—");
}

// The "No rows" note needs a real empty array. Rows that are missing, or an object instead of an
// array, leave the header alone, and without columns there is no header either.
TEST_F(Table, EmptyRowsNoteAndMissingProps) {
    struct Case {
        const char* props;
        const char* texts;
    };
    const std::vector<Case> cases = {
        {R"({"columns":["a"],"rows":[]})", "a|No rows"},
        {R"({"columns":["a"]})", "a"},
        {R"({"columns":["a"],"rows":{"0":{}}})", "a"},
        {R"({"rows":[{"a":1},{"a":2}]})", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = render_tests::node(R"({"type":"table"})");
        // Replaces the props as a whole, so each case starts from exactly the JSON it names.
        n.props = json(c.props).as_object();
        const auto t = draw(n);
        EXPECT_EQ(all_text(t), c.texts);
    }
    // Without columns the rows are still drawn, each without cells.
    const auto rows_only = draw(R"({"type":"table","props":{"rows":[{"a":1},{"a":2}]}})");
    ASSERT_EQ(rows_only.children.size(), 2u);
    EXPECT_TRUE(rows_only.children[0].children.empty());
}

// A table names any number of columns and rows; it draws the first 64 columns and 1,000 rows and
// says below them, in the page's language, how many more of each there are.
TEST_F(Table, DrawsAtMost64ColumnsAnd1000RowsWithANoteOfHowManyMore) {
    struct Case {
        std::size_t columns, rows;
        const char* locale;
        const char* note;  // "" for none
    };
    // The cases sit on both sides of each limit: 64 and 65 columns, 1000 and 1001 rows. They also
    // cover singular and plural wording, both limits passed at once (70 - 64 = 6 and 1500 - 1000 =
    // 500), and "zh-CN" taking the same Chinese wording as "zh".
    const std::vector<Case> cases = {
        {64, 1000, "en", ""},
        {65, 3, "en", "1 more column not shown"},
        {2, 1001, "en", "1 more row not shown"},
        {2000, 400, "en", "1936 more columns not shown"},
        {70, 1500, "en", "6 more columns and 500 more rows not shown"},
        {70, 1500, "zh", "还有 6 列和 500 行未显示"},
        {64, 1002, "zh-CN", "还有 2 行未显示"},
        {66, 0, "zh", "还有 2 列未显示"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " " + c.locale);
        // The note is worded while the table is drawn, so the locale has to be set before draw.
        w.store->page_session().set_locale(c.locale);
        core::JsonArray columns, rows;
        for (std::size_t i = 0; i < c.columns; ++i) columns.push_back(core::JsonValue("c" + std::to_string(i)));
        // Every cell of a row holds the row's number, so the first cell alone tells which row was
        // drawn.
        for (std::size_t r = 0; r < c.rows; ++r) {
            core::JsonObject row;
            for (std::size_t i = 0; i < c.columns; ++i) row.insert_or_assign("c" + std::to_string(i), core::JsonValue(std::int64_t(r)));
            rows.push_back(core::JsonValue(std::move(row)));
        }
        auto n = render_tests::node(R"({"type":"table"})");
        n.props = core::JsonObject{{"columns", core::JsonValue(std::move(columns))}, {"rows", core::JsonValue(std::move(rows))}};
        const auto t = draw(n);
        const bool noted = *c.note != '\0';
        const std::size_t drawn_rows = std::min<std::size_t>(c.rows, 1000);
        // The header, the rows drawn (or the empty note), and the note of what is left out.
        ASSERT_EQ(t.children.size(), 1 + std::max<std::size_t>(drawn_rows, 1) + (noted ? 1 : 0));
        EXPECT_EQ(t.children[0].children.size(), std::min<std::size_t>(c.columns, 64));
        // With 70 columns the last header cell is "c63": the columns kept are the first ones, in
        // order.
        EXPECT_EQ(t.children[0].children.back().text(), "c" + std::to_string(std::min<std::size_t>(c.columns, 64) - 1));
        if (c.rows > 0) {
            // The header is child 0, so child `drawn_rows` is the last row drawn. For 1500 rows
            // that is child 1000, whose cells read 999.
            EXPECT_EQ(t.children[drawn_rows].children.size(), std::min<std::size_t>(c.columns, 64));
            EXPECT_EQ(t.children[drawn_rows].children.front().text(), std::to_string(drawn_rows - 1));
        }
        const auto note = ui::find(t, "table-hidden-parts");
        ASSERT_EQ(note.has_value(), noted);
        if (!noted) continue;
        EXPECT_EQ(all_text(*note->element), c.note);
        // Compares addresses, not contents: `note` points into `t`, so `t` has to stay alive and
        // unmoved while it is used.
        EXPECT_EQ(&t.children.back(), note->element) << "the note comes after the last row";
        EXPECT_EQ(note->style->text.color, rgb(theme.text_muted));
    }
}

// A table of 100 rows in a view 300 px high that scrolls: the table is as tall as its rows, not
// squeezed to the view, and the wheel brings its last row into sight at the view's bottom edge.
TEST_F(Table, InAScrollingViewKeepsItsRowsAndScrollsToTheLast) {
    std::string rows;
    for (int i = 0; i < 100; ++i)
        rows += std::string(i ? "," : "") + R"({"n":"row )" + std::to_string(i) + R"("})";
    // The view is given its own height inside an 800 by 600 surface, so it is the view and not the
    // window that cuts the table off.
    auto s = surface(draw(R"({"id":"box","type":"view","props":{"style":{"height":"300px","overflowY":"auto"}},
        "children":[{"id":"t","type":"table","props":{"columns":["n"],"rows":[)" + rows + "]}}]}"),
                     {800, 600});
    auto view = ui::find(s->root(), "vop-scroll-view-box");
    ASSERT_TRUE(view);
    ASSERT_EQ(view->element->children.size(), 1u);
    const ui::Element& table = view->element->children[0];
    ASSERT_EQ(table.children.size(), 101u);  // the header and the rows
    EXPECT_FLOAT_EQ(view->bounds.height, 300);
    const ui::Element* last = &table.children.back();
    EXPECT_EQ(all_text(*last), "row 99");
    // Its border box ends 1 px (its border) below its last row, 34 px a row.
    EXPECT_FLOAT_EQ(table.layout.bounds.bottom(), last->layout.bounds.bottom() + 1);
    // 100 rows of 34 px make 3400 px before the header is counted, far more than the view's 300
    // px.
    EXPECT_GT(table.layout.bounds.height, 100 * 34);
    // The last row starts out below the view, so finding it inside later can only be the wheel's
    // doing.
    EXPECT_GT(last->layout.bounds.y, view->bounds.bottom());

    // 40 turns of 120 ask for 4800 px, more than the table can travel, so the offset has to stop
    // at the end. Each turn must still report that it was taken, even once the end is reached.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(ui::dispatch_wheel(*s, "vop-scroll-view-box", 0, 120));
    // Looked up again after the wheel, so the bounds compared are those of the tree as it now
    // stands.
    view = ui::find(s->root(), "vop-scroll-view-box");
    last = &view->element->children[0].children.back();
    EXPECT_GE(last->layout.bounds.y, view->bounds.y);
    // The extra 1 px is the table's own bottom border, which ends flush with the view.
    EXPECT_FLOAT_EQ(last->layout.bounds.bottom() + 1, view->bounds.bottom());
}

TEST_F(Table, JsonCellTexts) {
    w.store->page_session().apply_session_ctx({{"who", core::JsonValue("Ada")}});
    struct Case {
        const char* value;
        const char* expected;
    };
    // Numbers drop a trailing zero (2.50 becomes 2.5), but a whole number written with a fraction
    // keeps one digit, so 3.0 stays "3.0". Objects and arrays come out as compact JSON, and an
    // empty string stays empty where null shows the dash.
    const std::vector<Case> cases = {
        {"null", "—"},   {"false", "No"},   {"true", "Yes"}, {R"({"a":1})", R"({"a":1})"},
        {"2.50", "2.5"}, {"3.0", "3.0"},    {"-7", "-7"},    {"[1, \"x\"]", R"([1,"x"])"},
        {R"("")", ""},   {R"("hi")", "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(cell_json(c.value), c.expected);
    }
    // A null pointer, meaning no value at all, reads the same as a JSON null.
    EXPECT_EQ(renderer::format_json_cell(nullptr, *w.store, {}, {}), "—");
}

TEST_F(Table, ExplorerCellsByFormat) {
    // The datetime case depends on the local zone: 10:00 UTC has to show as 18:00 with +08:00.
    test_support::ScopedEnv tz("TZ", "Asia/Shanghai");
    const std::int64_t day = 86'400'000;
    // Gives the milliseconds as plain digits, which the cases paste into the meta JSON as a number
    // and not as a date string.
    auto iso = [](std::int64_t ms) { return std::to_string(ms); };
    struct Case {
        std::string column;
        std::string meta;  // "" leaves meta null
        std::string text;
        std::uint32_t colour;
    };
    // Without meta the placeholder is shown even though a fallback is given, while an empty string
    // takes the fallback. A path through a plain string ("meta.a.b" on "flat") ends empty.
    // Relative times two days back fill "{d}天" to "2天", which "{label}前" wraps to "2天前"; the
    // number given for "in" does no harm. Plain "date", "date:" and an unknown "datetimeX" leave
    // the text untouched, whereas "date:ymd" shortens it. The person format ignores labels.
    const std::vector<Case> cases = {
        {R"({"key":"meta.size","placeholder":"none","fallback":"fb"})", "", "none",
         theme.text_muted},
        {R"({"key":"meta.size","fallback":"fb"})", R"({"size":""})", "fb", theme.text_muted},
        {R"({"key":"meta.size"})", R"({"size":null})", "", theme.text_muted},
        {R"({"key":"meta.a.b"})", R"({"a":"flat"})", "", theme.text_muted},
        {R"({"key":"meta.a.b"})", R"({"a":{"b":"deep"}})", "deep", theme.text},
        {R"({"key":"path"})", "", "/docs/a.txt", theme.text},
        {R"({"key":"meta.at","format":"relative","pastLabel":"Expired"})",
         R"({"at":)" + iso(now_ms() - 1) + "}", "Expired", theme.text_muted},
        {R"({"key":"meta.at","format":"relative","pastLabel":"Expired"})",
         R"({"at":)" + iso(now_ms() + 3 * day) + "}", "in 3 days", theme.text},
        {R"({"key":"meta.at","format":"relative","timeLabels":{"dh":"{d}天","ago":"{label}前","in":5}})",
         R"({"at":)" + iso(now_ms() - 2 * day) + "}", "2天前", theme.text},
        {R"({"key":"meta.at","format":"relative"})", R"({"at":"n/a"})", "n/a", theme.text},
        {R"({"key":"meta.at","format":"date"})", R"({"at":"2024-03-05T10:00:00Z"})",
         "2024-03-05T10:00:00Z", theme.text},
        {R"({"key":"meta.at","format":"date:ymd"})", R"({"at":"2024-03-05T10:00:00Z"})",
         "2024-03-05", theme.text},
        {R"({"key":"meta.at","format":"datetimeX"})", R"({"at":"2024-03-05T10:00:00Z"})",
         "2024-03-05T10:00:00Z", theme.text},
        {R"({"key":"meta.at","format":"datetime"})", R"({"at":"2024-03-05T10:00:00Z"})",
         "2024-03-05T18:00:00+08:00", theme.text},
        {R"({"key":"meta.at","format":"date:"})", R"({"at":"2024-03-05T10:00:00Z"})",
         "2024-03-05T10:00:00Z", theme.text},
        {R"({"key":"meta.n","labels":{"2":"two"}})", R"({"n":2})", "two", theme.text},
        {R"({"key":"meta.who","format":"person","labels":{"ada":"Lady"}})", R"({"who":"ada"})",
         "ada", theme.text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column + " " + c.meta);
        const auto e = cell(c.column, entry_with_meta(c.meta));
        EXPECT_EQ(all_text(e), c.text);
        // An empty cell has no text leaf to search for, so the cell itself stands in and the null
        // check passes.
        const auto* leaf = c.text.empty() ? &e : find_text(e, c.text);
        ASSERT_NE(leaf, nullptr);
        // The colour sits on the cell box; the badge's is the tone's.
        const bool badge = c.text == "Expired";
        EXPECT_EQ(e.style.text.color, rgb(badge ? theme.text_muted : c.colour));
        if (badge) {
            EXPECT_EQ(e.style.background, rgb(theme.surface_muted));
        }
    }
}

TEST_F(Table, BadgeAndDidCells) {
    // The tone and the label are both looked up by the raw value. "active" finds both, while
    // "idle" finds neither and shows its own text in the muted colours.
    const auto badge = R"({"key":"meta.state","format":"badge","tones":{"active":"success"},
                          "labels":{"active":"Running"}})";
    const auto running = cell(badge, entry_with_meta(R"({"state":"active"})"));
    EXPECT_EQ(all_text(running), "Running");
    EXPECT_EQ(running.style.text.color, rgb(theme.success));
    const auto idle = cell(badge, entry_with_meta(R"({"state":"idle"})"));
    EXPECT_EQ(all_text(idle), "idle");
    EXPECT_EQ(idle.style.text.color, rgb(theme.text_muted));
    EXPECT_EQ(idle.style.background, rgb(theme.surface_muted));

    const auto did = cell(R"({"key":"meta.owner","format":"did","labels":{"x":"y"}})",
                          entry_with_meta(R"({"owner":"did:pyx:z1abcdefghijklmnopqrstuvwxyz"})"));
    // The "did:pyx:" prefix is dropped and the rest cut to its first 8 and last 6 characters. The
    // labels do not contain this value and leave it alone.
    EXPECT_EQ(all_text(did), "z1abcdef…uvwxyz");
    EXPECT_EQ(did.style.text.family, std::string(theme.font_mono));
}

}  // namespace
