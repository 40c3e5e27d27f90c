// A long column in a scroll area laid out in part: its first layout measures the rows the view
// and a few screens past it need, later layouts the rest in slices, and every box ends as a
// layout of the whole column gives it; a jump far away measures the rows there alone, and what
// shows keeps its place as the rows around it are measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ui/layout/layout.hpp"
#include "ui/paint/paint.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/measuring_threads.hpp"
#include "ui/text/text.hpp"

namespace {

// Rows 12, 19 or 26 px tall by their number, so that no estimate of the mean is exact; counts
// what it measures.
class CountingMeasurer final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle&,
                     float max_width) override {
        ++calls;
        const std::string& t = runs.front().text;
        const float height = 12.f + 7.f * float(std::stoi(t.substr(4)) % 3);
        return {std::min(max_width, 6.f * float(t.size())), height};
    }
    std::size_t calls = 0;
};

constexpr ui::Size kViewport{400, 300};
constexpr int kRows = 10000;

// The list page's shape: a full-size column scrolling its one-line rows.
ui::Element long_list(const ui::ScrollHandleRef& handle, int rows = kRows) {
    auto list = ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll().track_scroll(
        handle);
    list.children.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i) list.child(ui::text("Row " + std::to_string(i)));
    return ui::div().size_full().flex_col().child(std::move(list));
}

// The same with a gap, padding and margins in a fraction of a pixel, whose sums round: each row
// after the first must be placed from the end of the one before as one layout of them all does.
ui::Element spaced_list(const ui::ScrollHandleRef& handle, int rows = kRows) {
    ui::Element root = long_list(handle, rows);
    ui::Element& list = root.children.front();
    list.gap(1.3f).p(4.7f);
    const auto px = [](float v) { return ui::Length::px(v); };
    for (ui::Element& row : list.children) row.margin({px(0.9f), px(2), px(0.4f), px(3)});
    return root;
}

ui::Element& rows_of(ui::Element& root) { return root.children.front(); }

// Lays out more slices until nothing is left, at most `limit` of them; answers how many it took.
int finish(ui::Element& root, CountingMeasurer& text, std::uint32_t slice, int limit = 1000) {
    int slices = 0;
    while (slices < limit && ui::layout_in_part(root, kViewport, text, slice)) ++slices;
    return slices;
}

void expect_same_boxes(const ui::Element& got, const ui::Element& want) {
    ASSERT_EQ(got.children.size(), want.children.size());
    for (std::size_t i = 0; i < got.children.size(); ++i) {
        const ui::LayoutBox &g = got.children[i].layout, &w = want.children[i].layout;
        ASSERT_EQ(g.x, w.x) << "row " << i;
        ASSERT_EQ(g.y, w.y) << "row " << i;
        ASSERT_EQ(g.size.width, w.size.width) << "row " << i;
        ASSERT_EQ(g.size.height, w.size.height) << "row " << i;
    }
    EXPECT_EQ(got.layout.content.height, want.layout.content.height);
}

TEST(LongColumn, FirstLayoutMeasuresTheFirstScreensAndSlicesEndAsOneLayoutOfAll) {
    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    ASSERT_GE(whole_text.calls, std::size_t(kRows));

    CountingMeasurer text;
    auto handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle);
    EXPECT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    ui::Element& rows = rows_of(root);
    EXPECT_TRUE(ui::partly_laid_out(rows));
    // Four screens of rows at least 12 px tall: 100 rows, and each measured a few times at most.
    EXPECT_LE(rows.layout.rows_laid_out, 4 * 300 / 12 + 1);
    EXPECT_GE(rows.layout.rows_laid_out, 4 * 300 / 26);
    EXPECT_LE(text.calls, std::size_t(4 * (4 * 300 / 12 + 1)));
    // What shows is laid out as the whole layout lays it out; the rest stands below it, the
    // scroll range covering every row.
    for (std::size_t i = 0; i < rows.layout.rows_laid_out; ++i)
        ASSERT_EQ(rows.children[i].layout.y, rows_of(whole).children[i].layout.y) << "row " << i;
    EXPECT_GT(rows.layout.content.height, 12.f * kRows);
    EXPECT_GT(rows.children.back().layout.y, rows.children[kRows - 2].layout.y);

    const int slices = finish(root, text, 1000);
    EXPECT_LE(slices, kRows / 1000);
    EXPECT_GE(slices, kRows / 1000 - 1);
    EXPECT_FALSE(ui::partly_laid_out(rows));
    expect_same_boxes(rows, rows_of(whole));
}

// A layout of it all (what readers of the whole page use) lays every row out, also after a part.
TEST(LongColumn, AWholeLayoutAfterAPartLaysOutEveryRow) {
    CountingMeasurer text, whole_text;
    auto handle = std::make_shared<ui::ScrollHandle>(), whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle), whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    ui::layout(root, kViewport, text);
    EXPECT_FALSE(ui::partly_laid_out(rows_of(root)));
    expect_same_boxes(rows_of(root), rows_of(whole));
}

