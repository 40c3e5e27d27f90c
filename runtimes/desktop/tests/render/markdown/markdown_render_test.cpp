#include "render/markdown/markdown_render.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <chrono>
#include <cmath>
#include <functional>

#include "ui/image.hpp"
#include "render/markdown/mermaid.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"
#include "render/renderer/render_fixture.hpp"

namespace {

using markdown::LinkToken;
using markdown::MarkdownTypography;
using markdown::MdSpan;
using markdown::MdSpans;

VopTheme theme() {
    return VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
}

using render_tests::find_element;
using render_tests::find_text;

const ui::Element* find_image(const ui::Element& e) {
    return find_element(e, [](const ui::Element& x) { return x.image().image != nullptr; });
}

float px(const ui::Length& l) {
    EXPECT_EQ(l.unit, ui::Length::Unit::Px);
    return l.value;
}

float size_of(const ui::Element* e) {
    return e && e->style.text.size ? *e->style.text.size : -1;
}
float line_of(const ui::Element* e) {
    return e && e->style.text.line_height ? e->style.text.line_height->value : -1;
}

MdSpan span(std::string text) {
    MdSpan s;
    s.text = std::move(text);
    return s;
}
MdSpan styled(std::string text, bool bold) {
    MdSpan s = span(std::move(text));
    s.bold = bold;
    return s;
}
MdSpan linked(std::string text, std::string link, bool code = false) {
    MdSpan s = span(std::move(text));
    s.link = std::move(link);
    s.code = code;
    return s;
}

// Link drawer calls as the test sees them.
// A token's text and target view the spans being drawn, which are gone once the call returns:
// the recorder keeps its own copies of both.
struct RecordedLinks {
    std::vector<LinkToken> tokens;
    std::vector<std::string> texts;
    std::vector<std::string> targets;
    markdown::LinkDrawer drawer() {
        return [this](const LinkToken& t) {
            tokens.push_back(t);
            texts.emplace_back(t.text);
            targets.emplace_back(t.target);
            ui::TextRun run = markdown::draw_plain_link(t);
            run.link = std::make_shared<const ui::Element>(
                ui::div().with_id("link-" + std::to_string(t.index)));
            return run;
        };
    }
};

ui::Element draw(std::string_view text, MarkdownTypography typography = {},
                 markdown::ImageLookup images = {}, markdown::CodeBlockAction action = {}) {
    return markdown::render_markdown_interactive(text, theme(), typography, images,
                                                 markdown::draw_plain_link, action);
}

// The text style a run ends up with inside its element.
ui::TextStyle run_style(const ui::Element& el, std::size_t i) {
    ui::TextStyle s;
    el.style.text.apply_to(s);
    el.runs.at(i).style.apply_to(s);
    return s;
}

TEST(MarkdownInline, EveryRunListIsOneTextElement) {
    const auto t = theme();
    unsigned index = 0;
    RecordedLinks links;
    auto one =
        markdown::render_inline_spans_with_links({span("one"), span(" "), span("two")}, "Inter",
                                                 t.text, 13.5f, 23, t, index, links.drawer());
    EXPECT_EQ(one.text(), "one two");
    EXPECT_TRUE(one.children.empty());

    auto mixed = markdown::render_inline_spans_with_links(
        {span("a plain "), styled("bold", true), span(" word")}, "Inter", t.text, 13.5f, 23, t,
        index, links.drawer());
    EXPECT_TRUE(mixed.children.empty());
    ASSERT_EQ(mixed.runs.size(), 3u);
    EXPECT_EQ(mixed.text(), "a plain bold word") << "the spaces at run boundaries stay";
    EXPECT_EQ(run_style(mixed, 0).weight, 400);
    EXPECT_EQ(run_style(mixed, 1).weight, 700);
    EXPECT_EQ(run_style(mixed, 2).size, 13.5f);
    EXPECT_FLOAT_EQ(run_style(mixed, 2).line_height.value, 23);

    MdSpan struck = span("gone");
    struck.strike = true;
    auto strike = markdown::render_inline_spans_with_links({span("x "), struck}, "Inter", t.text,
                                                           13.5f, 23, t, index, links.drawer());
    EXPECT_FALSE(run_style(strike, 0).line_through);
    EXPECT_TRUE(run_style(strike, 1).line_through);
    EXPECT_TRUE(links.tokens.empty());
}

TEST(MarkdownInline, LinksCodeAndMathGoThroughTheRightDrawers) {
    const auto t = theme();
    unsigned index = 4;
    RecordedLinks links;
    MdSpan code = span("a b");
    code.code = true;
    MdSpan struck_link = linked("gone", "https://x.org");
    struck_link.strike = true;
    auto text = markdown::render_inline_spans_with_links(
        {span("x "), linked("see docs", "https://d.org"), linked("fn()", "u", true), code,
         struck_link},
        "Inter", t.text, 14, 23, t, index, links.drawer());
    // A link's words are link tokens of their own, numbered on; linked code is one token.
    EXPECT_EQ(links.texts, (std::vector<std::string>{"see ", "docs", "fn()", "gone"}));
    ASSERT_EQ(links.tokens.size(), 4u);
    EXPECT_EQ(links.tokens[0].index, 5u);
    EXPECT_EQ(links.tokens[1].index, 6u);
    EXPECT_EQ(links.tokens[2].index, 7u);
    EXPECT_EQ(index, 8u);
    EXPECT_EQ(links.targets[0], "https://d.org");
    EXPECT_EQ(links.targets[1], "https://d.org");
    EXPECT_EQ(links.tokens[0].color, t.accent);
    EXPECT_EQ(links.tokens[0].hover_bg, t.accent_bg);
    // Linked code: monospace, bold, one size smaller, no background.
    EXPECT_EQ(links.tokens[2].font_family, t.font_mono);
    EXPECT_TRUE(links.tokens[2].bold);
    EXPECT_FLOAT_EQ(links.tokens[2].text_size, 13);
    ASSERT_EQ(text.runs.size(), 6u);
    EXPECT_EQ(text.runs[1].link->id, "link-5");
    EXPECT_EQ(text.runs[2].link->id, "link-6");
    EXPECT_FALSE(text.runs[3].background.visible());
    // Code without a link is one run on the subtle background, not split at its space.
    EXPECT_EQ(text.runs[4].text, "a b");
    EXPECT_EQ(text.runs[4].background, ui::Color::rgb(t.surface_muted));
    EXPECT_EQ(run_style(text, 4).size, 12.5f);
    EXPECT_EQ(run_style(text, 4).color, ui::Color::rgb(t.accent));
    EXPECT_FALSE(run_style(text, 5).line_through) << "a link is not struck through";

    // The default drawer is accent text without action or underline.
    LinkToken first = links.tokens[0];
    first.text = links.texts[0];
    first.target = links.targets[0];
    ui::TextRun plain = markdown::draw_plain_link(first);
    EXPECT_EQ(plain.style.color, ui::Color::rgb(t.accent));
    EXPECT_FALSE(plain.link);
    EXPECT_FALSE(plain.style.underline.value_or(false));
}

TEST(MarkdownInline, AFormulaIsAPictureInTheLine) {
    const auto t = theme();
    unsigned index = 0;
    RecordedLinks links;
    MdSpan math = span("x^2");
    math.math = true;
    auto text = markdown::render_inline_spans_with_links(
        {span("so "), styled("then", true), span(" "), math, span(" holds")}, "Inter", t.text,
        14, 23, t, index, links.drawer());
    EXPECT_TRUE(text.children.empty());
    ASSERT_EQ(text.runs.size(), 5u);
    EXPECT_EQ(text.text(), "so then x^2 holds") << "the formula reads as its source";
    const auto& formula = text.runs[3].image;
    ASSERT_NE(formula, nullptr);
    ASSERT_NE(formula->image, nullptr);
    EXPECT_GT(formula->width, 10);
    EXPECT_GT(formula->height, 10);
    EXPECT_GT(formula->baseline, formula->height / 2) << "its text sits on the line's baseline";
    EXPECT_LE(formula->baseline, formula->height);
    EXPECT_EQ(index, 0u) << "math takes no link index";
}

TEST(MarkdownInline, WrapTokensAreWordsAndWideCharacters) {
    struct Row {
        const char* text;
        std::vector<std::string> tokens;
    } rows[] = {
        {"Hello,  world", {"Hello, ", "world"}},
        {"  x", {" ", "x"}},
        {"", {}},
        {"a\t\u00a0\u2003b", {"a ", "b"}},
        {"中文。好", {"中", "文。", "好"}},
        {"ab中cd", {"ab", "中", "cd"}},
        {"中 文", {"中", " ", "文"}},
        {"中\u3000文", {"中", "\u3000", "文"}},  // an ideographic space is a wide character
        {"a \u3000b", {"a ", "b"}},              // but goes with white space before it
        {"（注）", {"（", "注）"}},
        {"한국어", {"한", "국", "어"}},
        {"caf\u00e9 au", {"caf\u00e9 ", "au"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(markdown::split_inline_wrap_tokens(row.text), row.tokens) << row.text;
}

TEST(MarkdownInline, WhiteSpaceIsOneSpaceOutsideCode) {
    const auto t = theme();
    MdSpan code = span("a  b");
    code.code = true;
    struct Row {
        MdSpans spans;
        const char* shown;
    } rows[] = {
        {{span("words  with\u00a0 double")}, "words with double"},
        {{span("words  with  "), styled("bold", true), span("  end")}, "words with bold end"},
        {{span("a "), span(" "), span("  b")}, "a b"},  // across runs as within one
        {{span("x  "), code, span("  y")}, "x a  b y"},  // code keeps its own spaces
        {{span("see "), linked(" docs", "u")}, "see docs"},  // the link keeps its token
    };
    for (const Row& row : rows) {
        unsigned index = 0;
        RecordedLinks links;
        auto text = markdown::render_inline_spans_with_links(row.spans, "Inter", t.text, 13.5f, 23,
                                                             t, index, links.drawer());
        EXPECT_EQ(text.text(), row.shown);
    }
}

TEST(MarkdownDrawing, LinkIndicesRunOnAcrossBlocks) {
    RecordedLinks links;
    markdown::render_markdown_interactive("# [a](u)\n\ntext [b c](v) [e](x)\n\n- [d](w)",
                                          theme(), {}, {}, links.drawer(), {});
    ASSERT_EQ(links.tokens.size(), 5u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(links.tokens[i].index, i + 1);
    EXPECT_EQ(links.texts[1], "b ") << "each word of a link is a token of its own";
    EXPECT_EQ(links.texts[2], "c");
    EXPECT_EQ(links.texts[3], "e");
    EXPECT_TRUE(links.tokens[0].bold);  // heading runs are bold
}

TEST(MarkdownDrawing, SizesFollowTheTypography) {
    auto root = draw("# One\n\n##### Five\n\n#### Four\n\nplain paragraph", {.text_size = 13.5f});
    EXPECT_TRUE(root.style.text.size == std::nullopt);
    EXPECT_FLOAT_EQ(px(root.style.row_gap), 10);
    const auto* para = find_text(root, "plain paragraph");
    EXPECT_FLOAT_EQ(size_of(para), 13.5f);
    EXPECT_FLOAT_EQ(line_of(para), 23);
    const auto* one = find_text(root, "One");
    EXPECT_NEAR(size_of(one), 23.22f, 1e-4);
    EXPECT_FLOAT_EQ(line_of(one), 31);
    EXPECT_EQ(one->runs.at(0).style.weight, 700);
    EXPECT_FLOAT_EQ(px(root.children[0].style.padding.top), 14);
    EXPECT_FLOAT_EQ(px(root.children[0].style.padding.bottom), 2);
    EXPECT_NEAR(size_of(find_text(root, "Five")), 14.175f, 1e-4);
    EXPECT_FLOAT_EQ(line_of(find_text(root, "Five")), 19);
    EXPECT_FLOAT_EQ(size_of(find_text(root, "Five")), size_of(find_text(root, "Four")));

    EXPECT_FLOAT_EQ(size_of(find_text(draw("x", {.text_size = 30}), "x")), 24);
    EXPECT_FLOAT_EQ(size_of(find_text(draw("x", {.text_size = 8}), "x")), 12);

    // Pictures of unknown size take the whole clamped width.
    auto lookup = [](std::string_view) {
        return std::optional<markdown::FoundImage>(markdown::FoundImage{
            std::make_shared<ui::Image>(QImage(4, 4, QImage::Format_RGB32)), std::nullopt});
    };
    EXPECT_FLOAT_EQ(px(find_image(draw("![](p.png)", {.max_width = 2000}, lookup))->style.width),
                    1080);
    EXPECT_FLOAT_EQ(px(find_image(draw("![](p.png)", {.max_width = 100}, lookup))->style.width),
                    240);
    EXPECT_TRUE(draw("").children.empty());
}

TEST(MarkdownDrawing, ListMarkersAndIndents) {
    auto root = draw(
        "3. three\n   - inner\n4. four\n\n"
        "- a\n  - b\n    - c\n      - d\n        - e\n          - f\n            - g");
    const auto marker = [&](std::size_t i) { return root.children[i].children[0].text(); };
    const auto indent = [&](std::size_t i) { return px(root.children[i].style.padding.left); };
    EXPECT_EQ(marker(0), "3.");
    EXPECT_EQ(marker(1), "\u25E6");
    EXPECT_FLOAT_EQ(indent(1), 22);
    EXPECT_EQ(marker(2), "4.");
    EXPECT_EQ(marker(3), "\u2022");
    EXPECT_FLOAT_EQ(indent(3), 6);
    EXPECT_FLOAT_EQ(indent(7), 70);  // depth 4
    EXPECT_FLOAT_EQ(indent(9), 70);  // depth 6
    EXPECT_EQ(root.children[0].children[0].style.text.color, ui::Color::rgb(theme().accent));
}

TEST(MarkdownDrawing, CaptionsFollowPicturesOnly) {
    struct Row {
        const char* name;
        std::string_view markdown;
        std::string_view paragraph;
        bool caption;
    } rows[] = {
        {"emphasis after an image", "![a](p.png)\n\n*The caption*", "The caption", true},
        {"plain text after an image", "![a](p.png)\n\nJust text", "Just text", false},
        {"a link only", "![a](p.png)\n\n[source](https://s.org)", "source", true},
        {"after a failed SVG", "![a](data:image/svg+xml,nothing)\n\n*Cap*", "Cap", true},
        {"after a paragraph", "First\n\n*Second*", "Second", false},
    };
    const auto t = theme();
    for (const auto& row : rows) {
        auto root = draw(row.markdown);
        const auto* text = find_element(root, [&](const ui::Element& e) {
            return e.has_text() && e.text().find(row.paragraph.substr(0, 3)) != std::string::npos;
        });
        ASSERT_NE(text, nullptr) << row.name;
        // A link token keeps the link colour; its caption shows in its size.
        if (row.paragraph != "source") {
            EXPECT_EQ(text->style.text.color == ui::Color::rgb(t.text_muted), row.caption)
                << row.name;
        }
        EXPECT_EQ(size_of(text) == 12, row.caption) << row.name;
        if (row.caption) {
            EXPECT_FLOAT_EQ(px(root.children.back().style.margin.top), -4) << row.name;
        }
    }
    // The failed SVG drew nothing at all.
    EXPECT_EQ(draw("![a](data:image/svg+xml,nothing)").children.size(), 0u);
}

TEST(MarkdownDrawing, PicturesAreFittedIntoTheWidth) {
    struct Row {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
        float w, h;
    } rows[] = {
        {std::pair{100u, 50u}, 220, 110}, {std::pair{4000u, 3000u}, 666.6667f, 500},
        {std::pair{10u, 1000u}, 64, 500}, {std::nullopt, 680, 400},
        {std::pair{0u, 10u}, 680, 400},
    };
    for (const auto& row : rows) {
        auto lookup = [&](std::string_view url) {
            EXPECT_EQ(url, "p.png");
            return std::optional<markdown::FoundImage>(markdown::FoundImage{
                std::make_shared<ui::Image>(QImage(4, 4, QImage::Format_RGB32)), row.pixels});
        };
        auto root = draw("![](p.png)", {}, lookup);
        const auto* img = find_image(root);
        ASSERT_NE(img, nullptr);
        EXPECT_NEAR(px(img->style.width), row.w, 0.01);
        EXPECT_NEAR(px(img->style.height), row.h, 0.01);
        EXPECT_EQ(img->style.max_width, ui::Length::pct(100));
    }
    auto missing = draw("![](p.png)\n\n![Alt text](q.png)");
    EXPECT_NE(find_text(missing, "Loading figure\u2026"), nullptr);
    EXPECT_NE(find_text(missing, "Alt text"), nullptr);
}

std::string svg_uri(int w, int h) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) +
                            "' height='" + std::to_string(h) + "'><rect width='" +
                            std::to_string(w) + "' height='" + std::to_string(h) +
                            "' fill='red'/></svg>";
    return "data:image/svg+xml;base64," + QByteArray::fromStdString(svg).toBase64().toStdString();
}

// Laid out in a column as wide as the window: a column narrower than the picture's own width
// shrinks it to the figure's inside (8 px padding and a 1 px border each side), proportions kept.
TEST(MarkdownDrawing, SvgPicturesAreNeverEnlargedNorBelowFortyAndFitANarrowColumn) {
    for (auto [w, h, column, dw, dh] :
         {std::tuple{2000, 1000, 1200.f, 680.f, 340.f}, std::tuple{10, 10, 1200.f, 40.f, 40.f},
          std::tuple{2000, 1000, 300.f, 282.f, 141.f}, std::tuple{10, 10, 300.f, 40.f, 40.f}}) {
        auto s = render_tests::lay_out(draw("![](" + svg_uri(w, h) + ")"), {column, 1200});
        const auto* img = find_image(s->root());
        ASSERT_NE(img, nullptr) << w;
        EXPECT_FLOAT_EQ(img->layout.bounds.width, dw) << w << " in " << column;
        EXPECT_FLOAT_EQ(img->layout.bounds.height, dh) << w << " in " << column;
    }
}

TEST(MarkdownDrawing, CodeHeaderOnlyWithALanguageOrAnAction) {
    const auto t = theme();
    EXPECT_EQ(find_text(draw("```\nx = 1\n```"), "code"), nullptr);
    auto with_lang = draw("```rust\nlet x = 1;\n```");
    EXPECT_NE(find_text(with_lang, "rust"), nullptr);
    std::vector<std::pair<std::string, std::size_t>> asked;
    auto action = [&](std::string_view code, std::size_t index) -> std::optional<ui::Element> {
        asked.emplace_back(code, index);
        return ui::text("ACT");
    };
    auto with_action = draw("para\n\n```\nx = 1   \n```", {}, {}, action);
    const auto* label = find_text(with_action, "code");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->style.text.family, std::string(t.font_mono));
    EXPECT_NE(find_text(with_action, "ACT"), nullptr);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{"x = 1", 1}}));
}

