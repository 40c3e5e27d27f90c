/*
 * Checks where flex, grid, image and scroll layout put their boxes, against pixel values worked
 * out by hand. A measurer with fixed glyph sizes replaces real fonts, so the expected numbers
 * depend on no installed typeface. A test builds a tree with ids on the elements of interest, lays
 * it out, and looks the bounds up again by id. The trees are moved into the layout helper, which
 * hands back the laid-out root to search. The scroll tests call the layout themselves, because
 * they keep one tree and one shared handle over several steps.
 */
#include <gtest/gtest.h>

#include "ui/image.hpp"
#include "ui/layout/layout.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"

namespace {

using ui::Length;

// Fixed-size glyphs make expectations exact: each character is 10 px wide, a line 20 px high,
// and lines break at spaces.
class MonoMeasurer : public ui::TextMeasurer {
public:
    // Joins the runs into one string, cuts it into words at spaces, then fills lines greedily. "aa
    // bb cc" in 50 px gives "aa bb" (20 + 10 + 20 = 50) and "cc", so {50, 40}.
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle& style, float max_width) override {
        std::string t;
        for (const auto& r : runs) t += r.text;
        std::vector<float> words;
        std::size_t start = 0;
        while (start <= t.size()) {
            std::size_t sp = t.find(' ', start);
            if (sp == std::string::npos) sp = t.size();
            words.push_back(float(sp - start) * 10);
            start = sp + 1;
        }
        // A negative `line` means no word has been placed yet, which differs from a line holding
        // an empty word of width 0. It keeps the first word from being charged for a space before
        // it.
        float widest = 0, line = -1;
        int lines = 1;
        for (float w : words) {
            float next = line < 0 ? w : line + 10 + w;
            // A line breaks only once it holds a word, so a word wider than `max_width` stays
            // whole and overflows. That is what lets a measurement at a tiny width report the
            // longest word.
            if (line >= 0 && next > max_width && !style.nowrap) {
                widest = std::max(widest, line);
                line = w;
                ++lines;
            } else {
                line = next;
            }
        }
        widest = std::max(widest, line);
        // Clamping cuts the height only: `widest` still counts the lines that were dropped.
        if (style.line_clamp > 0) lines = std::min(lines, style.line_clamp);
        return {widest, 20.f * float(lines)};
    }
};

std::string numbered(std::string prefix, int i) {
    prefix += std::to_string(i);
    return prefix;
}

// A missing id fails the test without stopping it. The empty rectangle returned then makes the
// later comparisons fail too, instead of reading an absent value.
ui::Rect box(const ui::Element& root, std::string_view id) {
    auto f = ui::find(root, id);
    EXPECT_TRUE(f.has_value()) << id;
    return f ? f->bounds : ui::Rect{};
}

// The element's laid-out bounds are the expected ones, to a hundredth of a pixel.
void expect_bounds(const ui::Element& root, const char* id, ui::Rect e, std::string_view label) {
    ui::Rect r = box(root, id);
    EXPECT_NEAR(r.x, e.x, 0.01) << label << " " << id;
    EXPECT_NEAR(r.y, e.y, 0.01) << label << " " << id;
    EXPECT_NEAR(r.width, e.width, 0.01) << label << " " << id;
    EXPECT_NEAR(r.height, e.height, 0.01) << label << " " << id;
}

// Takes the tree by value and returns it with its layout filled in, so callers can build it in
// place. The tests often wrap the box they study in a root with `items_start`, which leaves that
// box its own height instead of stretching it to the viewport's 300 px.
ui::Element laid(ui::Element root, ui::Size viewport = {400, 300}) {
    MonoMeasurer m;
    ui::layout(root, viewport, m);
    return root;
}

