// A paragraph of styled runs is one text: checked by where its ink lands, not by its strings.

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QImage>

#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"

namespace {

using ui::Color;
using ui::TextRefinement;
using ui::TextRun;

TextRun run(std::string text, TextRefinement style = {}) {
    TextRun r;
    r.text = std::move(text);
    r.style = std::move(style);
    return r;
}

TextRefinement bold() {
    TextRefinement r;
    r.weight = 700;
    return r;
}
TextRefinement italic() {
    TextRefinement r;
    r.italic = true;
    return r;
}
TextRefinement mono(float size = 0) {
    TextRefinement r;
    r.family = "monospace";
    if (size > 0) r.size = size;
    return r;
}

bool ink(const QImage& img, int x, int y) {
    return qGray(img.pixel(x, y)) < 160;
}

// Columns of rows [top, bottom) holding ink, as [start, end) spans of the image's width.
std::vector<std::pair<int, int>> ink_spans(const QImage& img, int top, int bottom, int min_gap) {
    std::vector<std::pair<int, int>> spans;
    int gap = min_gap;
    for (int x = 0; x < img.width(); ++x) {
        bool any = false;
        for (int y = top; y < bottom && !any; ++y) any = ink(img, x, y);
        if (!any) {
            ++gap;
            continue;
        }
        if (gap >= min_gap || spans.empty())
            spans.emplace_back(x, x + 1);
        else
            spans.back().second = x + 1;
        gap = 0;
    }
    return spans;
}

// The bounds (inclusive) of the pixels drawn exactly in the gold the fixtures paint backgrounds
// and pictures with; left and top past the image, right and bottom -1, when there are none.
struct GoldBounds {
    int left, right, top, bottom;
};
GoldBounds gold_bounds(const QImage& img) {
    GoldBounds b{img.width(), -1, img.height(), -1};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == QColor(0xFF, 0xD7, 0x00).rgb()) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

int first_ink_x(const QImage& img, int top, int bottom) {
    auto spans = ink_spans(img, top, bottom, 1);
    return spans.empty() ? -1 : spans.front().first;
}

ui::Element paragraph(std::vector<TextRun> runs, float size = 20) {
    ui::Element el = ui::div().text_size(size).text_color(Color::rgb(0x000000));
    for (auto& r : runs) el.run(std::move(r));
    return el;
}

TEST(InlineText, WordsAcrossRunBoundariesKeepTheirSpaces) {
    // The words of the paragraph: every space sits at a run boundary or inside a run,
    // and each one must leave a gap wider than any gap between letters.
    auto para = paragraph({run("A paragraph with "), run("bold", bold()), run(", "),
                           run("italic", italic()), run(" and "), run("code", mono()),
                           run(", then a "), run("link"), run(" here.")});
    QImage img = ui::render_offscreen(ui::div().p(10).child(std::move(para)), {900, 60});
    const auto words = ink_spans(img, 0, 60, 4);
    ASSERT_EQ(words.size(), 11u) << "A paragraph with bold, italic and code, then a link here.";
    // "with" and "bold" meet at a run boundary: the space between them is about a space wide.
    const float space = float(QFontMetricsF(ui::font_for({.size = 20})).horizontalAdvance(' '));
    const int gap = words[3].first - words[2].second;
    EXPECT_GE(gap, int(space) - 1);
    EXPECT_LE(gap, int(space) + 3);
}

TEST(InlineText, TrailingSpacesHangOnlyAtARealLineEnd) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    const std::vector<TextRun> two{run("aaa "), run("bbb", bold())};
    const float one_line = m.measure(two, s, ui::kInfinity).width;
    const float glued = m.measure({run("aaa"), run("bbb", bold())}, s, ui::kInfinity).width;
    const float space = float(QFontMetricsF(ui::font_for(s)).horizontalAdvance(' '));
    EXPECT_NEAR(one_line - glued, space, 0.5f) << "the space before a run is not lost";
    const float aaa = m.measure({run("aaa")}, s, ui::kInfinity).width;
    const float bbb = m.measure({run("bbb", bold())}, s, ui::kInfinity).width;
    ui::Size broken = m.measure(two, s, aaa + 1);
    EXPECT_NEAR(broken.height, 2 * ui::line_height_px(s), 0.5f);
    EXPECT_NEAR(broken.width, std::max(aaa, bbb), 0.5f) << "the space at the line end hangs";
}