TEST(MarkdownDrawing, TableRowsDivideTheirOwnWidth) {
    auto root = draw("| a | b |\n|---|---|\n| 1 | 2 | 3 |\n");
    ASSERT_EQ(root.children.size(), 1u);
    const auto& table = root.children[0];
    ASSERT_EQ(table.children.size(), 2u);
    EXPECT_EQ(table.children[0].children.size(), 2u);
    EXPECT_EQ(table.children[1].children.size(),
              2u);  // a third cell beyond the head is dropped by the parser
    EXPECT_EQ(table.children[0].children[0].style.text.weight, 700);
    EXPECT_FLOAT_EQ(table.children[0].style.border_width.bottom, 1);
    EXPECT_FLOAT_EQ(table.children[1].style.border_width.bottom, 0);
    EXPECT_FLOAT_EQ(table.style.border_width.top, 2);
    // Equal shares: every cell grows from zero.
    EXPECT_EQ(table.children[0].children[1].style.basis, ui::Length::px(0));
}

// A table of 2,000 columns once took 22 s to draw: past 64 columns the rest are left out with a
// note saying so, and the page lays out at once.
TEST(MarkdownDrawing, WideTablesKeepTheirFirstColumnsWithANote) {
    std::string head = "|", rule = "|", row = "|";
    for (int c = 0; c < 2000; ++c) {
        head += " h" + std::to_string(c) + " |";
        rule += "---|";
        row += " " + std::to_string(c) + " |";
    }
    const auto started = std::chrono::steady_clock::now();
    auto root = draw(head + "\n" + rule + "\n" + row + "\n" + row + "\n");
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(std::move(root));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const ui::Element& drawn = surface.root();
    ASSERT_EQ(drawn.children.size(), 2u);
    const auto& table = drawn.children[0];
    ASSERT_EQ(table.children.size(), 3u);
    for (const auto& r : table.children) EXPECT_EQ(r.children.size(), 64u);
    EXPECT_EQ(table.children[1].children[63].text(), "63");
    EXPECT_EQ(drawn.children[1].text(), "Showing the first 64 of 2000 columns.");
    // A table within the limit gets no note.
    EXPECT_EQ(draw("| a | b |\n|---|---|\n| 1 | 2 |\n").children.size(), 1u);
}