TEST(FlexLayout, RowDistributesGrowShrinkAndGap) {
    struct Case {
        const char* name;
        ui::Element row;
        std::vector<ui::Rect> expected;  // children a, b, c
    };
    // Gives the three children the ids the loop below looks up, in the order of `expected`.
    auto three = [](ui::Element row, ui::Element a, ui::Element b, ui::Element c) {
        return std::move(row).child(std::move(a).with_id("a")).child(std::move(b).with_id("b")).child(std::move(c).with_id("c"));
    };
    std::vector<Case> cases;
    // The bases take 150 of 300 px. The other 150 are shared 1 to 2, adding 50 to the first and
    // 100 to the second.
    cases.push_back({"grow by factor", three(ui::div().w(300).h(50), ui::div().w(50).grow(1), ui::div().w(50).grow(2), ui::div().w(50)),
                     {{0, 0, 100, 50}, {100, 0, 150, 50}, {250, 0, 50, 50}}});
    // Three boxes and two gaps take 170 px, so the 130 left over all lie before the first box.
    cases.push_back({"gap and justify end", three(ui::div().w(300).h(50).gap(10).justify(ui::Justify::End), ui::div().w(50), ui::div().w(50), ui::div().w(50)),
                     {{130, 0, 50, 50}, {190, 0, 50, 50}, {250, 0, 50, 50}}});
    // The bases exceed the row by 200 px, and the third may not shrink. The others give way in
    // proportion to their bases, 200 to 100: the first loses 133.33 and the second 66.67.
    cases.push_back({"shrink weighted by basis", three(ui::div().w(200).h(50), ui::div().w(200), ui::div().w(100), ui::div().w(100).shrink(0)),
                     {{0, 0, 66.6667f, 50}, {66.6667f, 0, 33.3333f, 50}, {100, 0, 100, 50}}});
    // An even share would be 100 px each. The first stops at 40, and the 260 left are shared again
    // between the other two, 130 each.
    cases.push_back({"max clamps and frees space", three(ui::div().w(300).h(50), ui::div().grow(1).max_w(40), ui::div().grow(1), ui::div().grow(1)),
                     {{0, 0, 40, 50}, {40, 0, 130, 50}, {170, 0, 130, 50}}});
    // The 150 px left over make two spaces of 75 px, with none at the ends.
    cases.push_back({"space between", three(ui::div().w(300).h(50).justify_between(), ui::div().w(50), ui::div().w(50), ui::div().w(50)),
                     {{0, 0, 50, 50}, {125, 0, 50, 50}, {250, 0, 50, 50}}});
    // The 120 px left over make four equal spaces of 30 px, counting both ends.
    cases.push_back({"space evenly", three(ui::div().w(300).h(50).justify(ui::Justify::SpaceEvenly), ui::div().w(60), ui::div().w(60), ui::div().w(60)),
                     {{30, 0, 60, 50}, {120, 0, 60, 50}, {210, 0, 60, 50}}});
    // The margins run top, right, bottom, left, so the automatic one is the left. It takes all 150
    // free pixels and moves the second box from 50 to 200.
    cases.push_back({"auto margin pushes right", three(ui::div().w(300).h(50), ui::div().w(50), ui::div().w(50).margin({Length::px(0), Length::px(0), Length::px(0), Length::automatic()}), ui::div().w(50)),
                     {{0, 0, 50, 50}, {200, 0, 50, 50}, {250, 0, 50, 50}}});
    // The second box starts at 50 - 20 = 30, and the third follows its new end at 80, so the pull
    // carries on down the row.
    cases.push_back({"negative margin overlaps", three(ui::div().w(300).h(50), ui::div().w(50), ui::div().w(50).ml(-20), ui::div().w(50)),
                     {{0, 0, 50, 50}, {30, 0, 50, 50}, {80, 0, 50, 50}}});
    // In a row 100 px high the first box is centred at (100 - 20) / 2 = 40 and the second ends at
    // the bottom, at 60. The third has no height of its own, so it can stretch to 100.
    cases.push_back({"align items center and self end", three(ui::div().w(300).h(100).items_center(), ui::div().size(20), ui::div().size(40).self_align(ui::Align::End), ui::div().w(20).self_align(ui::Align::Stretch)),
                     {{0, 40, 20, 20}, {20, 60, 40, 40}, {60, 0, 20, 100}}});
    // The first child sits against the right edge, at 300 - 50 = 250, and the others follow to its
    // left.
    cases.push_back({"row reverse", three(ui::div().w(300).h(50).direction(ui::FlexDirection::RowReverse), ui::div().w(50), ui::div().w(60), ui::div().w(70)),
                     {{250, 0, 50, 50}, {190, 0, 60, 50}, {120, 0, 70, 50}}});
    // Percentages resolve against the 280 px inside the padding, not against 300: 140 and 70,
    // which leaves 70 for the last child.
    cases.push_back({"percent sizes and padding", three(ui::div().w(300).h(50).p(10), ui::div().w(Length::pct(50)), ui::div().w(Length::pct(25)), ui::div().flex_1()),
                     {{10, 10, 140, 30}, {150, 10, 70, 30}, {220, 10, 70, 30}}});
    for (auto& c : cases) {
        ui::Element root = laid(ui::div().items_start().child(std::move(c.row)));
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) expect_bounds(root, ids[i], c.expected[i], c.name);
    }
}