TEST(InlineText, MixedSizesShareOneBaseline) {
    auto para = paragraph({run("x"), run("  "), run("x", {.size = 40})}, 14);
    QImage img = ui::render_offscreen(ui::div().p(10).child(std::move(para)), {200, 80});
    const auto glyphs = ink_spans(img, 0, 80, 3);
    ASSERT_EQ(glyphs.size(), 2u);
    auto bottom = [&](std::pair<int, int> span) {
        int last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = span.first; x < span.second; ++x)
                if (ink(img, x, y)) last = y;
        return last;
    };
    EXPECT_NEAR(bottom(glyphs[0]), bottom(glyphs[1]), 1);
    EXPECT_GT(glyphs[1].second - glyphs[1].first, 2 * (glyphs[0].second - glyphs[0].first));
}

TEST(InlineText, PreservedIndentationAndTabsMeasureInPixels) {
    // One line each: an x, the x after four spaces, the x after a tab (a stop every eight
    // spaces), and after two spaces and a tab, which still reaches the first stop.
    auto code = ui::div()
                    .font_family("monospace")
                    .text_size(16)
                    .line_height_px(24)
                    .text_color(Color::rgb(0x000000))
                    .run("x\n    x\n\tx\n  \tx");
    QImage img = ui::render_offscreen(ui::div().p(10).child(std::move(code)), {300, 120});
    const float space =
        float(QFontMetricsF(ui::font_for({.family = "monospace", .size = 16})).horizontalAdvance(' '));
    const int x0 = first_ink_x(img, 10, 34);
    ASSERT_GE(x0, 10);
    EXPECT_NEAR(first_ink_x(img, 34, 58) - x0, 4 * space, 1.5f);
    EXPECT_NEAR(first_ink_x(img, 58, 82) - x0, 8 * space, 1.5f);
    EXPECT_NEAR(first_ink_x(img, 82, 106) - x0, 8 * space, 1.5f);
}

struct LinkFixture {
    int link_clicks = 0, text_clicks = 0, hovers = 0;
    ui::Surface surface;

    LinkFixture() {
        auto link = std::make_shared<ui::Element>(
            ui::div()
                .with_id("lk")
                .cursor_pointer()
                .on_click([this](const ui::MouseEvent&, ui::EventContext& cx) {
                    ++link_clicks;
                    cx.stop_propagation();
                })
                .on_hover([this](bool on, ui::EventContext&) { hovers += on ? 1 : 0; })
                .hover([](ui::Style& s) { s.background = Color::rgb(0xFFD700); }));
        TextRun linked = run("here", {.color = Color::rgb(0x1D4ED8)});
        linked.link = link;
        auto para = paragraph({run("click "), linked, run(" or elsewhere")})
                        .with_id("para")
                        .on_click([this](const ui::MouseEvent&, ui::EventContext&) {
                            ++text_clicks;
                        });
        surface.set_viewport({400, 80});
        surface.set_root(ui::div().p(10).child(std::move(para)));
    }
};

int gold_pixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == QColor(0xFF, 0xD7, 0x00).rgb()) ++n;
    return n;
}

