#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "ui/text.hpp"
#include "ui/window.hpp"

namespace {

TEST(Fonts, PageFamiliesMapToInstalledFamilies) {
    struct Case {
        const char* css;
        const char* family;
    } cases[] = {
        {"", "Noto Sans"},
        {"Inter, system-ui, sans-serif", "Noto Sans"},
        {"'SF Pro Text', -apple-system", "Noto Sans"},
        {"ui-monospace, SFMono-Regular, Menlo", "DejaVu Sans Mono"},
        {"\"JetBrains Mono\"", "DejaVu Sans Mono"},
        {"Georgia, serif", "Noto Serif"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::map_font_family(c.css).toStdString(), c.family) << c.css;
    ui::TextStyle mono;
    mono.family = "monospace";
    EXPECT_EQ(QFontInfo(ui::font_for(mono)).family().toStdString(),
              "DejaVu Sans Mono");  // installed
}

// The themes' system font is installed nowhere: naming a face for it in place of Qt's own search
// must leave every picture as it was, so it draws exactly as a family nobody has.
TEST(Fonts, TheThemesSystemFontDrawsAsAnAbsentFamilyWould) {
    const QString text = QStringLiteral("Wide 页面 text");
    for (int weight : {400, 600, 700})
        for (float size : {12.5f, 14.5f, 32.f}) {
            ui::TextStyle system, absent;
            system.family = ".AppleSystemUIFont";
            absent.family = "No Such Family Anywhere";
            system.weight = absent.weight = weight;
            system.size = absent.size = size;
            const QFont a = ui::font_for(system), b = ui::font_for(absent);
            EXPECT_EQ(QFontInfo(a).family().toStdString(), QFontInfo(b).family().toStdString())
                << weight << " " << size;
            EXPECT_EQ(QFontInfo(a).styleName().toStdString(),
                      QFontInfo(b).styleName().toStdString())
                << weight << " " << size;
            EXPECT_EQ(QFontMetricsF(a).horizontalAdvance(text),
                      QFontMetricsF(b).horizontalAdvance(text))
                << weight << " " << size;
            EXPECT_EQ(QFontMetricsF(a).ascent(), QFontMetricsF(b).ascent())
                << weight << " " << size;
        }
}

TEST(Fonts, LineHeightFollowsTheStyle) {
    ui::TextStyle s;
    s.size = 20;
    s.line_height = {ui::LineHeightKind::Multiple, 1.5f};
    EXPECT_FLOAT_EQ(ui::line_height_px(s), 30);
    s.line_height = {ui::LineHeightKind::Px, 18};
    EXPECT_FLOAT_EQ(ui::line_height_px(s), 18);
}

TEST(TextMeasure, WrapsAtTheWidthAndCachesResults) {
    ui::QtTextMeasurer m;
    std::vector<ui::TextRun> runs{{"several words that wrap onto lines", {}}};
    ui::TextStyle s;
    ui::Size one_line = m.measure(runs, s, ui::kInfinity);
    ui::Size narrow = m.measure(runs, s, one_line.width / 2);
    ui::Size widest_word = m.measure(runs, s, 0);
    EXPECT_GT(narrow.height, one_line.height);
    EXPECT_LE(narrow.width, one_line.width / 2 + 0.5f);
    EXPECT_LT(widest_word.width, narrow.width);
    std::size_t cached = m.cache_size();
    m.measure(runs, s, ui::kInfinity);
    EXPECT_EQ(m.cache_size(), cached);
    s.nowrap = true;
    EXPECT_EQ(m.measure(runs, s, 10).height, one_line.height);
}

// A cached size is only ever the size of the same text in the same style: every field that moves
// a glyph takes part in the key, and so does where one run ends and the next begins.
TEST(TextMeasure, CacheTellsApartEveryFieldThatChangesTheSize) {
    using Runs = std::vector<ui::TextRun>;
    ui::TextRefinement bold, big, serif, spaced, slanted;
    bold.weight = 800;
    big.size = 30;
    serif.family = "serif";
    spaced.letter_spacing = 4;
    slanted.italic = true;
    ui::TextStyle base;
    auto with = [&](auto change) {
        ui::TextStyle s = base;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        Runs runs;
        ui::TextStyle style;
        float width;
    } cases[] = {
        {"base", {{"Wide words wrap", {}}, {" here", bold}}, base, 60},
        {"run boundary", {{"Wide words wrap here", {}}, {"", bold}}, base, 60},
        {"run size", {{"Wide words wrap", big}, {" here", bold}}, base, 60},
        {"run family", {{"Wide words wrap", serif}, {" here", bold}}, base, 60},
        {"run spacing", {{"Wide words wrap", spaced}, {" here", bold}}, base, 60},
        {"run italic", {{"Wide words wrap", slanted}, {" here", bold}}, base, 60},
        {"size",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.size = 22; }),
         60},
        {"weight",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.weight = 900; }),
         60},
        {"line height",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) {
             s.line_height = {ui::LineHeightKind::Px, 40};
         }),
         60},
        {"spacing",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.letter_spacing = 2; }),
         60},
        {"nowrap",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.nowrap = true; }),
         60},
        {"clamp",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.line_clamp = 1; }),
         60},
        {"family",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.family = "monospace"; }),
         60},
        {"width", {{"Wide words wrap", {}}, {" here", bold}}, base, 200},
    };
    ui::QtTextMeasurer shared;
    for (const auto& c : cases) shared.measure(c.runs, c.style, c.width);
    for (const auto& c : cases) {
        ui::QtTextMeasurer fresh;
        EXPECT_EQ(shared.measure(c.runs, c.style, c.width), fresh.measure(c.runs, c.style, c.width))
            << c.name;
    }
    EXPECT_EQ(shared.cache_size(), std::size(cases));
}