// Notes the texts it is told a layout will measure, and those measured otherwise (by their runs and
// width: the layout may ask for one more than once).
class AheadMeasurer final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle& style,
                     float max_width) override {
        const auto it = told.find(&runs);
        if (it == told.end() ||
            std::ranges::none_of(it->second, [&](const auto& asked) {
                return asked.first == style && asked.second == max_width;
            }))
            not_told.emplace(&runs, max_width);
        return {std::min(max_width, 6.f * float(runs.front().text.size())), 14.f};
    }
    void measure_ahead(std::span<const ui::TextQuery> queries) override {
        for (const ui::TextQuery& q : queries) told[q.runs].emplace_back(*q.style, q.max_width);
        ahead += queries.size();
    }
    bool would_measure_ahead(std::span<const ui::TextQuery>) override { return true; }
    std::map<const std::vector<ui::TextRun>*, std::vector<std::pair<ui::TextStyle, float>>> told;
    std::set<std::pair<const std::vector<ui::TextRun>*, float>> not_told;
    std::size_t ahead = 0;
};

// A column of many rows tells the measurer every text its rows will be measured at but its
// first row's, whose measuring shows the widths; rows of another shape are measured as they come.
TEST(LongColumn, ItsRowsTextsAreMeasuredAheadAtTheWidthsTheLayoutAsks) {
    struct Case {
        const char* name;
        std::function<ui::Element(const ui::ScrollHandleRef&)> page;
        std::size_t rows_of_another_shape;
    };
    const Case cases[] = {
        {"plain rows", [](const ui::ScrollHandleRef& h) { return long_list(h); }, 0},
        {"spaced rows", [](const ui::ScrollHandleRef& h) { return spaced_list(h); }, 0},
        {"rows in a text style of their own, some in another",
         [](const ui::ScrollHandleRef& h) {
             ui::Element root = long_list(h);
             rows_of(root).text_size(13);
             for (std::size_t i = 0; i < kRows; i += 3) rows_of(root).children[i].font_weight(700);
             return root;
         },
         0},
        {"rows holding a label and a padded text, every tenth holding a third",
         [](const ui::ScrollHandleRef& h) {
             ui::Element root = long_list(h);
             for (std::size_t i = 0; i < kRows; ++i) {
                 ui::Element& row = rows_of(root).children[i];
                 auto label = ui::text("Row " + std::to_string(i));
                 auto shown = ui::div().p(3).child(ui::text("Row " + std::to_string(i) + " text"));
                 row = ui::div().flex_row().gap(4).child(std::move(label)).child(std::move(shown));
                 if (i % 10 == 9) row.child(ui::text("Row " + std::to_string(i) + " more"));
             }
             return root;
         },
         kRows / 10},
    };
    for (const Case& c : cases) {
        AheadMeasurer text;
        auto handle = std::make_shared<ui::ScrollHandle>();
        ui::Element root = c.page(handle);
        ui::layout(root, kViewport, text);
        EXPECT_GE(text.ahead, kRows - 1 - c.rows_of_another_shape) << c.name;
        // The first row, and each text of the rows of another shape (measured at a width or
        // two each).
        EXPECT_GE(text.not_told.size(), 1u) << c.name;
        EXPECT_LE(text.not_told.size(), 1 + 3 * 2 * c.rows_of_another_shape) << c.name;
        if (c.rows_of_another_shape == 0) EXPECT_EQ(text.not_told.size(), 1u) << c.name;

        // Laid out in part, each slice tells the rows it adds.
        AheadMeasurer sliced;
        auto sliced_handle = std::make_shared<ui::ScrollHandle>();
        ui::Element part = c.page(sliced_handle);
        std::vector<const ui::Element*> partly;
        ASSERT_TRUE(ui::layout_in_part(part, kViewport, sliced, 0, {}, &partly)) << c.name;
        const std::size_t first = sliced.not_told.size();
        int slices = 0;
        while (ui::layout_more_rows(sliced, 400, partly).value_or(false)) ++slices;
        EXPECT_FALSE(ui::partly_laid_out(rows_of(part))) << c.name;
        // A first row each slice, and the last slice's rows where too few are left to share.
        if (c.rows_of_another_shape == 0)
            EXPECT_LE(sliced.not_told.size(), first + std::size_t(slices) + 1 + 255) << c.name;
        EXPECT_GE(sliced.ahead, text.ahead - 400) << c.name;
    }
}