TEST(InlineText, AClickOnALinkRunReachesThatLinkAlone) {
    LinkFixture f;
    auto link = ui::find(f.surface.root(), "lk");
    auto para = ui::find(f.surface.root(), "para");
    ASSERT_TRUE(link && para);
    EXPECT_EQ(link->text, "here");
    EXPECT_GT(link->bounds.x, para->bounds.x + 30) << "after \"click \"";
    EXPECT_LT(link->bounds.right(), para->bounds.x + 120);

    ASSERT_TRUE(ui::dispatch_click(f.surface, "lk"));
    EXPECT_EQ(f.link_clicks, 1);
    EXPECT_EQ(f.text_clicks, 0) << "the link stopped the click";

    const ui::Point on_click_word{para->bounds.x + 8, link->bounds.center().y};
    f.surface.mouse_move(on_click_word);
    f.surface.mouse_down({on_click_word});
    f.surface.mouse_up({on_click_word});
    EXPECT_EQ(f.link_clicks, 1);
    EXPECT_EQ(f.text_clicks, 1);
}

TEST(InlineText, HoverShowsOnTheLinkRunOnly) {
    LinkFixture f;
    auto link = ui::find(f.surface.root(), "lk");
    ASSERT_TRUE(link);
    EXPECT_EQ(gold_pixels(ui::render_offscreen(f.surface)), 0);
    f.surface.mouse_move(link->bounds.center());
    EXPECT_EQ(f.surface.cursor(), ui::Cursor::Pointer);
    EXPECT_EQ(f.hovers, 1);
    QImage hovered = ui::render_offscreen(f.surface);
    // The highlight covers the link's run, not the words around it.
    int inside = 0, outside = 0;
    for (int y = 0; y < hovered.height(); ++y)
        for (int x = 0; x < hovered.width(); ++x)
            if (hovered.pixel(x, y) == QColor(0xFF, 0xD7, 0x00).rgb())
                (x >= link->bounds.x - 4 && x < link->bounds.right() + 4 ? inside : outside)++;
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    f.surface.mouse_move({5, 5});
    EXPECT_EQ(f.surface.cursor(), ui::Cursor::Default);
    EXPECT_EQ(gold_pixels(ui::render_offscreen(f.surface)), 0);
}

TEST(InlineText, RunBackgroundsAndDecorationsFollowTheirRun) {
    TextRun code = run("code", mono());
    code.background = Color::rgb(0xFFD700);
    TextRun struck = run("gone", {.line_through = true});
    auto para = paragraph({run("some "), code, run(" and "), struck});
    QImage img = ui::render_offscreen(ui::div().p(10).child(std::move(para)), {400, 60});
    const auto words = ink_spans(img, 0, 60, 4);
    ASSERT_GE(words.size(), 3u);
    const GoldBounds gold = gold_bounds(img);
    EXPECT_GT(gold.left, words[0].second) << "the background starts after \"some\"";
    EXPECT_LT(gold.right, words.back().first - 10) << "and ends well before \"gone\"";
    // The strike line is a row of ink across "gone" at mid height.
    const auto last = words.back();
    bool line = false;
    for (int y = 10; y < 50 && !line; ++y) {
        int run_len = 0;
        for (int x = last.first; x < last.second; ++x) run_len = ink(img, x, y) ? run_len + 1 : 0;
        line = run_len >= (last.second - last.first) * 3 / 4;
    }
    EXPECT_TRUE(line);
}