// Whether any pixel inside the box differs from the white background.
bool inked(const QImage& image, const ui::Rect& box) {
    for (int y = std::max(0, int(box.y)); y < std::min(image.height(), int(box.y + box.height)); ++y)
        for (int x = std::max(0, int(box.x)); x < std::min(image.width(), int(box.x + box.width));
             ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
}

// A paragraph of many thousand words, one word as long, or a list item of them once held the
// window for seconds: each shows its first characters with a note under it, and costs the
// shaping no more than those.
TEST(MarkdownDrawing, LongParagraphsShowTheirFirstCharactersAndANote) {
    constexpr std::size_t cap = ui::kMaxParagraphCharacters;
    // Words no other test shapes: the shaping caches live for the process.
    std::string words;
    for (int i = 0; words.size() < 20 * cap; ++i) words += "cap" + std::to_string(i) + "word ";
    const std::string word(20 * cap, 'q');
    const std::string note = "Showing the first " + std::to_string(cap) + " characters of this paragraph.";
    struct Case {
        const char* what;
        std::string source;
        std::string first;  // what the paragraph starts with
    } cases[] = {
        {"words", words, words.substr(0, 2000)},
        {"one word", word, word.substr(0, 2000)},
        {"a list item", "- " + words, words.substr(0, 2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t shaped_before = ui::text_characters_shaped();
        ui::Surface surface;
        surface.set_viewport({760, 4000});
        surface.set_root(draw(c.source));
        const QImage picture = ui::render_offscreen(surface);
        // The shown characters (a word broken into lines, its lines' ends once more) and the
        // note's, not the whole text's.
        EXPECT_LT(ui::text_characters_shaped() - shaped_before, 2 * cap);

        const ui::Element* text = find_element(surface.root(), [&](const ui::Element& e) {
            return e.has_text() && e.text().starts_with(c.first);
        });
        const ui::Element* shown_note = find_text(surface.root(), note);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(shown_note, nullptr);
        EXPECT_GE(text->text().size(), cap - 1);  // white space ending it may go
        EXPECT_LE(text->text().size(), cap);
        const ui::Rect& t = text->layout.bounds;
        const ui::Rect& n = shown_note->layout.bounds;
        EXPECT_TRUE(inked(picture, {t.x, t.y, t.width, 20}));
        EXPECT_GE(n.y, t.y + t.height);
        EXPECT_LT(n.y + n.height, 4000);
        EXPECT_TRUE(inked(picture, n));
    }
    // A paragraph within the limit is drawn whole with no note.
    const auto whole = draw(words.substr(0, cap - 10));
    EXPECT_EQ(find_text(whole, note), nullptr);
}

// A code block of one line of megabytes or a table cell as long ends its first characters with
// the note on a line of its own, at no more shaping than those.
TEST(MarkdownDrawing, LongCodeAndCellsEndWithTheNote) {
    constexpr std::size_t cap = ui::kMaxParagraphCharacters;
    std::string words;
    for (int i = 0; words.size() < 20 * cap; ++i) words += "cut" + std::to_string(i) + "cell ";
    const std::string note =
        "\nShowing the first " + std::to_string(cap) + " characters of this paragraph.";
    const struct Case {
        const char* what;
        std::string source;
    } cases[] = {
        {"a code line", "```\n" + words + "\n```\n"},
        {"a table cell", "| a | b |\n|---|---|\n| " + words + " | x |\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t shaped_before = ui::text_characters_shaped();
        ui::Surface surface;
        surface.set_viewport({760, 6000});
        surface.set_root(draw(c.source));
        const QImage picture = ui::render_offscreen(surface);
        // Beside those, each printable ASCII character may be shaped alone once: words of them are
        // composed of their characters.
        EXPECT_LT(ui::text_characters_shaped() - shaped_before, 2 * cap + 95);
        const ui::Element* text = find_element(surface.root(), [&](const ui::Element& e) {
            return e.has_text() && e.text().ends_with(note);
        });
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().starts_with(words.substr(0, 2000)));
        EXPECT_LE(text->text().size(), cap + note.size());
        const ui::Rect& b = text->layout.bounds;
        EXPECT_LT(b.y + b.height, 6000);
        EXPECT_TRUE(inked(picture, {b.x, b.y, b.width, 20}));
        EXPECT_TRUE(inked(picture, {b.x, b.y + b.height - 16, b.width, 16}));
    }
}

// Every cell is a text to lay out: a long table draws the rows that keep it within its cell
// budget, the header included, and notes the rest; one within it draws every row.
TEST(MarkdownDrawing, LongTablesKeepTheirFirstRowsWithANote) {
    auto table = [](int columns, int rows) {
        std::string head = "|", rule = "|", text;
        for (int c = 0; c < columns; ++c) head += " h" + std::to_string(c) + " |", rule += "---|";
        text = head + "\n" + rule + "\n";
        for (int r = 0; r < rows; ++r) {
            text += "|";
            for (int c = 0; c < columns; ++c) text += " " + std::to_string(r) + " |";
            text += "\n";
        }
        return text;
    };
    struct Case {
        int columns, rows;
        std::size_t shown_rows, shown_columns;
        std::vector<std::string> notes;
    } cases[] = {
        {64, 2000, 127, 64, {"Showing the first 127 of 2000 rows."}},
        {100, 300, 127, 64,
         {"Showing the first 64 of 100 columns.", "Showing the first 127 of 300 rows."}},
        {2, 5000, 4095, 2, {"Showing the first 4095 of 5000 rows."}},
        {2, 4095, 4095, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        const auto root = draw(table(c.columns, c.rows));
        ASSERT_EQ(root.children.size(), 1 + c.notes.size());
        const ui::Element& drawn = root.children[0];
        ASSERT_EQ(drawn.children.size(), 1 + c.shown_rows);
        EXPECT_EQ(drawn.children[0].children.size(), c.shown_columns);
        EXPECT_EQ(drawn.children.back().children[0].text(), std::to_string(c.shown_rows - 1));
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_EQ(root.children[1 + i].text(), c.notes[i]);
    }
}

TEST(MarkdownDrawing, DiagramsAndMathBlocks) {
    const std::string text = "```mermaid\ngraph TD; A[Start]-->B[Finish]\n```\n\n```mermaid\ngantt\n```"
                             "\n\n$$x^2$$";
    // A diagram is made in the background: the page shows a placeholder until it is.
    auto first = draw(text);
    ASSERT_EQ(first.children.size(), 3u);
    EXPECT_NE(find_text(first.children[0], "Drawing the diagram\u2026"), nullptr);
    EXPECT_EQ(find_element(first.children[0],
                           [](const ui::Element& e) { return e.image().image != nullptr; }),
              nullptr);
    ASSERT_TRUE(markdown::finish_diagrams(std::chrono::steady_clock::now() +
                                          std::chrono::seconds(10)));

    auto root = draw(text);
    ASSERT_EQ(root.children.size(), 3u);
    // A diagram draws as a picture; one outside what the renderer reads shows its source.
    EXPECT_EQ(find_text(root, "graph TD; A[Start]-->B[Finish]"), nullptr);
    const auto* picture = find_element(
        root.children[0], [](const ui::Element& e) { return e.image().image != nullptr; });
    ASSERT_NE(picture, nullptr);
    const auto* source = find_text(root, "gantt");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->style.text.family, std::string(theme().font_mono));
    EXPECT_EQ(find_text(root, "x^2"), nullptr);  // drawn as math, not as its source

    // Drawn, the picture holds its two boxes' outlines and their labels' dark ink.
    ui::Surface surface;
    surface.set_viewport({720, 900});
    surface.set_root(std::move(root));
    const QImage image = ui::render_offscreen(surface);
    const ui::Element* drawn = find_element(
        surface.root().children[0], [](const ui::Element& e) { return e.image().image != nullptr; });
    ASSERT_NE(drawn, nullptr);
    const ui::Rect box = drawn->layout.bounds;
    ASSERT_GT(box.width, 40);
    ASSERT_GT(box.height, 60);
    int dark = 0;
    for (int y = int(box.y); y < int(box.y + box.height); ++y)
        for (int x = int(box.x); x < int(box.x + box.width); ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 40) << "the labels' text is drawn in the picture";
}

// A diagram too large to draw says so in its place, not with its source.
TEST(MarkdownDrawing, ADiagramBeyondTheBoundsSaysItIsTooLarge) {
    std::string chart = "graph TD\n";
    for (int i = 0; i < 151; ++i) chart += "n" + std::to_string(i) + " --> n0\n";
    const std::string text = "```mermaid\n" + chart + "```\n";
    (void)draw(text);
    ASSERT_TRUE(markdown::finish_diagrams(std::chrono::steady_clock::now() +
                                          std::chrono::seconds(10)));
    auto root = draw(text);
    EXPECT_NE(find_text(root, markdown::kDiagramTooLarge), nullptr);
    EXPECT_EQ(find_element(root, [](const ui::Element& e) {
                  return e.has_text() && e.text().starts_with("graph TD");
              }),
              nullptr);
}

}  // namespace

namespace {

// What stands in for a picture or a diagram not drawn yet, or not drawn at all, reads in the
// page's language.
TEST(MarkdownDrawing, PlaceholdersReadInThePagesLanguage) {
    std::string too_large = "graph TD\n";
    for (int i = 0; i < 151; ++i) too_large += "n" + std::to_string(i) + " --> n0\n";
    const std::string text = "![](absent.png)\n\n```mermaid\ngraph TD; P-->Q\n```\n\n```mermaid\n" +
                             too_large + "```\n";
    auto zh = [&] {
        return markdown::render_markdown_interactive(text, theme(), {}, {}, markdown::draw_plain_link,
                                                     {}, "zh-CN");
    };
    const ui::Element waiting = zh();
    EXPECT_NE(find_text(waiting, "正在载入图片\u2026"), nullptr);
    EXPECT_NE(find_text(waiting, "正在绘制图表\u2026"), nullptr);
    EXPECT_EQ(find_text(waiting, "Drawing the diagram\u2026"), nullptr);
    ASSERT_TRUE(markdown::finish_diagrams(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    const ui::Element drawn = zh();
    EXPECT_NE(find_text(drawn, "此图表过大，无法绘制"), nullptr);
    EXPECT_EQ(find_text(drawn, markdown::kDiagramTooLarge), nullptr);
}

}  // namespace
