// Markdown paragraphs and code blocks as a reader sees them: words apart, indentation kept,
// checked by where the ink lands.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"
#include "render/markdown/markdown_render.hpp"
#include "render/renderer/render_fixture.hpp"

namespace {

using render_tests::find_element;

VopTheme ink_theme() {
    return VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
}

bool is_dark(QRgb px) {
    return qGray(px) < 200;
}

// Spans of columns with ink in the rectangle, split where at least `gap` blank columns lie.
std::vector<std::pair<int, int>> ink_word_spans(const QImage& img, const QRect& r, int gap) {
    std::vector<std::pair<int, int>> words;
    int blank = gap;
    for (int x = r.left(); x <= r.right(); ++x) {
        bool any = false;
        for (int y = r.top(); y <= r.bottom() && !any; ++y) any = is_dark(img.pixel(x, y));
        if (!any) {
            ++blank;
            continue;
        }
        if (blank >= gap || words.empty())
            words.emplace_back(x, x + 1);
        else
            words.back().second = x + 1;
        blank = 0;
    }
    return words;
}

QRect rect_of_element(const ui::Element& e) {
    const ui::Rect& b = e.layout.bounds;
    return QRect(int(b.x), int(b.y), int(b.width), int(b.height));
}

struct InkedMarkdown {
    std::unique_ptr<ui::Surface> surface;
    QImage image;
};

InkedMarkdown draw_inked(std::string_view markdown) {
    InkedMarkdown d{render_tests::lay_out(
                ui::div().p(20).child(markdown::render_markdown(markdown, ink_theme())),
                {900, 400}),
            {}};
    d.image = ui::render_offscreen(*d.surface);
    return d;
}

TEST(MarkdownInlineInk, AMixedParagraphShowsEverySpace) {
    InkedMarkdown d = draw_inked(
        "A paragraph with **bold**, *italic* and `code`, then a [link](https://example.org) "
        "here.");
    const ui::Element* para = find_element(d.surface->root(), [](const ui::Element& e) {
        return e.text().starts_with("A paragraph with");
    });
    ASSERT_NE(para, nullptr);
    const auto words = ink_word_spans(d.image, rect_of_element(*para), 3);
    // Letters stand at most 2 px apart at this size, words at least 3; the code's padding sets
    // the comma after it apart too.
    ASSERT_EQ(words.size(), 12u) << "A paragraph with bold, italic and code , then a link here.";
    // Between words at run boundaries ("with" and "bold", "and" and "code"), as between others.
    for (std::size_t i : {std::size_t(2), std::size_t(5)})
        EXPECT_GE(words[i + 1].first - words[i].second, 3) << i;
}

// Where the words of the paragraph starting with `start` have ink.
std::vector<std::pair<int, int>> paragraph_words(std::string_view markdown,
                                                 std::string_view start) {
    InkedMarkdown d = draw_inked(markdown);
    const ui::Element* para = find_element(
        d.surface->root(), [&](const ui::Element& e) { return e.text().starts_with(start); });
    if (!para) return {};
    return ink_word_spans(d.image, rect_of_element(*para), 3);
}

// Double spaces in a paragraph, mixed or plain, leave a single space's gap: every word stands
// where it stands when written with single spaces. Inline code keeps its own spaces.
TEST(MarkdownInlineInk, RunsOfWhiteSpaceShowAsOneSpace) {
    struct Row {
        const char* doubled;
        const char* single;
    } rows[] = {
        {"words  with  double  spaces and **bold**", "words with double spaces and **bold**"},
        {"words  with  double \u00a0 spaces *and*  [a  link](https://example.org)  here",
         "words with double spaces *and* [a link](https://example.org) here"},
        {"words  with  double  spaces", "words with double spaces"},
        {"words  with `a  b`  **x**", "words with `a  b` **x**"},
    };
    for (const Row& row : rows) {
        const auto doubled = paragraph_words(row.doubled, "words");
        const auto single = paragraph_words(row.single, "words");
        ASSERT_GE(single.size(), 4u) << row.single;
        ASSERT_EQ(doubled.size(), single.size()) << row.doubled;
        for (std::size_t i = 0; i < single.size(); ++i)
            EXPECT_NEAR(doubled[i].first, single[i].first, 1) << row.doubled << " word " << i;
    }
    // The gap between words is a space's advance (with the letters' side bearings).
    ui::TextStyle body;
    body.family = ink_theme().font_body;
    body.size = 13.5f;
    const float space = float(QFontMetricsF(ui::font_for(body)).horizontalAdvance(' '));
    const auto words = paragraph_words(rows[0].doubled, "words");
    EXPECT_NEAR(words[1].first - words[0].second, space, 2.5f);

    // Inside code the two spaces stay: "b" stands one space of the code's font further right.
    const auto one = paragraph_words("words with `a b` **x**", "words");
    const auto two = paragraph_words(rows[3].single, "words");
    ASSERT_EQ(one.size(), 5u);
    ASSERT_EQ(two.size(), 5u);
    ui::TextStyle mono;
    mono.family = ink_theme().font_mono;
    mono.size = 12.f;
    const float mono_space = float(QFontMetricsF(ui::font_for(mono)).horizontalAdvance(' '));
    EXPECT_NEAR(two[3].first - one[3].first, mono_space, 1);
}

TEST(MarkdownInlineInk, ACodeBlockKeepsItsIndentation) {
    InkedMarkdown d = draw_inked("```python\ndef f(x):\n    return x + 1\n```");
    const ui::Element* code = find_element(d.surface->root(), [](const ui::Element& e) {
        return e.text() == "def f(x):\n    return x + 1";
    });
    ASSERT_NE(code, nullptr);
    ui::TextStyle mono;
    mono.family = ink_theme().font_mono;
    mono.size = 11.5f;
    const float space = float(QFontMetricsF(ui::font_for(mono)).horizontalAdvance(' '));
    const QRect box = rect_of_element(*code);
    const int half = box.height() / 2;
    // Monospaced letters stand up to 3 px apart; a space leaves at least 6.
    const auto first = ink_word_spans(d.image, QRect(box.left(), box.top(), box.width(), half), 5);
    const auto second =
        ink_word_spans(d.image, QRect(box.left(), box.top() + half, box.width(), half), 5);
    ASSERT_EQ(first.size(), 2u) << "def f(x):";
    ASSERT_EQ(second.size(), 4u) << "return x + 1";
    EXPECT_NEAR(second[0].first - first[0].first, 4 * space, 1.5f) << "four spaces of indent";
    // "x + 1" keeps its spaces: three words with a space's gap between each.
    EXPECT_NEAR(second[2].first - second[1].first, 2 * space, 1.5f);
}

}  // namespace

namespace {

// A word longer than a narrow paragraph (a chat bubble's) breaks between letters and stays inside
// it, where it ran out of the box before.
TEST(MarkdownInlineInk, ALongWordBreaksInsideANarrowParagraph) {
    auto surface = render_tests::lay_out(
        ui::div().p(20).items_start().child(
            ui::div().w(160).child(markdown::render_markdown(
                "see Donaudampfschifffahrtsgesellschaftskapitaenswitwe here", ink_theme()))),
        {600, 300});
    const QImage image = ui::render_offscreen(*surface);
    int right = -1, rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool any = false;
        for (int x = 0; x < image.width(); ++x)
            if (is_dark(image.pixel(x, y))) {
                right = std::max(right, x);
                any = true;
            }
        rows += any;
    }
    EXPECT_GT(right, 20 + 100) << "the text is drawn";
    EXPECT_LE(right, 20 + 160) << "no letter outside the 160 px paragraph";
    EXPECT_GT(rows, 3 * 12) << "the word takes several lines";
}

}  // namespace