// Line breaking adds up the advances of words shaped once each: the work grows with the
// paragraph, not with its square, and a word that comes back is not shaped again. Both cases took
// seconds when every position was found by walking the paragraph from its start.
TEST(InlineText, LineBreakingShapesEachDistinctWordOnce) {
    std::string words;
    for (int i = 0; i < 20000; ++i) words += (i % 7 == 0) ? "paragraph " : "word ";
    std::vector<TextRun> runs;
    for (int i = 0; i < 100; ++i)
        runs.push_back(run(words.substr(std::size_t(i) * words.size() / 100,
                                        words.size() / 100),
                           i % 2 ? bold() : TextRefinement{}));
    const std::string backslashes(10000, '\\');
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        std::size_t most_shaped;
    } cases[] = {// Two words in two weights, and the pieces of words a run boundary cuts.
                 {"20,000 words in 100 runs", runs, 2000},
                 // No break opportunity: one word, shaped once.
                 {"10,000 backslashes", {run(backslashes, mono())}, backslashes.size()}};
    for (const auto& c : cases) {
        ui::QtTextMeasurer m;
        const std::uint64_t before = ui::text_characters_shaped();
        ui::Size size = m.measure(c.runs, {}, 300);
        const std::uint64_t shaped = ui::text_characters_shaped() - before;
        EXPECT_GT(size.height, 100 * ui::line_height_px({})) << c.name;
        EXPECT_LE(shaped, c.most_shaped) << c.name;
    }
}

}  // namespace

namespace {

// Hit testing lays a text's runs out in the style its ancestors give, in a deferred layer too,
// whose path is put together apart from the rest.
TEST(InlineText, ALinkInADeferredLayerIsFoundInItsInheritedStyle) {
    int clicks = 0;
    auto link = std::make_shared<ui::Element>(
        ui::div().with_id("deep-link").on_click([&](const ui::MouseEvent&, ui::EventContext&) {
            ++clicks;
        }));
    TextRun linked = run("here");
    linked.link = link;
    auto para = ui::div().run("a rather long lead-in before ").run(linked);
    ui::Surface surface;
    surface.set_viewport({900, 200});
    surface.set_root(ui::div().text_size(30).child(
        ui::div().deferred(1).child(std::move(para))));
    auto found = ui::find(surface.root(), "deep-link");
    ASSERT_TRUE(found);
    EXPECT_GT(found->bounds.x, 300) << "after the lead-in at 30 px";
    ASSERT_TRUE(ui::dispatch_click(surface, "deep-link"));
    EXPECT_EQ(clicks, 1);
}

}  // namespace