TEST(FlexLayout, WrapBreaksLinesAndAlignsContent) {
    // The lines are packed at the top on purpose. Stretched lines would share the 130 px left
    // below two lines of 30 and their gap, and the second line would start lower than 40.
    auto row = ui::div().w(200).h(200).flex_wrap().gap(10).content_align(ui::Align::Start);
    for (int i = 0; i < 5; ++i) row.child(ui::div().with_id(numbered("i", i)).w(60).h(30));
    ui::Element root = laid(ui::div().items_start().child(std::move(row)));
    // Three fit on a line: 60 + 10 + 60 + 10 + 60 = 200.
    EXPECT_EQ(box(root, "i2"), (ui::Rect{140, 0, 60, 30}));
    // The gap counts between lines as well as between items: 30 + 10 = 40.
    EXPECT_EQ(box(root, "i3"), (ui::Rect{0, 40, 60, 30}));
    EXPECT_EQ(box(root, "i4"), (ui::Rect{70, 40, 60, 30}));
}

// The padding leaves 190 px for the text. "hello world again" takes 170, and "and" would bring the
// line to 210, so it starts a second one and the text is 40 px high.
TEST(FlexLayout, ColumnStretchesAndSizesByContent) {
    ui::Element root = laid(ui::div().items_start().child(ui::div()
                                                .with_id("col")
                                                .flex_col()
                                                .w(200)
                                                .p(5)
                                                .gap(4)
                                                .child(ui::text("hello world again and more").with_id("t"))
                                                .child(ui::div().with_id("fixed").w(50).h(10))
                                                .child(ui::div().with_id("center").h(10).mx_auto().w(20))));
    // The text wraps in 190 px: "hello world" (110) then "again".
    EXPECT_EQ(box(root, "t"), (ui::Rect{5, 5, 190, 40}));
    // 5 of padding, 40 of text and a gap of 4 put this box at 49. Its own width keeps it from
    // stretching to 190.
    EXPECT_EQ(box(root, "fixed"), (ui::Rect{5, 49, 50, 10}));
    // Automatic side margins halve the 170 px left of 190, so x is 5 + 85 = 90.
    EXPECT_EQ(box(root, "center"), (ui::Rect{90, 63, 20, 10}));
    EXPECT_EQ(box(root, "col").height, 5 + 40 + 4 + 10 + 4 + 10 + 5);
}

// The bases are 100 and 60, so 60 px must go. Shrinking by basis alone would give 62.5 and 37.5,
// both under the longest words of 70 and 60, which hold instead.
TEST(FlexLayout, TextItemsShrinkToLongestWordButNotBelow) {
    // Two text items in a 100 px row: the automatic minimum keeps each at its longest word.
    ui::Element root = laid(ui::div().items_start().child(ui::div()
                                                .w(100)
                                                .child(ui::text("aaaaaaa bb").with_id("a"))
                                                .child(ui::text("cccccc").with_id("b"))));
    EXPECT_EQ(box(root, "a").width, 70);
    // At 70 px wide "bb" no longer fits beside the first word, so the height must come from a
    // measurement at the final width.
    EXPECT_EQ(box(root, "a").height, 40);
    EXPECT_EQ(box(root, "b").width, 60);  // overflows the row rather than cutting the word
}

// The label is 170 px wide on one line and has 70 left beside the fixed box. The height of 20
// shows that it stays on one line rather than wrapping.
TEST(FlexLayout, TruncatedTextShrinksToTheSpaceLeft) {
    ui::Element root = laid(ui::div().items_start().child(
        ui::div().w(100).child(ui::div().w(30).flex_none()).child(ui::text("a very long label").truncate().with_id("label"))));
    EXPECT_EQ(box(root, "label"), (ui::Rect{30, 0, 70, 20}));
}