// With the Qt measurer, a long column's rows are measured on the measuring threads and laid out
// as one thread lays them out: every box the same, nothing measured here but the first row, and a
// rebuild with the same rows makes no batch.
TEST(LongColumn, RowsMeasuredOnTheMeasuringThreadsLayOutAsRowsMeasuredHere) {
    auto page = [] {
        auto handle = std::make_shared<ui::ScrollHandle>();
        ui::Element root = long_list(handle, 3000);
        for (std::size_t i = 0; i < 3000; i += 7)
            rows_of(root).children[i].runs.front().text += " 页面的文字 😀 and a longer tail of words";
        return root;
    };
    ui::MeasuringThreads none(0), threads(3);
    ui::QtTextMeasurer here(nullptr, &none), ahead(nullptr, &threads);
    ui::Element want = page(), got = page();
    ui::layout(want, kViewport, here);
    ui::layout(got, kViewport, ahead);
    expect_same_boxes(rows_of(got), rows_of(want));
    EXPECT_EQ(here.measured_ahead(), 0u);
    EXPECT_EQ(ahead.measured_ahead(), 2999u);
    EXPECT_EQ(ahead.worked_out(), 1u);

    ui::Element again = page();
    ui::layout(again, kViewport, ahead);
    expect_same_boxes(rows_of(again), rows_of(want));
    EXPECT_EQ(ahead.measured_ahead(), 2999u);
    EXPECT_EQ(ahead.worked_out(), 1u);
}

// A short column, or one whose rows could move each other (one grows), is laid out whole.
TEST(LongColumn, OnlyColumnsWhoseRowsStandAloneAreLaidOutInPart) {
    struct Case {
        const char* name;
        int rows;
        bool grow;
        bool in_part;
    };
    const Case cases[] = {
        {"long, rows of their own height", kRows, false, true},
        {"too short to split", 1000, false, false},
        {"a row that grows", kRows, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingMeasurer text;
        auto handle = std::make_shared<ui::ScrollHandle>();
        ui::Element root = long_list(handle, c.rows);
        if (c.grow) rows_of(root).children[c.rows / 2].style.grow = 1;
        EXPECT_EQ(ui::layout_in_part(root, kViewport, text, 0), c.in_part);
        EXPECT_EQ(ui::partly_laid_out(rows_of(root)), c.in_part);
        EXPECT_EQ(text.calls >= std::size_t(c.rows), !c.in_part);
    }
}

// Where each row from `first` on stands on screen: its top less the offset.
std::vector<float> screen_tops(const ui::Element& rows, float offset, std::size_t first,
                               std::size_t count) {
    std::vector<float> tops;
    for (std::size_t i = first; i < first + count && i < rows.children.size(); ++i)
        tops.push_back(rows.children[i].layout.y - offset);
    return tops;
}

std::size_t first_shown(const ui::Element& rows, float offset) {
    std::size_t first = 0;
    while (rows.children[first].layout.y + rows.children[first].layout.size.height <= offset)
        ++first;
    return first;
}

// At most this many rows measure the view and the screens around it, at least 12 px tall, each
// measured a few times.
constexpr std::size_t kScreensMeasured = 4 * (6 * 300 / 12 + 2);

// A jump to the end: the rows there are laid out, none above them, and the view shows the last
// rows at its bottom. Slices then measure the rest, above, keeping what shows in its place on
// screen, and end as one layout of it all, the view still at the end.
TEST(LongColumn, AJumpToTheEndLaysOutTheRowsThereAndKeepsThemInPlace) {
    CountingMeasurer text, whole_text;
    auto handle = std::make_shared<ui::ScrollHandle>(), whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle), whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    ui::Element& rows = rows_of(root);
    handle->scroll_to_end();
    const std::size_t before = text.calls;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    EXPECT_LE(text.calls - before, kScreensMeasured);
    ASSERT_EQ(rows.layout.rows_laid_out, std::size_t(kRows));
    ASSERT_GT(rows.layout.rows_from, std::size_t(kRows) / 2);
    // The last row ends at the view's bottom, the view at the end.
    const float offset = handle->offset().y;
    EXPECT_EQ(offset, handle->max_offset().height);
    const ui::LayoutBox& last = rows.children.back().layout;
    EXPECT_FLOAT_EQ(last.y + last.size.height - offset, kViewport.height);
    const std::size_t first = first_shown(rows, offset);
    ASSERT_GE(first, rows.layout.rows_from);
    const std::vector<float> shown = screen_tops(rows, offset, first, kRows);

    int slices = 0;
    while (slices < 100 && ui::layout_in_part(root, kViewport, text, 1000)) {
        ++slices;
        const std::vector<float> now = screen_tops(rows, handle->offset().y, first, kRows);
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_NEAR(now[i], shown[i], 0.05f) << "row " << first + i << " after slice " << slices;
    }
    EXPECT_FALSE(ui::partly_laid_out(rows));
    EXPECT_LE(slices, kRows / 1000 + 1);
    expect_same_boxes(rows, rows_of(whole));
    EXPECT_EQ(handle->offset().y, handle->max_offset().height);
}