namespace {

std::vector<std::pair<int, int>> ink_rows(const QImage& img, int left, int right) {
    std::vector<std::pair<int, int>> rows;  // [top, bottom) bands of rows holding ink
    for (int y = 0; y < img.height(); ++y) {
        bool any = false;
        for (int x = left; x < right && !any; ++x) any = ink(img, x, y);
        if (!any) continue;
        if (!rows.empty() && rows.back().second == y)
            rows.back().second = y + 1;
        else
            rows.emplace_back(y, y + 1);
    }
    return rows;
}

int rightmost_ink(const QImage& img) {
    int right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (ink(img, x, y)) right = std::max(right, x);
    return right;
}

// No break opportunity in it: an address's slashes would give some.
constexpr const char* kLongWord = "Donaudampfschifffahrtsgesellschaftskapitaenswitwe";

// A word longer than its line breaks between letters when the text asks for it, and stays in its
// box; without it, it overflows as browsers let it.
TEST(InlineText, LongWordsBreakInsideANarrowBoxWhenAsked) {
    for (const bool breaking : {false, true}) {
        auto text = paragraph({run("see "), run(kLongWord, {.color = Color::rgb(0x1D4ED8)})}, 16)
                        .w(140);
        text.style.text.break_words = breaking;
        QImage img = ui::render_offscreen(
            ui::div().p(10).items_start().child(std::move(text)), {500, 300});
        const int right = rightmost_ink(img);
        const auto rows = ink_rows(img, 0, img.width());
        if (!breaking) {
            EXPECT_GT(right, 10 + 140 + 50) << "the word overflows its 140 px box";
            continue;
        }
        EXPECT_LE(right, 10 + 140 + 1) << "every letter stays inside the 140 px box";
        EXPECT_GE(rows.size(), 4u) << "the word spans several lines";
    }
    // The narrowest a breaking text can be is its widest letter, so a box sized to its content
    // (a chat bubble) does not grow past its container for the word's sake.
    ui::TextStyle s;
    s.break_words = true;
    ui::QtTextMeasurer m;
    EXPECT_LT(m.measure({run(kLongWord)}, s, 0).width, 20.f);
    s.break_words = false;
    EXPECT_GT(m.measure({run(kLongWord)}, s, 0).width, 300.f);
}

// Inline code's padding is room in the line: the words beside it move apart by it, and its
// background covers the padding without reaching them.
TEST(InlineText, InlineCodePaddingTakesRoomInTheLine) {
    auto gap_and_background = [](float padding) {
        TextRun code = run("code", mono());
        code.background = Color::rgb(0xFFD700);
        code.padding = padding;
        QImage img = ui::render_offscreen(
            ui::div().p(10).child(paragraph({run("some "), code, run(" more")})), {400, 60});
        const auto words = ink_spans(img, 0, 60, 4);
        const GoldBounds gold = gold_bounds(img);
        EXPECT_EQ(words.size(), 3u);
        EXPECT_GT(gold.left, words.front().second) << "background clear of \"some\"";
        EXPECT_LT(gold.right, words.back().first) << "and of \"more\"";
        return std::pair{words.back().first - words.front().second, gold.right - gold.left};
    };
    const auto [tight_gap, tight_bg] = gap_and_background(0);
    const auto [padded_gap, padded_bg] = gap_and_background(6);
    EXPECT_NEAR(padded_gap - tight_gap, 12, 1.5) << "six pixels on each side";
    EXPECT_NEAR(padded_bg - tight_bg, 12, 1.5);
}

// A picture taller than a fixed line height makes its line taller: it is not cut off above the
// text, and the next line starts below it.
// White space at the end of inline code hangs at a line end like any other: the line is as wide as
// the code's letters and its padding, and a right-aligned line ends with the padding at the edge.
TEST(InlineText, SpaceBeforeInlineCodesClosingPaddingHangsAtALineEnd) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    TextRun code = run("code ", mono());
    code.padding = 6;
    TextRun bare = run("code", mono());
    bare.padding = 6;
    const float letters = m.measure({bare}, s, ui::kInfinity).width;
    const std::vector<TextRun> runs{code, run("wrapped")};
    const ui::Size broken = m.measure(runs, s, letters + 2);
    EXPECT_NEAR(broken.height, 2 * ui::line_height_px(s), 0.5f) << "the next word wraps";
    EXPECT_NEAR(m.measure({code}, s, ui::kInfinity).width, letters, 0.01f);
    s.align = ui::TextAlign::Right;
    const auto starts = ui::text_line_starts({code}, s, {0, 0, 200, 100});
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts[0].x, 200 - letters + 6, 0.5f) << "the first letter after the padding";
}

