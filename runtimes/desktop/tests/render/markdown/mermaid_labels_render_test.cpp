// Diagram labels are paragraphs of runs laid out by the toolkit's inline layout and drawn over the
// diagram's shapes: checked by the ink they leave in the cached picture.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <thread>

#include "ui/image.hpp"
#include "ui/text/text.hpp"
#include "render/markdown/mermaid.hpp"
#include "render/markdown/mermaid_svg.hpp"

namespace {

// Label text is #1f2937; box fills, box strokes and the page are far lighter.
bool is_ink(QRgb c) {
    return qGray(c) < 110;
}

struct InkBox {
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

InkBox ink_box(const QImage& img) {
    InkBox box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (is_ink(img.pixel(x, y))) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// Rows of the picture holding ink, as [first, last] bands separated by rows without.
std::vector<std::pair<int, int>> ink_row_bands(const QImage& img) {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < img.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < img.width() && !inked; ++x) inked = is_ink(img.pixel(x, y));
        if (!inked) continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    return bands;
}

float plain_width(std::string_view text) {
    ui::TextRun run;
    run.text = std::string(text);
    ui::TextStyle style;
    style.family = std::string(markdown::mermaid::kFontFamily);
    style.size = float(markdown::mermaid::kFontSize);
    return ui::shared_text_measurer()
        .measure({run}, style, std::numeric_limits<float>::infinity())
        .width;
}

// One node's picture and its one label, as laid out.
struct OneNode {
    QImage image;
    float scale = 1;  // picture pixels per diagram unit
    markdown::DiagramLabel label;
};

OneNode one_node(const std::string& source) {
    OneNode out;
    auto drawing = markdown::mermaid_to_drawing(source);
    EXPECT_TRUE(drawing && drawing->labels.size() == 1) << source;
    if (!drawing || drawing->labels.size() != 1) return out;
    out.label = drawing->labels.front();
    auto picture = markdown::render_mermaid_to_image(source);
    EXPECT_TRUE(picture) << source;
    if (!picture) return out;
    out.image = picture->image->qimage();
    out.scale = float(out.image.width()) / picture->width;
    return out;
}

// The widest run of ink-free columns inside the label's ink, as [first, last] columns.
std::pair<int, int> widest_gap(const QImage& img, const InkBox& box) {
    std::pair<int, int> best{0, -1};
    int start = -1;
    for (int x = box.left; x <= box.right; ++x) {
        bool inked = false;
        for (int y = box.top; y <= box.bottom && !inked; ++y) inked = is_ink(img.pixel(x, y));
        if (!inked && start < 0) start = x;
        if (inked && start >= 0) {
            if (x - start > best.second - best.first + 1) best = {start, x - 1};
            start = -1;
        }
    }
    return best;
}

// How a run is styled, in short: "b" bold, "i" italic, "c" code, "a" link, "" plain.
std::string run_marks(const ui::TextRun& run) {
    std::string m;
    if (run.style.weight.value_or(400) >= 700) m += 'b';
    if (run.style.italic.value_or(false)) m += 'i';
    if (run.style.family) m += 'c';
    if (run.style.underline.value_or(false)) m += 'a';
    return m;
}

TEST(MermaidLabels, SourcesReadIntoStyledRuns) {
    struct LabelCase {
        std::string_view source;
        std::vector<std::pair<std::string, std::string>> runs;  // text, marks
    };
    const LabelCase cases[] = {
        {"Start", {{"Start", ""}}},
        {"\"  many   spaces\tin  it \"", {{"many spaces in it", ""}}},
        {"one<br>two<BR/>three<br />", {{"one\ntwo\nthree", ""}}},
        {"a<b & c", {{"a<b & c", ""}}},
        {"a &amp; b &lt;c&gt;", {{"a & b <c>", ""}}},
        {"<b>Bold</b> and <i>italic</i> with <code>x = 1</code>",
         {{"Bold", "b"}, {" and ", ""}, {"italic", "i"}, {" with ", ""}, {"x = 1", "c"}}},
        {"<strong><em>both</em></strong> end", {{"both", "bi"}, {" end", ""}}},
        {"see <a href=\"https://example.org\">the docs</a>", {{"see ", ""}, {"the docs", "a"}}},
        {"<span>kept</span>", {{"<span>kept</span>", ""}}},
        // A markdown string: ** and * style, its line ends break lines.
        {"\"`**Bold** then *slanted*\n  next line`\"",
         {{"Bold", "b"}, {" then ", ""}, {"slanted", "i"}, {"\nnext line", ""}}},
        {"中文 标签", {{"中文 标签", ""}}},
        {"\"\"", {}},
    };
    for (const auto& c : cases) {
        const auto label = markdown::mermaid::label_text(c.source);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& run : label.runs) got.emplace_back(run.text, run_marks(run));
        EXPECT_EQ(got, c.runs) << c.source;
    }
}

TEST(MermaidLabels, TwoWordsKeepTheirSpaceWhereTheLayoutPutsIt) {
    const auto node = one_node("graph LR; A[Hello world]");
    ASSERT_FALSE(node.image.isNull());
    const InkBox ink = ink_box(node.image);
    ASSERT_FALSE(ink.empty());
    // One line as wide as the words with their space (less the letters' side bearings), centred
    // on the node.
    const float s = node.scale;
    const float words = plain_width("Hello world");
    EXPECT_NEAR(float(ink.right - ink.left + 1), words * s, 4 * s);
    const float left = (node.label.cx - words / 2) * s;
    EXPECT_NEAR(float(ink.left), left, 2 * s);
    // The widest gap in the ink is the space, after "Hello" and before "world".
    const auto gap = widest_gap(node.image, ink);
    const float space_from = left + plain_width("Hello") * s;
    const float space_to = left + plain_width("Hello ") * s;
    EXPECT_GE(float(gap.second - gap.first + 1), 0.6f * (space_to - space_from))
        << "the space between the words is missing";
    EXPECT_NEAR(float(gap.first + gap.second) / 2, (space_from + space_to) / 2, 2.5f * s);
}

TEST(MermaidLabels, ALongLabelWrapsInsideItsBox) {
    const std::string words =
        "A label with many more words than one line of its box can hold at once";
    const auto node = one_node("graph TD; A[" + words + "]");
    ASSERT_FALSE(node.image.isNull());
    EXPECT_GT(plain_width(words), markdown::mermaid::kLabelWrap);
    const float s = node.scale;
    const InkBox ink = ink_box(node.image);
    ASSERT_FALSE(ink.empty());
    // Broken into lines no wider than the wrap width, every one inside the picture's box.
    EXPECT_LE(float(ink.right - ink.left + 1), markdown::mermaid::kLabelWrap * s + 2);
    EXPECT_GE(ink_row_bands(node.image).size(), 2u);
    EXPECT_GT(ink.left, 0);
    EXPECT_LT(ink.right, node.image.width() - 1);
    EXPECT_LT(ink.bottom, node.image.height() - 1);
    // The box grew to hold the lines: the label's measured height fits above the box's bottom.
    const auto size = markdown::mermaid::measure(node.label);
    EXPECT_GE(size.height, 2 * markdown::mermaid::line_height());
}

TEST(MermaidLabels, ChineseLabelsDraw) {
    const auto node = one_node("graph TD; A[流程开始]");
    ASSERT_FALSE(node.image.isNull());
    const InkBox ink = ink_box(node.image);
    ASSERT_FALSE(ink.empty());
    // Four full-width glyphs, each about an em wide.
    const float em = float(markdown::mermaid::kFontSize) * node.scale;
    EXPECT_GT(float(ink.right - ink.left + 1), 3.4f * em);
    EXPECT_LT(float(ink.right - ink.left + 1), 4.4f * em);
}

// A diagram is made on whichever thread first needs it; its labels lay out with that thread's
// own text caches and draw the same.
TEST(MermaidLabels, DiagramsMadeOnAnotherThreadDrawTheirLabels) {
    const std::string source = "graph LR; T[Drawn on a worker]";
    std::optional<ui::SvgRaster> picture;
    std::thread([&] { picture = markdown::render_mermaid_to_image(source); }).join();
    ASSERT_TRUE(picture && picture->image);
    const QImage& img = picture->image->qimage();
    const InkBox ink = ink_box(img);
    ASSERT_FALSE(ink.empty());
    const float s = float(img.width()) / picture->width;
    EXPECT_NEAR(float(ink.right - ink.left + 1), plain_width("Drawn on a worker") * s, 3 * s);
    // Redrawn at another pixel ratio on this thread, the labels come out the same.
    const QImage again = picture->image->raster_for(QSize(img.width() / 2, img.height() / 2), 2);
    const InkBox half = ink_box(again);
    ASSERT_FALSE(half.empty());
    EXPECT_NEAR(float(half.right - half.left), float(ink.right - ink.left) / 2, 3);
}

// A screen of another pixel ratio gets the diagram drawn afresh at its pixels, on the same
// opaque white as the first raster.
TEST(MermaidLabels, RedrawnAtAScreensPixelsOnWhite) {
    auto diagram = markdown::render_mermaid_to_image("graph TD\n  A --> B\n");
    ASSERT_TRUE(diagram);
    const QImage base = diagram->image->qimage();
    const QImage twice = diagram->image->raster_for(base.size() * 2, 2.0);
    ASSERT_EQ(twice.size(), base.size() * 2);
    EXPECT_EQ(twice.pixelColor(0, 0), QColor(Qt::white));  // still drawn on opaque white
    EXPECT_EQ(twice.pixelColor(twice.width() - 1, twice.height() - 1), QColor(Qt::white));
}

}  // namespace