// A jump into the middle, between two estimated rows: the row there stays where it was drawn as
// the rows around it are measured, slices fill both ways from it, and the rows end as one layout
// of them all puts them.
TEST(LongColumn, AJumpIntoTheMiddleFillsBothWaysAroundTheRowOnScreen) {
    CountingMeasurer text, whole_text;
    auto handle = std::make_shared<ui::ScrollHandle>(), whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle), whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    ui::Element& rows = rows_of(root);
    const std::size_t target = 5000;
    ASSERT_GE(target, rows.layout.rows_laid_out);
    const float at = rows.children[target].layout.y + 3;
    handle->set_offset({0, at});
    ASSERT_EQ(handle->offset().y, at);
    const float on_screen = rows.children[target].layout.y - at;
    const std::size_t before = text.calls;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    EXPECT_LE(text.calls - before, kScreensMeasured);
    ASSERT_LE(rows.layout.rows_from, target);
    ASSERT_GT(rows.layout.rows_from, target - 100);
    ASSERT_GT(rows.layout.rows_laid_out, target + 300 / 12);
    EXPECT_FLOAT_EQ(rows.children[target].layout.y - handle->offset().y, on_screen);
    // The rows in view follow one another as measured.
    for (std::size_t i = target; i < target + 30; ++i)
        ASSERT_EQ(rows.children[i + 1].layout.y - rows.children[i].layout.y,
                  rows_of(whole).children[i + 1].layout.y - rows_of(whole).children[i].layout.y)
            << "row " << i;

    const std::size_t from = rows.layout.rows_from, to = rows.layout.rows_laid_out;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 1000));
    EXPECT_EQ(rows.layout.rows_from, from - 500);
    EXPECT_EQ(rows.layout.rows_laid_out, to + 500);
    finish(root, text, 1000);
    EXPECT_FALSE(ui::partly_laid_out(rows));
    EXPECT_NEAR(rows.children[target].layout.y - handle->offset().y, on_screen, 0.05f);
    expect_same_boxes(rows, rows_of(whole));
}

// A jump back from the end to the top: the rows laid out at the end are let go, those at the top
// laid out alone, and the top shows the first rows as one layout of them all does.
TEST(LongColumn, AJumpBackToTheTopLaysOutTheTopAlone) {
    CountingMeasurer text, whole_text;
    auto handle = std::make_shared<ui::ScrollHandle>(), whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle), whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    handle->scroll_to_end();
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 1000));
    ui::Element& rows = rows_of(root);
    ASSERT_GT(rows.layout.rows_from, 0u);
    handle->set_offset({0, 0});
    const std::size_t before = text.calls;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0));
    EXPECT_LE(text.calls - before, kScreensMeasured);
    EXPECT_EQ(rows.layout.rows_from, 0u);
    EXPECT_LT(rows.layout.rows_laid_out, 200u);
    EXPECT_EQ(handle->offset().y, 0);
    for (std::size_t i = 0; i < rows.layout.rows_laid_out; ++i)
        ASSERT_EQ(rows.children[i].layout.y, rows_of(whole).children[i].layout.y) << "row " << i;
}

// Rows [first, end) as one layout of them all places them, and their bounds where their column
// now stands.
void expect_rows_as_whole(const ui::Element& got, const ui::Element& want, std::size_t first,
                          std::size_t end) {
    const float cx = got.layout.bounds.x - got.layout.scroll.x,
                cy = got.layout.bounds.y - got.layout.scroll.y;
    for (std::size_t i = first; i < end; ++i) {
        const ui::LayoutBox &g = got.children[i].layout, &w = want.children[i].layout;
        ASSERT_EQ(g.x, w.x) << "row " << i;
        ASSERT_EQ(g.y, w.y) << "row " << i;
        ASSERT_EQ(g.size.width, w.size.width) << "row " << i;
        ASSERT_EQ(g.size.height, w.size.height) << "row " << i;
        ASSERT_EQ(g.bounds.y, cy + g.y) << "row " << i;
        ASSERT_EQ(g.bounds.x, cx + g.x) << "row " << i;
    }
}