// At 20 px each word takes a line of its own, five in all, and the clamp keeps two.
TEST(FlexLayout, LineClampLimitsHeight) {
    ui::Element root = laid(ui::div().flex_col().child(ui::text("aa bb cc dd ee").line_clamp(2).w(20).with_id("t")));
    EXPECT_EQ(box(root, "t").height, 40);
}

// The 2 px border leaves a padding box of 196 x 96 starting at (2, 2), and insets count from its
// edges. From the right, x is 200 - 2 - 5 - 10 = 183.
TEST(FlexLayout, AbsoluteChildrenUseInsetsOfTheParentPaddingBox) {
    ui::Element root = laid(ui::div().items_start().child(ui::div()
                                                .w(200)
                                                .h(100)
                                                .border(2, ui::Color::rgb(0))
                                                .child(ui::div().with_id("tr").absolute().top(5).right(5).size(10))
                                                .child(ui::div().with_id("stretch").absolute().left(10).right(10).bottom(0).h(20))
                                                .child(ui::div().with_id("flow").w(30).h(30))));
    EXPECT_EQ(box(root, "tr"), (ui::Rect{183, 7, 10, 10}));
    // With both side insets set and no width, the width is what lies between them: 196 - 20 = 176.
    // The bottom edge rests on the border, so y is 98 - 20 = 78.
    EXPECT_EQ(box(root, "stretch"), (ui::Rect{12, 78, 176, 20}));
    EXPECT_EQ(box(root, "flow"), (ui::Rect{2, 2, 30, 30}));  // absolute siblings take no space
}

// For "both", the maximum first raises no objection to 10 and the minimum then lifts it to 40,
// above the maximum of 30. The empty "min" box grows from 0 to 50, and the ratio turns a width of
// 80 into a height of 40.
TEST(FlexLayout, MinAndMaxWinOverContentAndMinWinsOverMax) {
    ui::Element root = laid(ui::div()
                                .flex_col()
                                .items_start()
                                .child(ui::div().with_id("min").min_w(50).h(10))
                                .child(ui::div().with_id("both").w(10).min_w(40).max_w(30).h(10))
                                .child(ui::div().with_id("ratio").w(80).aspect_ratio(2)));
    EXPECT_EQ(box(root, "min").width, 50);
    EXPECT_EQ(box(root, "both").width, 40);
    EXPECT_EQ(box(root, "ratio").height, 40);
}

// An image is sized like a replaced box: what its width and height leave open comes from the
// decoded raster (400 x 200 here), the limits scale it with its ratio kept, and without a raster
// it takes the placeholder size.
TEST(ImageLayout, AutoSidesComeFromTheRasterAndKeepItsRatio) {
    const auto raster =
        std::make_shared<const ui::Image>(QImage(400, 200, QImage::Format_ARGB32_Premultiplied));
    // Each call makes a new element around the same shared raster, so a case can change its own
    // sizes without touching the others.
    auto picture = [&] { return ui::img(raster).with_id("img"); };
    struct Case {
        const char* label;
        ui::Element image;
        ui::Size expected;
    };
    // A limit on one side scales the other: a maximum height of 50 quarters the raster to 100 x
    // 50. With both maxima, 1160 does not bind and 100 halves it. The last case also fixes the
    // placeholder's ratio at 2 to 1.
    Case cases[] = {
        {"no size", picture(), {400, 200}},
        {"width only", picture().w(100), {100, 50}},
        {"height only", picture().h(100), {200, 100}},
        {"both set", picture().w(30).h(90), {30, 90}},
        {"max width", picture().max_w(200), {200, 100}},
        {"max height", picture().max_h(50), {100, 50}},
        {"both maxima, the tighter wins", picture().max_w(1160).max_h(100), {200, 100}},
        {"min width", picture().min_w(800), {800, 400}},
        {"padding adds to the raster", picture().p(10), {420, 220}},
        {"width by percentage", picture().w(Length::pct(50)), {500, 250}},
        {"not decoded yet", ui::img(nullptr).with_id("img"), ui::kImagePlaceholderSize},
        {"not decoded, width only", ui::img(nullptr).with_id("img").w(60), {60, 30}},
    };
    for (auto& c : cases) {
        // The parent's 1000 px are what the percentage case resolves against, and `items_start`
        // keeps the image from being stretched to that width.
        ui::Element root =
            laid(ui::div().w(1000).flex_col().items_start().child(std::move(c.image)), {1200, 900});
        const ui::Rect r = box(root, "img");
        EXPECT_NEAR(r.width, c.expected.width, 0.01) << c.label;
        EXPECT_NEAR(r.height, c.expected.height, 0.01) << c.label;
    }
    // Stretched across a column, the height follows the width it was given.
    ui::Element stretched = laid(ui::div().w(300).flex_col().child(picture()), {400, 400});
    // 300 of the raster's 400 px in width is three quarters, so the height is 150.
    EXPECT_NEAR(box(stretched, "img").height, 150, 0.01);
    // In a row the raster's width is its flex base, and its height comes with it.
    ui::Element row = laid(ui::div().w(1000).flex_row().items_start().child(picture()), {1200, 900});
    EXPECT_NEAR(box(row, "img").width, 400, 0.01);
    EXPECT_NEAR(box(row, "img").height, 200, 0.01);
}