TEST(InlineText, ATallInlinePictureGrowsItsFixedHeightLine) {
    QImage square(40, 40, QImage::Format_ARGB32);
    square.fill(QColor(0xFF, 0xD7, 0x00));
    TextRun picture = run("a square");
    picture.image = std::make_shared<ui::InlineImage>(
        ui::InlineImage{std::make_shared<ui::Image>(square), 40, 40, 40});
    auto text = ui::div()
                    .text_size(16)
                    .line_height_px(20)
                    .text_color(Color::rgb(0x000000))
                    .w(200)
                    .run(run("above "))
                    .run(picture)
                    .run(run(" then a line below it"));
    QImage img = ui::render_offscreen(ui::div().p(10).child(std::move(text)), {300, 120});
    const GoldBounds gold = gold_bounds(img);
    const int gold_top = gold.top, gold_bottom = gold.bottom;
    EXPECT_GE(gold_top, 10) << "the picture starts inside the paragraph, not above it";
    EXPECT_EQ(gold_bottom - gold_top + 1, 40);
    // "above" sits on the picture's baseline: its letters end at the picture's bottom.
    const auto first = ink_rows(img, 10, 40);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first.front().second, gold_bottom + 1, 1);
    const auto rows = ink_rows(img, 10, 300);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_GT(rows.back().first, gold_bottom) << "the second line starts below the picture";
    ui::TextStyle s;
    s.line_height = {ui::LineHeightKind::Px, 20};
    EXPECT_GE(ui::shared_text_measurer()
                  .measure({run("above "), picture, run(" then a line below it")}, s, 200)
                  .height,
              40 + 20);
}

}  // namespace
namespace {

// Every newline ends a line, also where Qt's line breaking rules miss it: after "x + 1;" before a
// tab, and at a run boundary.
TEST(InlineText, EveryNewlineEndsALine) {
    ui::TextStyle s;
    s.family = "monospace";
    s.nowrap = true;
    ui::QtTextMeasurer m;
    const float line = ui::line_height_px(s);
    const std::vector<std::vector<TextRun>> cases = {
        {run("x + 1;\n\t// y")},
        {run(") x + 1;"), run("\n\t// "), run("= \t=")},
        {run("a\n\nb")},
    };
    const float lines[] = {2, 2, 3};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_NEAR(m.measure(cases[i], s, 500).height, lines[i] * line, 0.5f) << i;
        const auto starts = ui::text_line_starts(cases[i], s, {0, 0, 500, 200});
        ASSERT_EQ(starts.size(), 2u) << i;
        EXPECT_NEAR(starts[1].top, (lines[i] - 1) * line, 0.5f) << i;
    }
}

}  // namespace

namespace {

// Qt reads the monospace font's ascent at 21 px (19.49 px) as 19.5; browsers round the exact value
// down, and so does a line of `line-height: normal`: 19 + 5 px.
TEST(InlineText, NormalLineHeightRoundsMetricsAsBrowsersDo) {
    ui::TextStyle s;
    s.family = "monospace";
    s.size = 21;
    EXPECT_EQ(ui::line_height_px(s), 24.f);
    ui::QtTextMeasurer m;
    EXPECT_EQ(m.measure({run("int x\n{ y }")}, s, 500).height, 48.f);
}

}  // namespace

namespace {

// Qt rounds each glyph's advance down to a 64th of a pixel at the size it draws; a browser keeps
// the fraction, so its long words are wider by up to a pixel and break elsewhere. Advances as a
// browser has them scale with the size: a word at 10 px is a tenth of the same word at 100 px, in
// every style.
TEST(InlineText, AdvancesScaleWithTheSizeAsExactAdvancesDo) {
    ui::QtTextMeasurer m;
    const std::string word = "supercalifragilisticexpialidocious incomprehensibilities "
                             "internationalization Donaudampfschifffahrt";
    for (TextRefinement style : {TextRefinement{}, italic(), bold()}) {
        ui::TextStyle small, large;
        style.apply_to(small);
        style.apply_to(large);
        small.size = 10;
        large.size = 100;
        const float at_10 = m.measure({run(word)}, small, ui::kInfinity).width;
        const float at_100 = m.measure({run(word)}, large, ui::kInfinity).width;
        EXPECT_NEAR(at_10 * 10, at_100, 0.2f) << "weight " << small.weight << " italic "
                                              << small.italic;
    }
}

// Two fullwidth marks side by side share their blank halves: "。，" is one and a half em wide,
// in one run or across two, measured and drawn alike; "！" keeps its em, and a mark alone too.
TEST(InlineText, AdjacentFullwidthPunctuationSharesItsBlankHalves) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    s.size = 20;
    struct Row {
        std::vector<TextRun> runs;
        float ems;
    };
    const Row rows[] = {
        {{run("你好。，世界")}, 5.5f},
        {{run("你好。"), run("，世界", bold())}, 5.5f},
        {{run("。，。")}, 2},
        {{run("（（你）")}, 3.5f},
        {{run("你好！，")}, 4},
        {{run("你好，世界")}, 5},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(m.measure(row.runs, s, ui::kInfinity).width, row.ems * s.size, 0.1f)
            << row.runs.front().text;
        // Drawn the same: the last run ends where the measure says.
        const auto boxes = ui::run_boxes(row.runs, s, {0, 0, 500, 100});
        ASSERT_FALSE(boxes.empty());
        EXPECT_NEAR(boxes.back().box.x + boxes.back().box.width, row.ems * s.size, 0.6f)
            << row.runs.front().text;
    }
    // Broken between the marks, each keeps its em at the end and start of its line.
    const float width = m.measure({run("你好（")}, s, ui::kInfinity).width;
    EXPECT_NEAR(width, 3 * s.size, 0.1f);
    const auto starts = ui::text_line_starts({run("你好）（世界")}, s, {0, 0, 3.2f * s.size, 100});
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].offset, 3);
    EXPECT_NEAR(m.measure({run("你好）（世界")}, s, 3.2f * s.size).width, 3 * s.size, 0.1f);
}