// Slices laid out alone (layout_more_rows), from the top of a list with gaps, padding and
// margins: after each one the rows laid out are where one layout of them all puts them, each
// slice measures only the rows it adds, and the last ends as that layout, the scroll range too.
TEST(LongColumn, SlicesOnTheirOwnMeasureOnlyTheRowsTheyAdd) {
    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = spaced_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);

    CountingMeasurer text;
    auto handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = spaced_list(handle);
    std::vector<const ui::Element*> partly;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0, {}, &partly));
    ui::Element& rows = rows_of(root);
    ASSERT_EQ(partly, std::vector<const ui::Element*>{&rows});
    // What measuring a row costs, as the first layout found.
    const std::size_t first_rows = rows.layout.rows_laid_out;
    const double per_row = double(text.calls) / double(first_rows);
    // A scroll within the rows laid out moves them without a layout; the slices keep them true.
    handle->set_offset({0, 150});
    ui::update_bounds(root);

    constexpr std::uint32_t kSlice = 700;
    int slices = 0;
    std::optional<bool> left = true;
    while (left.value_or(false) && slices < 100) {
        const std::size_t before = text.calls, to = rows.layout.rows_laid_out;
        left = ui::layout_more_rows(text, kSlice, partly);
        ASSERT_TRUE(left.has_value()) << "slice " << slices;
        ++slices;
        EXPECT_EQ(rows.layout.rows_from, 0u);
        const std::size_t added = rows.layout.rows_laid_out - to;
        EXPECT_EQ(added, std::min<std::size_t>(kSlice, kRows - to));
        EXPECT_LE(double(text.calls - before), per_row * double(added) + 2) << "slice " << slices;
        expect_rows_as_whole(rows, rows_of(whole), 0, rows.layout.rows_laid_out);
        EXPECT_EQ(partly.empty(), !*left);
        // The scroll handle finds each row where it stands, laid out or estimated.
        const auto& marks = handle->item_marks();
        ASSERT_EQ(marks.size(), std::size_t(kRows));
        for (std::size_t i : {std::size_t(0), to, std::size_t(rows.layout.rows_laid_out) - 1,
                              std::size_t(rows.layout.rows_laid_out) % kRows, std::size_t(kRows) - 1}) {
            const ui::LayoutBox& row = rows.children[i].layout;
            EXPECT_EQ(marks[i].top, row.y - rows.layout.content_inset.top) << "row " << i;
            EXPECT_EQ(marks[i].bottom, row.y - rows.layout.content_inset.top + row.size.height)
                << "row " << i;
        }
        if (slices == 1) {
            // The rows left are placed where they now stand as they are read.
            ui::settle_tree(root);
            const ui::LayoutBox& last = rows.children.back().layout;
            EXPECT_EQ(last.bounds.y, rows.layout.bounds.y - rows.layout.scroll.y + last.y);
            EXPECT_EQ(last.bounds.height, last.size.height);
        }
    }
    EXPECT_EQ(slices, int((kRows - first_rows + kSlice - 1) / kSlice));
    EXPECT_FALSE(ui::partly_laid_out(rows));
    EXPECT_TRUE(partly.empty());
    expect_same_boxes(rows, rows_of(whole));
    EXPECT_EQ(handle->max_offset().height, whole_handle->max_offset().height);
    // What paints and hit-tests finds the rows in view among them.
    const ui::ChildRange shown =
        ui::children_meeting(rows, rows.layout.bounds.y, rows.layout.bounds.y + 1);
    const std::size_t at = first_shown(rows, 150);
    EXPECT_LE(shown.begin, at);
    EXPECT_GT(shown.end, at);
}

// Slices alone after a jump into the middle and one to the end: the row in view keeps its place
// on screen as those around it are measured, the rows laid out follow one another as measured,
// and the rows end as one layout of them all puts them, the view still at the end.
TEST(LongColumn, SlicesOnTheirOwnFillBothWaysAroundTheRowInView) {
    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = spaced_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    const ui::Element& want = rows_of(whole);

    struct Case {
        const char* name;
        bool to_end;
    };
    for (const Case c : {Case{"middle", false}, Case{"end", true}}) {
        SCOPED_TRACE(c.name);
        CountingMeasurer text;
        auto handle = std::make_shared<ui::ScrollHandle>();
        ui::Element root = spaced_list(handle);
        std::vector<const ui::Element*> partly;
        ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0, {}, &partly));
        ui::Element& rows = rows_of(root);
        if (c.to_end)
            handle->scroll_to_end();
        else
            handle->set_offset({0, rows.children[5000].layout.y + 3});
        ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0, {}, &partly));
        ASSERT_GT(rows.layout.rows_from, 0u);
        const float offset = handle->offset().y;
        const std::size_t first = first_shown(rows, offset);
        const std::vector<float> shown = screen_tops(rows, offset, first, 20);

        int slices = 0;
        std::optional<bool> left = true;
        while (left.value_or(false) && slices < 100) {
            const std::size_t from = rows.layout.rows_from, to = rows.layout.rows_laid_out;
            left = ui::layout_more_rows(text, 1000, partly);
            ASSERT_TRUE(left.has_value()) << "slice " << slices;
            ++slices;
            EXPECT_EQ(from - rows.layout.rows_from + rows.layout.rows_laid_out - to,
                      std::min<std::size_t>(1000, from + kRows - to));
            // Within a fraction of a pixel: a float's step is 1/64 px this far down, and the rows
            // in view add up their rounding as they are placed again from the top.
            const std::vector<float> now = screen_tops(rows, handle->offset().y, first, 20);
            for (std::size_t i = 0; i < shown.size(); ++i)
                ASSERT_NEAR(now[i], shown[i], 0.25f) << "row " << first + i << " slice " << slices;
            for (std::size_t i = rows.layout.rows_from + 1; i < rows.layout.rows_laid_out; ++i)
                ASSERT_NEAR(rows.children[i].layout.y - rows.children[i - 1].layout.y,
                            want.children[i].layout.y - want.children[i - 1].layout.y, 0.05f)
                    << "row " << i << " slice " << slices;
        }
        EXPECT_FALSE(ui::partly_laid_out(rows));
        expect_same_boxes(rows, want);
        if (c.to_end) EXPECT_EQ(handle->offset().y, handle->max_offset().height);
    }
}