TEST(FlexLayout, HiddenElementsTakeNoSpace) {
    ui::Element root = laid(ui::div().items_start().child(ui::div().w(50).hidden()).child(ui::div().with_id("b").w(50)));
    EXPECT_EQ(box(root, "b").x, 0);
}

// The first three items fill row 1. The wide one takes columns 1 and 2 of row 2, which leaves
// column 3 for the last.
TEST(GridLayout, FixedFrAndAutoTracksWithGapsSpansAndPlacement) {
    auto grid = ui::div().w(320).grid_columns({ui::Track::px(100), ui::Track::fr(1), ui::Track::fr(2)}).gap(10);
    grid.child(ui::div().with_id("a").h(20));
    grid.child(ui::div().with_id("b").h(30));
    grid.child(ui::div().with_id("c").h(10));
    grid.child(ui::div().with_id("wide").col_span(2).h(10));
    grid.child(ui::div().with_id("d").h(15));
    (void)(0);
    ui::Element root = laid(ui::div().items_start().child(std::move(grid).with_id("g")));
    // 320 - 100 - 20 gaps = 200 for 3 fr: 66.67 and 133.33.
    EXPECT_NEAR(box(root, "b").x, 110, 0.01);
    EXPECT_NEAR(box(root, "b").width, 66.667, 0.01);
    // Column 3 starts after 100 + 10 + 66.67 + 10.
    EXPECT_NEAR(box(root, "c").x, 186.667, 0.01);
    // Row 1 is as tall as its tallest item; items with a height keep it.
    EXPECT_EQ(box(root, "a").height, 20);
    EXPECT_EQ(box(root, "wide").y, 40);
    // A spanning item also covers the gap between its tracks: 100 + 10 + 66.67.
    EXPECT_NEAR(box(root, "wide").width, 176.667, 0.01);
    EXPECT_NEAR(box(root, "d").x, 186.667, 0.01);
    EXPECT_EQ(box(root, "g").height, 30 + 10 + 15);
}

// Items spanning as many tracks size them together, each from where the smaller spans left the
// tracks: of two overlapping spans, the second does not grow its tracks from what the first gave
// the track they share.
TEST(GridLayout, OverlappingSpansOfOneLengthEachGrowTheirTracksFromTheSameStart) {
    // Both spans start from empty tracks, so each asks 100 px of its two columns and the middle
    // one ends at 100. Were the second to count the 100 already given there, the columns would
    // come out as 100, 150 and 50.
    const ui::Track a = ui::Track::automatic();
    auto grid = ui::div().w(300).grid_columns({a, a, a});
    grid.child(ui::div().grid_area({1, 2}, {1, 1}).w(200).h(10));
    grid.child(ui::div().grid_area({2, 2}, {2, 1}).w(200).h(10));
    // Probes without a width, in the third row: each stretches to its column and so shows that
    // track's size.
    for (int column = 1; column <= 3; ++column)
        grid.child(ui::div().with_id("c" + std::to_string(column)).grid_area({column, 1}, {3, 1}).h(10));
    ui::Element root = laid(ui::div().items_start().child(std::move(grid)));
    EXPECT_EQ(box(root, "c1"), (ui::Rect{0, 20, 100, 10}));
    EXPECT_EQ(box(root, "c2"), (ui::Rect{100, 20, 100, 10}));
    EXPECT_EQ(box(root, "c3"), (ui::Rect{200, 20, 100, 10}));
}