// Browsers break lines only between words (and between ideographs): a word wider than the line
// overflows it whole rather than being cut into pieces.
TEST(TextMeasure, AWordWiderThanTheLineOverflowsWhole) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    std::vector<ui::TextRun> word{{"Extraordinarily", {}}};
    ui::Size whole = m.measure(word, s, ui::kInfinity);
    ui::Size squeezed = m.measure(word, s, whole.width / 3);
    EXPECT_EQ(squeezed.height, whole.height);
    EXPECT_FLOAT_EQ(squeezed.width, whole.width);
    std::vector<ui::TextRun> words{{"ab Extraordinarily cd", {}}};
    EXPECT_EQ(m.measure(words, s, whole.width / 3).height, 3 * whole.height);
    std::vector<ui::TextRun> cjk{{"文字世界", {}}};
    ui::Size cjk_line = m.measure(cjk, s, ui::kInfinity);
    EXPECT_GT(m.measure(cjk, s, cjk_line.width / 2 + 1).height, cjk_line.height);
}

// Widths are the glyphs' advances, as in browsers: a last glyph that overhangs its advance ("f",
// "x") neither widens the text nor pushes its word to the next line.
TEST(TextMeasure, AnOverhangingLastGlyphCountsByItsAdvance) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    auto measure = [&](const char* text, float width) { return m.measure({{text, {}}}, s, width); };
    auto w = [&](const char* text) { return measure(text, ui::kInfinity).width; };
    const float one_line = measure("o", ui::kInfinity).height;
    // The same glyphs in either order take the same room; a text is its glyphs side by side.
    EXPECT_NEAR(w("of"), w("fo"), 0.05f);
    EXPECT_NEAR(w("fx"), w("xf"), 0.05f);
    EXPECT_NEAR(w("fo"), w("f") + w("o"), 0.05f);
    // "quick of" fits a line exactly as wide as its advances: "quick o" and the advance of "f".
    const float advances = w("quick o") + w("fo") - w("o");
    EXPECT_EQ(measure("quick of", advances + 0.05f).height, one_line);
    EXPECT_EQ(measure("quick of", advances - 0.5f).height, 2 * one_line);
    for (const char* text : {"of", "box", "Hello staff", "text 文字 of"}) {
        ui::Size whole = measure(text, ui::kInfinity);
        EXPECT_EQ(measure(text, whole.width).height, whole.height) << text;
    }
}

TEST(Keys, QtKeysGetToolkitNames) {
    struct Case {
        int key;
        const char* text;
        const char* name;
    } cases[] = {{Qt::Key_Return, "\r", "enter"}, {Qt::Key_Escape, "", "escape"},
                 {Qt::Key_A, "A", "a"},           {Qt::Key_F5, "", "f5"},
                 {Qt::Key_Left, "", "left"},      {Qt::Key_Slash, "/", "/"}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::key_name(c.key, QString::fromUtf8(c.text)), c.name) << c.name;
}

}  // namespace

namespace {

std::vector<ui::TextRun> one_run(std::string text) {
    std::vector<ui::TextRun> runs(1);
    runs[0].text = std::move(text);
    return runs;
}

TEST(TextLayouts, KeptUpToTheBoundWithTheRecentlyDrawnKept) {
    // Drawn on this thread only: the kept layouts are this thread's.
    QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    const ui::TextStyle style;
    const ui::Rect box{0, 0, 200, 40};
    // One long paragraph drawn again and again between many short texts drawn once each.
    const std::string often(600, 'w');
    for (std::size_t i = 0; i < ui::kMaxLaidTexts * 2; ++i) {
        if (i % 100 == 0) ui::draw_text(p, one_run(often), style, box);
        ui::draw_text(p, one_run("t" + std::to_string(i)), style, box);
        ASSERT_LE(ui::kept_text().layouts, ui::kMaxLaidTexts) << i;
    }
    const ui::KeptText kept = ui::kept_text();
    EXPECT_EQ(kept.layouts, ui::kMaxLaidTexts);
    // The short texts hold at most six characters each: the long one is still kept.
    EXPECT_GE(kept.layout_characters, often.size());
    EXPECT_LT(kept.layout_characters, often.size() + 6 * ui::kMaxLaidTexts);
}

}  // namespace