// A view that left the rows laid out needs them first: the slice is not laid out alone, and
// nothing changes until a layout of the tree lays out the rows there.
TEST(LongColumn, ASliceAloneWaitsForTheViewToBeAmongTheRows) {
    CountingMeasurer text;
    auto handle = std::make_shared<ui::ScrollHandle>();
    ui::Element root = long_list(handle);
    std::vector<const ui::Element*> partly;
    ASSERT_TRUE(ui::layout_in_part(root, kViewport, text, 0, {}, &partly));
    ui::Element& rows = rows_of(root);
    const std::size_t to = rows.layout.rows_laid_out;
    handle->set_offset({0, rows.children[to + 10].layout.y});
    const std::size_t before = text.calls;
    EXPECT_FALSE(ui::layout_more_rows(text, 500, partly).has_value());
    EXPECT_EQ(text.calls, before);
    EXPECT_EQ(rows.layout.rows_laid_out, to);
    // A rebuilt tree that the list does not name yet goes the same way.
    ui::Element other = long_list(handle);
    std::vector<const ui::Element*> none;
    EXPECT_FALSE(ui::layout_more_rows(text, 500, none).has_value());
}

}  // namespace

namespace {

// Through a surface, as a window drives it: the first layout lays out the first screens, each
// frame after it a slice, until every box is a whole layout's.
TEST(LongColumnSurface, FramesLayOutTheRestInSlices) {
    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);

    CountingMeasurer text;
    ui::Surface s(&text);
    int frames_asked = 0;
    s.on_frame_due = [&](ui::ScrollClock::duration) { ++frames_asked; };
    s.set_viewport(kViewport);
    s.set_root(long_list(s.scroll_handle("rows")));
    EXPECT_FALSE(s.layout_complete());
    EXPECT_GT(frames_asked, 0);
    EXPECT_LE(text.calls, std::size_t(4 * (4 * 300 / 12 + 1)));
    int frames = 0;
    while (!s.layout_complete() && frames < 100) {
        const auto next = s.advance_animations();
        ++frames;
        if (!s.layout_complete()) ASSERT_TRUE(next.has_value()) << "no frame asked for the rest";
    }
    EXPECT_EQ(frames, int((kRows + ui::Surface::kRowsPerSlice - 1) / ui::Surface::kRowsPerSlice));
    expect_same_boxes(rows_of(s.root()), rows_of(whole));
}

// A frame's slice costs what it adds: late in the slicing, with most rows laid out, a frame
// measures the rows it adds and no other, and those are few enough for one frame.
TEST(LongColumnSurface, ALateSliceMeasuresOnlyTheRowsItAdds) {
    CountingMeasurer text;
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    s.set_root(long_list(s.scroll_handle("rows")));
    const ui::Element& rows = rows_of(s.root());
    const double per_row = double(text.calls) / double(rows.layout.rows_laid_out);
    while (!s.layout_complete() && rows.layout.rows_laid_out < kRows - ui::Surface::kRowsPerSlice)
        s.advance_animations();
    ASSERT_FALSE(s.layout_complete());
    const std::size_t before = text.calls, to = rows.layout.rows_laid_out;
    s.advance_animations();
    const std::size_t added = rows.layout.rows_laid_out - to;
    EXPECT_EQ(added, std::min<std::size_t>(ui::Surface::kRowsPerSlice, kRows - to));
    EXPECT_LE(double(text.calls - before), per_row * double(added) + 2);
}

// A scroll past the rows laid out lays out the rows it shows before anything is drawn: the rows
// in view are where a whole layout puts them.
TEST(LongColumnSurface, AScrollPastTheRowsLaidOutLaysOutWhatItShows) {
    CountingMeasurer text, whole_text;
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    s.set_root(long_list(s.scroll_handle("rows")));
    ASSERT_FALSE(s.layout_complete());
    ui::Element& rows = rows_of(s.root());
    const std::size_t laid_out = rows.layout.rows_laid_out;
    // A touchpad's pixels move at once: well past the laid-out rows.
    s.wheel({200, 150}, 0, 20.f * float(laid_out), false);
    const float offset = s.scroll_handle("rows")->offset().y;
    ASSERT_GT(offset, 0);
    ASSERT_GT(rows.layout.rows_laid_out, laid_out);
    const ui::Element& last = rows.children[rows.layout.rows_laid_out - 1];
    EXPECT_GE(last.layout.bounds.y + last.layout.bounds.height,
              rows.layout.bounds.y + rows.layout.bounds.height);

    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    whole_handle->set_offset({0, offset});
    ui::layout(whole, kViewport, whole_text);
    for (std::size_t i = 0; i < rows.layout.rows_laid_out; ++i)
        ASSERT_EQ(rows.children[i].layout.bounds.y, rows_of(whole).children[i].layout.bounds.y)
            << "row " << i;
}