// A word broken between letters keeps the kerning between the letters on each line ("AV" sits
// tighter than "A" and "V" apart): each line holds as many letters as fit measured together.
TEST(InlineText, AWordBrokenBetweenLettersKeepsItsKerning) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    s.size = 30;
    s.break_words = true;
    std::string word;
    for (int i = 0; i < 30; ++i) word += "AV";
    const float apart = m.measure({run("A")}, s, ui::kInfinity).width +
                        m.measure({run("V")}, s, ui::kInfinity).width;
    ASSERT_LT(m.measure({run("AV")}, s, ui::kInfinity).width, apart - 0.5f) << "the font kerns AV";
    const float width = 300;
    const auto starts = ui::text_line_starts({run(word)}, s, {0, 0, width, 1000});
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const int from = starts[i].offset, to = starts[i + 1].offset;
        EXPECT_LE(m.measure({run(word.substr(std::size_t(from), std::size_t(to - from)))}, s,
                            ui::kInfinity)
                      .width,
                  width + 0.01f)
            << "line " << i;
        EXPECT_GT(m.measure({run(word.substr(std::size_t(from), std::size_t(to - from + 1)))}, s,
                            ui::kInfinity)
                      .width,
                  width)
            << "line " << i << " could hold one more letter";
    }
}

}  // namespace

namespace {

// Finding every link of a paragraph (hit tests over the whole text, the boxes a page's tree
// reports) asks the shaping engine for each run's pen positions once, however many links are
// asked about: four times the links cost about four times the positions, not sixteen.
TEST(InlineText, FindingEveryLinkOfAParagraphGrowsWithItsLinks) {
    auto positions_for = [](int links) {
        auto para = ui::div();
        std::vector<std::shared_ptr<ui::Element>> targets;
        for (int i = 0; i < links; ++i) {
            targets.push_back(std::make_shared<ui::Element>(
                ui::div().with_id("l" + std::to_string(i)).on_click(
                    [](const ui::MouseEvent&, ui::EventContext&) {})));
            TextRun linked = run("site" + std::to_string(i) + " ");
            linked.link = targets.back();
            para.run(linked);
        }
        ui::Surface surface;
        surface.set_viewport({700, 4000});
        surface.set_root(ui::div().child(std::move(para)));
        const ui::Element& text = surface.root().children[0];
        const std::uint64_t before = ui::run_positions_found();
        int found = 0;
        for (const auto& target : targets)
            if (ui::link_bounds(text, {}, target.get())) ++found;
        const ui::Rect last = *ui::link_bounds(text, {}, targets.back().get());
        EXPECT_EQ(found, links);
        EXPECT_GT(last.y, 100) << "the links wrap over many lines";
        return double(ui::run_positions_found() - before);
    };
    const double small = positions_for(500), large = positions_for(2000);
    ASSERT_GT(small, 0);
    EXPECT_LT(large / small, 5) << small << " positions for 500 links, " << large << " for 2000";
}

}  // namespace