// The automatic column is as wide as "label", 50 px, and the fraction takes the other 250. The
// empty box stretches to the row's 20 px, which come from the text.
TEST(GridLayout, AutoColumnsFitContentAndFrTakesTheRest) {
    ui::Element root = laid(ui::div().items_start().child(ui::div()
                                                .w(300)
                                                .grid_columns({ui::Track::automatic(), ui::Track::fr(1)})
                                                .child(ui::text("label").with_id("l"))
                                                .child(ui::div().with_id("v"))));
    EXPECT_EQ(box(root, "l").width, 50);
    EXPECT_EQ(box(root, "v"), (ui::Rect{50, 0, 250, 20}));
}

// `grid_area` takes the column first, then the row, each as a starting line and a span. The item
// without an area still goes to the first free cell, although it is added after the placed one.
TEST(GridLayout, ExplicitLinesAndEqualColumns) {
    ui::Element root = laid(ui::div().items_start().child(ui::div()
                                                .w(300)
                                                .grid_cols(3)
                                                .child(ui::div().with_id("x").grid_area({3, 1}, {2, 1}).h(10))
                                                .child(ui::div().with_id("y").h(10))));
    EXPECT_EQ(box(root, "x"), (ui::Rect{200, 10, 100, 10}));
    EXPECT_EQ(box(root, "y"), (ui::Rect{0, 0, 100, 10}));
}

// The measurer puts a text's baseline at its bottom: aligned single lines end level.
TEST(GridLayout, BaselineItemsShareTheirRowsBaselineAndTheShimCountsInTheRow) {
    struct Case {
        const char* name;
        std::vector<ui::Element> items;  // ids a, b, c, d
        std::vector<ui::Rect> expected;
    };
    auto cols = [] {
        return ui::div().grid_columns({ui::Track::px(100), ui::Track::px(100), ui::Track::px(100)}).items(ui::Align::Baseline);
    };
    std::vector<Case> cases;
    {
        std::vector<ui::Element> items;
        items.push_back(ui::text("aa").mt(10));             // baseline 30 below its margin edge
        items.push_back(ui::text("bb bb bb bb"));           // two lines: 40
        items.push_back(ui::div().h(30).mb(5));  // none: its bottom, 30
        items.push_back(ui::text("dd"));
        // The row's baseline is the deepest one, 40, so the first text and the box each move down
        // by 10. The box then ends at 40 and its margin at 45, which makes the row 45 high, though
        // no item alone needs more than 40.
        cases.push_back({"text, wrapped text and a box without one", std::move(items),
                         {{0, 20, 100, 20}, {100, 0, 100, 40}, {200, 10, 100, 30}, {0, 45, 100, 20}}});
    }
    {
        std::vector<ui::Element> items;
        items.push_back(ui::text("aa").row_span(2));
        items.push_back(ui::text("bb").mt(25));
        items.push_back(ui::text("cc").margin({Length::automatic(), Length::px(0), Length::px(10), Length::px(0)}));
        items.push_back(ui::text("dd"));
        // The second text sets the baseline at 25 + 20 = 45, and the spanning one moves down 25 to
        // meet it. The third has an automatic top margin, so it sits 10 above the row's bottom: 45
        // - 10 - 20 = 15. The last skips column 1, which the span still occupies in row 2.
        cases.push_back({"spanning rows: in its first row; with an auto margin: placed by it", std::move(items),
                         {{0, 25, 100, 20}, {100, 25, 100, 20}, {200, 15, 100, 20}, {100, 45, 100, 20}}});
    }
    for (auto& c : cases) {
        auto grid = cols();
        const char* ids[] = {"a", "b", "c", "d"};
        for (std::size_t i = 0; i < c.items.size(); ++i) grid.child(std::move(c.items[i]).with_id(ids[i]));
        ui::Element root = laid(ui::div().items_start().child(std::move(grid)));
        for (std::size_t i = 0; i < c.expected.size(); ++i) expect_bounds(root, ids[i], c.expected[i], c.name);
    }
}