// A new tree of the list with the view far down starts where the view is: its first layout
// measures the rows there, not every row above them, and shows them where the last tree did. A
// scroll up past the rows laid out then lays out the rows it shows before they are drawn.
TEST(LongColumnSurface, ARebuildStartsWhereTheViewIs) {
    CountingMeasurer text, whole_text;
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    s.set_root(long_list(s.scroll_handle("rows")));
    s.complete_layout();
    const ui::ScrollHandleRef handle = s.scroll_handle("rows");
    handle->set_offset({0, 0.6f * handle->max_offset().height});
    const float offset = handle->offset().y;
    const std::size_t before = text.calls;
    s.set_root(long_list(handle));
    EXPECT_LE(text.calls - before, kScreensMeasured);
    EXPECT_FALSE(s.layout_complete());
    EXPECT_EQ(handle->offset().y, offset);
    ui::Element& rows = rows_of(s.root());
    ASSERT_GT(rows.layout.rows_from, 0u);

    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    const std::size_t first = first_shown(rows, offset);
    ASSERT_GE(first, rows.layout.rows_from);
    for (std::size_t i = first; i < first + 30; ++i)
        ASSERT_NEAR(rows.children[i].layout.y, rows_of(whole).children[i].layout.y, 0.05f)
            << "row " << i;

    const std::size_t from = rows.layout.rows_from;
    s.wheel({200, 150}, 0, -3000.f, false);
    const float up = handle->offset().y;
    ASSERT_LT(up, offset);
    ASSERT_LT(rows.layout.rows_from, from);
    const ui::Element& top = rows.children[rows.layout.rows_from];
    EXPECT_LE(top.layout.y, up);
}

// End on the long column glides to its end: the rows measured on the way change where the end
// is, and the view still ends at the last row, each frame measuring the screens it shows.
TEST(LongColumnSurface, TheEndKeyShowsTheLastRows) {
    using namespace std::chrono_literals;
    CountingMeasurer text;
    ui::Surface s(&text);
    ui::ScrollClock::time_point now{};
    s.scrolling().clock = [&] { return now; };
    s.set_viewport(kViewport);
    s.set_root(long_list(s.scroll_handle("rows")));
    s.mouse_move({200, 150});
    const std::size_t before = text.calls;
    ui::dispatch_key(s, "end");
    int frames = 0;
    for (; frames < 40; ++frames) {
        now += 16ms;
        s.advance_animations();
        if (s.scroll_handle("rows")->offset().y == s.scroll_handle("rows")->max_offset().height)
            break;
    }
    ASSERT_LT(frames, 40);
    // Each frame the screens it shows, and a slice where it stayed among the rows laid out.
    EXPECT_LE(text.calls - before,
              std::size_t(frames + 1) * kScreensMeasured + ui::Surface::kRowsPerSlice);
    const ui::ScrollHandleRef handle = s.scroll_handle("rows");
    const ui::Element& rows = rows_of(s.root());
    ASSERT_EQ(rows.layout.rows_laid_out, std::size_t(kRows));
    const ui::LayoutBox& last = rows.children.back().layout;
    EXPECT_FLOAT_EQ(last.y + last.size.height - handle->offset().y, kViewport.height);
    // The last rows are drawn where they stand: laid out, in view.
    const ui::Rect area = rows.layout.bounds;
    ui::update_bounds(s.root());
    EXPECT_FLOAT_EQ(rows.children.back().layout.bounds.y + last.size.height, area.y + area.height);
}

// Tab to a control far down the column: focus lays out the whole column first, so the control is
// brought into view where it really is.
TEST(LongColumnSurface, FocusFarDownBringsTheControlIntoViewWhereItIs) {
    CountingMeasurer text;
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    ui::Element root = long_list(s.scroll_handle("rows"));
    rows_of(root).children[8000].with_id("far").on_click([](const ui::MouseEvent&, ui::EventContext&) {});
    s.set_root(std::move(root));
    ASSERT_FALSE(s.layout_complete());
    ASSERT_TRUE(s.focus_next(true));
    EXPECT_TRUE(s.layout_complete());
    const ui::Element& rows = rows_of(s.root());
    const ui::Rect far = rows.children[8000].layout.bounds, area = rows.layout.bounds;
    EXPECT_GE(far.y, area.y);
    EXPECT_LE(far.y + far.height, area.y + area.height);
    // Where a whole layout at that offset draws it.
    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    whole_handle->set_offset(s.scroll_handle("rows")->offset());
    ui::update_bounds(whole);
    EXPECT_EQ(far.y, rows_of(whole).children[8000].layout.bounds.y);
    EXPECT_EQ(far.height, rows_of(whole).children[8000].layout.bounds.height);
}

// The list with its rows left to build as they are needed: empty boxes, each built as "Row i"
// by the column's PendingRows, which counts what it builds.
ui::Element pending_list(const ui::ScrollHandleRef& handle, std::shared_ptr<std::size_t> built,
                         int rows = kRows) {
    auto list = ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll().track_scroll(
        handle);
    list.children.resize(std::size_t(rows));
    list.rare_mut().pending_rows.emplace(std::size_t(rows), [built](std::size_t i) {
        ++*built;
        return ui::text("Row " + std::to_string(i));
    });
    return ui::div().size_full().flex_col().child(std::move(list));
}

bool built_as(const ui::Element& row, std::size_t i) {
    return row.has_text() && row.text() == "Row " + std::to_string(i);
}

// The rows a layout measures are built and no others, as the view moves and the slices go on;
// once all are laid out, every row is the one a build of all of them makes, where it stands.
TEST(LongColumnBuiltAsNeeded, TheRowsLaidOutAreBuiltAndNoOthers) {
    CountingMeasurer text, whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);

    auto built = std::make_shared<std::size_t>(0);
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    s.set_root(pending_list(s.scroll_handle("rows"), built));
    const ui::Element& rows = rows_of(s.root());
    auto expect_built_where_laid_out = [&](const char* when) {
        std::size_t built_rows = 0;
        for (std::size_t i = 0; i < rows.children.size(); ++i) {
            const bool laid_out = i >= rows.layout.rows_from &&
                                  (rows.layout.rows_laid_out == 0 || i < rows.layout.rows_laid_out);
            if (laid_out) ASSERT_TRUE(built_as(rows.children[i], i)) << when << ": row " << i;
            built_rows += rows.children[i].has_text();
        }
        EXPECT_EQ(built_rows, *built) << when;
    };
    ASSERT_FALSE(s.layout_complete());
    EXPECT_EQ(*built, rows.layout.rows_laid_out) << "the first layout builds what it lays out";
    EXPECT_LE(*built, std::size_t(4 * 300 / 12 + 1));
    expect_built_where_laid_out("first layout");

    s.advance_animations();
    expect_built_where_laid_out("a slice");
    EXPECT_LE(*built, std::size_t(4 * 300 / 12 + 1) + ui::Surface::kRowsPerSlice);

    // A touchpad's pixels far down: the rows there are built, not those between.
    s.wheel({200, 150}, 0, 12.f * 6000, false);
    ASSERT_GT(rows.layout.rows_from, 3000u);
    expect_built_where_laid_out("far down");
    EXPECT_LT(*built, std::size_t(kRows / 2));

    for (int frames = 0; !s.layout_complete() && frames < 100; ++frames) s.advance_animations();
    ASSERT_TRUE(s.layout_complete());
    EXPECT_EQ(*built, std::size_t(kRows)) << "each row is built once";
    expect_built_where_laid_out("all laid out");
    expect_same_boxes(rows, rows_of(whole));
}

// Whoever reads the whole tree builds what is left: a whole layout lays every row out built, and
// complete_build builds them where they stand, without laying them out.
TEST(LongColumnBuiltAsNeeded, ReadersOfTheWholeTreeBuildTheRest) {
    CountingMeasurer text;
    auto built = std::make_shared<std::size_t>(0);
    ui::Surface s(&text);
    s.set_viewport(kViewport);
    s.set_root(pending_list(s.scroll_handle("rows"), built));
    const ui::Element& rows = rows_of(s.root());
    ASSERT_LT(*built, std::size_t(kRows));
    const ui::LayoutBox far = rows.children[7000].layout;
    const std::size_t measured = text.calls;
    s.complete_build();
    EXPECT_EQ(*built, std::size_t(kRows));
    EXPECT_EQ(text.calls, measured) << "building measures nothing";
    ASSERT_TRUE(built_as(rows.children[7000], 7000));
    EXPECT_EQ(rows.children[7000].layout.y, far.y) << "a row built stands where it stood";
    EXPECT_FALSE(s.layout_complete());

    CountingMeasurer whole_text;
    auto whole_handle = std::make_shared<ui::ScrollHandle>();
    ui::Element whole = long_list(whole_handle);
    ui::layout(whole, kViewport, whole_text);
    auto laid_built = std::make_shared<std::size_t>(0);
    ui::Element laid = pending_list(std::make_shared<ui::ScrollHandle>(), laid_built);
    ui::layout(laid, kViewport, text);
    EXPECT_EQ(*laid_built, std::size_t(kRows));
    expect_same_boxes(rows_of(laid), rows_of(whole));
}

// End on a column of rows left to build: the last rows are built and drawn at the end of the
// view, and the rows between stay unbuilt until the slices reach them.
TEST(LongColumnBuiltAsNeeded, TheEndKeyBuildsTheLastRows) {
    using namespace std::chrono_literals;
    CountingMeasurer text;
    auto built = std::make_shared<std::size_t>(0);
    ui::Surface s(&text);
    ui::ScrollClock::time_point now{};
    s.scrolling().clock = [&] { return now; };
    s.set_viewport(kViewport);
    s.set_root(pending_list(s.scroll_handle("rows"), built));
    s.mouse_move({200, 150});
    ui::dispatch_key(s, "end");
    const ui::ScrollHandleRef handle = s.scroll_handle("rows");
    int frames = 0;
    for (; frames < 40 && handle->offset().y != handle->max_offset().height; ++frames) {
        now += 16ms;
        s.advance_animations();
    }
    ASSERT_LT(frames, 40);
    ui::Element& rows = rows_of(s.root());
    ASSERT_TRUE(built_as(rows.children.back(), kRows - 1));
    ui::update_bounds(s.root());
    EXPECT_FLOAT_EQ(rows.children.back().layout.bounds.bottom(), rows.layout.bounds.bottom());
    EXPECT_LE(*built, std::size_t(frames + 1) * kScreensMeasured + ui::Surface::kRowsPerSlice);
}

}  // namespace