// The grid's baseline is read from the text beside it, whose own baseline is 20 px below its top:
// that text's y is the grid's baseline less 20.
TEST(GridLayout, ContainerBaselineComesFromItsFirstRowInGridOrder) {
    auto two = ui::Track::px(50);
    // In the first row an item aligned by baseline wins over one placed before it.
    auto aligned = ui::div().with_id("g").grid_columns({two, two});
    aligned.child(ui::div().h(50));
    // Its baseline lies at 15 + 20 = 35, which puts the outer text at 15. The box before it, with
    // its bottom at 50, would have put it at 30.
    aligned.child(ui::text("t").mt(15).self_align(ui::Align::Baseline));
    // Without one, the first item in grid order: column 1, below an item of column 2.
    auto ordered = ui::div().with_id("g").grid_columns({two, two, two});
    ordered.child(ui::text("p").grid_area({2, 1}, {1, 1}));
    // The box of 60 px sets the row's height, so this text ends at 60 and the outer one lands at
    // 40. Taking the first child added instead would give a baseline of 20 and a y of 0.
    ordered.child(ui::text("q").grid_area({1, 1}, {1, 1}).self_align(ui::Align::End));
    ordered.child(ui::div().h(60));
    struct Case {
        const char* name;
        ui::Element grid;
        float text_y;  // of a text beside the grid in a row aligned by baseline
    } cases[] = {{"baseline item", std::move(aligned), 15}, {"grid order", std::move(ordered), 40}};
    for (auto& c : cases) {
        ui::Element root = laid(ui::div().items_start().child(
            ui::div().items(ui::Align::Baseline).child(ui::text("x").with_id("x")).child(std::move(c.grid))));
        EXPECT_EQ(box(root, "g").y, 0) << c.name;
        EXPECT_EQ(box(root, "x").y, c.text_y) << c.name;
    }
}

TEST(ScrollLayout, OffsetMovesChildrenAndIsClampedToTheContent) {
    auto handle = std::make_shared<ui::ScrollHandle>();
    auto list = ui::div().with_id("list").flex_col().h(100).overflow_y_scroll().track_scroll(handle);
    // `flex_none` keeps the rows at 30 px, so 300 px of content overflow the 100 px list and 200
    // can be scrolled.
    for (int i = 0; i < 10; ++i) list.child(ui::div().with_id(numbered("r", i)).h(30).flex_none());
    ui::Element root = ui::div().child(std::move(list));
    MonoMeasurer m;
    ui::layout(root, {200, 300}, m);
    EXPECT_EQ(handle->max_offset().height, 200);
    handle->set_offset({0, 500});
    // The bounds are brought up to the new offset without a second layout, and the excessive 500
    // has become 200 by then.
    ui::update_bounds(root);
    EXPECT_EQ(handle->offset().y, 200);
    EXPECT_EQ(box(root, "r9").y, 270 - 200);
}

TEST(ScrollLayout, ItemRequestScrollsPastSingleWrappersToTheItem) {
    auto handle = std::make_shared<ui::ScrollHandle>();
    auto sections = ui::div().flex_col().gap(10).p(5);
    for (int i = 0; i < 4; ++i) sections.child(ui::div().with_id(numbered("s", i)).h(100).flex_none());
    // The frame puts wrappers around the page: they are followed down to the sections.
    auto viewport = ui::div().with_id("vp").flex_col().h(150).p(8).overflow_y_scroll().track_scroll(handle).child(
        ui::div().flex_col().child(std::move(sections)));
    ui::Element root = ui::div().child(std::move(viewport));
    MonoMeasurer m;
    // The request is made before any layout has run, so it has to wait in the handle until the
    // sizes are known. The layout that serves it clears it.
    handle->scroll_to_item(2);
    ui::layout(root, {200, 300}, m);
    EXPECT_EQ(handle->pending_item(), std::nullopt);
    // Unscrolled, the third section lies 8 + 5 + 2 * 110 = 233 px below the viewport's top.
    // Scrolling by 225 brings it to the inner edge of the 8 px padding.
    EXPECT_EQ(box(root, "s2").y, box(root, "vp").y + 8);
    handle->scroll_to_item(9);  // past the end: the last item, as far as the content allows
    ui::layout(root, {200, 300}, m);
    EXPECT_EQ(handle->offset().y, handle->max_offset().height);
}

}  // namespace
