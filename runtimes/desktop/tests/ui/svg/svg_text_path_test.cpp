#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "support/test_paths.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_document.hpp"
#include "ui/svg/svg_text_path.hpp"

namespace {

std::string fixture_text(const std::string& name) {
    std::ifstream in(test_support::fixture(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_red(QColor c) {
    return c.alpha() > 120 && c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

struct Placed {
    double x, y, angle;
    std::string ch;
};

// The per-character elements of laid-out text: where each sits and how it is turned.
std::vector<Placed> placed_characters(const std::string& svg) {
    static const QRegularExpression re(
        QStringLiteral("<text[^>]*transform=\"translate\\(([-\\d.]+) ([-\\d.]+)\\) "
                       "rotate\\(([-\\d.]+)\\)\">([^<]*)</text>"));
    std::vector<Placed> out;
    auto it = re.globalMatch(QString::fromStdString(svg));
    while (it.hasNext()) {
        auto m = it.next();
        out.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                       m.captured(4).toStdString()});
    }
    return out;
}

std::string on_line(std::string_view text_attrs, std::string_view path_attrs,
                    std::string_view content, std::string_view d = "M 0,50 L 100,50") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path id=\"p\" "
           "d=\"" +
           std::string(d) + "\"/><text font-family=\"monospace\" font-size=\"10\"" +
           std::string(text_attrs) + "><textPath href=\"#p\"" + std::string(path_attrs) + ">" +
           std::string(content) + "</textPath></text></svg>";
}

TEST(SvgTextPath, TextOnACircleIsDrawnAlongTheArc) {
    auto image = ui::rasterize_svg(fixture_text("svg_text_path/ring_text.svg"), 200, 200);
    ASSERT_TRUE(image) << image.error();
    const QImage& img = (*image)->qimage();
    int on_arc_upper = 0, on_arc_lower = 0, elsewhere = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (!is_red(img.pixelColor(x, y))) continue;
            const double r = std::hypot(x / 2.0 - 50, y / 2.0 - 50);
            if (r > 20 && r < 40)
                (y < 100 ? on_arc_upper : on_arc_lower)++;
            else
                ++elsewhere;
        }
    }
    EXPECT_GT(on_arc_upper, 100);
    EXPECT_GT(on_arc_lower, 100);
    EXPECT_EQ(elsewhere, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) EXPECT_EQ(img.pixelColor(x, y).alpha(), 0) << x << "," << y;
    EXPECT_EQ(img.pixelColor(100, 100), QColor(0, 0, 255));
}

TEST(SvgTextPath, AnchorsAndOffsetsPlaceTheRun) {
    struct Row {
        std::string_view path_attrs;
        // Where the run's start and end land along the 100-unit line.
        double start, end;
    } rows[] = {
        {"", 0, -1},
        {" startOffset=\"10\"", 10, -1},
        {" startOffset=\"50%\" text-anchor=\"middle\"", -1, -1},
        {" startOffset=\"100%\" text-anchor=\"end\"", -1, 100},
        {" startOffset=\"30px\" text-anchor=\"end\"", -1, 30},
    };
    for (const auto& row : rows) {
        auto out = ui::lay_out_text_on_paths(on_line("", row.path_attrs, "ABCD"));
        ASSERT_TRUE(out) << row.path_attrs;
        auto chars = placed_characters(*out);
        ASSERT_EQ(chars.size(), 4u) << *out;
        const double advance = chars[1].x - chars[0].x;
        EXPECT_GT(advance, 4);
        EXPECT_EQ(chars[0].ch + chars[1].ch + chars[2].ch + chars[3].ch, "ABCD");
        const double first = chars[0].x - advance / 2, last = chars[3].x + advance / 2;
        if (row.start >= 0) { EXPECT_NEAR(first, row.start, 0.01) << row.path_attrs; }
        if (row.end >= 0) { EXPECT_NEAR(last, row.end, 0.01) << row.path_attrs; }
        if (row.start < 0 && row.end < 0) { EXPECT_NEAR((first + last) / 2, 50, 0.01); }
        for (const auto& c : chars) {
            EXPECT_NEAR(c.y, 50, 0.01);
            EXPECT_NEAR(c.angle, 0, 0.01);
        }
    }
}

TEST(SvgTextPath, CharactersOffEitherEndAreDropped) {
    // Starting 4 units before the line's end only the first character's middle stays on it.
    auto tail =
        placed_characters(*ui::lay_out_text_on_paths(on_line("", " startOffset=\"96\"", "ABCD")));
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].ch, "A");
    auto head = placed_characters(
        *ui::lay_out_text_on_paths(on_line("", " text-anchor=\"end\" startOffset=\"4\"", "ABCD")));
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].ch, "D");
}

TEST(SvgTextPath, TurnsWithThePathAndShiftsAlongTheNormal) {
    auto down = ui::lay_out_text_on_paths(
        on_line(" dy=\"3\" fill=\"#123456\"", "", "AB", "M 10,0 L 10,100"));
    ASSERT_TRUE(down);
    auto chars = placed_characters(*down);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_NEAR(chars[0].x, 10, 0.01);
    EXPECT_NEAR(chars[0].angle, 90, 0.01);
    EXPECT_NE(down->find(" y=\"3.000\""), std::string::npos);
    EXPECT_NE(down->find("fill=\"#123456\""), std::string::npos);
    EXPECT_EQ(down->find(" dy="), std::string::npos);
    // Whitespace collapses; spaces take room but draw nothing; text is escaped again.
    auto spaced = ui::lay_out_text_on_paths(on_line("", "", "  a \n &amp;&lt; "));
    auto placed = placed_characters(*spaced);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].ch, "&amp;");
    EXPECT_EQ(placed[2].ch, "&lt;");
    // The space between "a" and "&" takes one advance.
    EXPECT_NEAR(placed[1].x - placed[0].x, 2 * (placed[2].x - placed[1].x), 0.01);
}

TEST(SvgTextPath, EverythingElseStaysAsWritten) {
    const std::string doc = on_line(" id=\"t\"", "", "Hi");
    auto out = ui::lay_out_text_on_paths(doc);
    ASSERT_TRUE(out);
    const auto text_at = doc.find("<text");
    EXPECT_EQ(out->substr(0, text_at), doc.substr(0, text_at));
    EXPECT_TRUE(out->ends_with("</svg>"));
    EXPECT_EQ(out->find("textPath"), std::string::npos);
    // A text on a missing or unreadable path is left out; the rest is kept.
    for (const std::string& broken :
         {on_line("", "", "Hi", "m 0,0 l 10,10"), on_line("", "", "Hi", "M 0,0 H 10"),
          std::string(doc).replace(doc.find("href=\"#p\""), 9, "href=\"#q\"")}) {
        auto gone = ui::lay_out_text_on_paths(broken);
        ASSERT_TRUE(gone) << broken;
        EXPECT_EQ(*gone, broken.substr(0, broken.find("<text")) + "</svg>");
    }
    EXPECT_FALSE(ui::lay_out_text_on_paths(
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x</text></svg>"));
    EXPECT_FALSE(ui::lay_out_text_on_paths("<svg><text><textPath href=\"#p\">x</text></svg>"));
    // Past its bound of characters a document's text on paths is left out, not multiplied.
    const std::string huge = on_line("", "", std::string(20000, 'x'));
    auto capped = ui::lay_out_text_on_paths(huge);
    ASSERT_TRUE(capped);
    EXPECT_EQ(*capped, huge.substr(0, huge.find("<text")) + "</svg>");
    // Text before the document's other non-ASCII characters keeps its place.
    const std::string wide = on_line("", "", "\u2026x") + "<!-- \u00e9 -->";
    EXPECT_TRUE(ui::lay_out_text_on_paths(wide)->ends_with("</svg><!-- \u00e9 -->"));
}

// Text along an arc of radius 3e37 (once found by the SVG fuzz target, now in its seeds): the
// geometry is clamped before the path is measured, so the document reads and draws at once.
TEST(SvgTextPath, AHugeArcIsClampedAndDrawsAtOnce) {
    std::ifstream in(std::string(KEL_REPO_ROOT) + "/fuzz/seeds/svg_raster/huge_arc_text.svg");
    const std::string svg{std::istreambuf_iterator<char>(in), {}};
    ASSERT_NE(svg.find("3e37"), std::string::npos);
    const auto started = std::chrono::steady_clock::now();
    auto document = ui::SvgDocument::parse(svg);
    ASSERT_TRUE(document) << document.error();
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_TRUE(document->draw_fitted(image));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    auto path = ui::read_path_data("M 0,0 A 3e37,3e37 0 1,1 1,0 L -1e300,5");
    ASSERT_TRUE(path);
    EXPECT_LE(path->boundingRect().width(), 2.1e5);
    EXPECT_EQ(path->currentPosition(), QPointF(-1e5, 5));
}

TEST(SvgTextPath, ReadsAbsolutePathData) {
    struct Row {
        std::string_view d;
        double at;  // fraction of the length
        QPointF expected;
    } rows[] = {
        {"M 0,0 L 100,0", 0.5, {50, 0}},
        {"M0 0L50 0 50 50", 0.75, {50, 25}},
        {"M 0,0 C 0,0 100,0 100,0", 1, {100, 0}},
        // Clockwise on screen over the top, then the other way under it.
        {"M 0,0 A 10,10 0 0,1 20,0", 0.5, {10, -10}},
        {"M 0,0 A 10,10 0 0,0 20,0", 0.5, {10, 10}},
        // Three quarters of a circle from the top, clockwise: right, bottom, left.
        {"M 50,20 A 30,30 0 1,1 20,50", 1.0 / 3, {80, 50}},
        {"M 50,20 A 30,30 0 1,1 20,50", 2.0 / 3, {50, 80}},
        // Radii too small are scaled up to reach.
        {"M 0,0 A 1,1 0 0,1 20,0", 0.5, {10, -10}},
        // An ellipse turned a quarter: its long axis runs down.
        {"M 0,0 A 20,10 90 0,1 0,40", 0.5, {10, 20}},
        {"M 0,0 L 10,0 Z", 0.25, {5, 0}},
    };
    for (const auto& row : rows) {
        auto path = ui::read_path_data(row.d);
        ASSERT_TRUE(path) << row.d;
        QPointF p = path->pointAtPercent(path->percentAtLength(row.at * path->length()));
        EXPECT_NEAR(p.x(), row.expected.x(), 0.05) << row.d;
        EXPECT_NEAR(p.y(), row.expected.y(), 0.05) << row.d;
    }
    for (std::string_view bad : {"", "L 1,1", "m 0,0 l 1,1", "M 0,0 H 10", "M 0,0 L 1",
                                 "M 0,0 L x,1", "M 0,0 A 1,1 0 2,1 3,3", "M 0,0 Q 1,1 2,2"})
        EXPECT_FALSE(ui::read_path_data(bad)) << bad;
}

TEST(SvgTextPath, ReadsTheWholePathGrammar) {
    struct Row {
        std::string_view d;
        std::vector<QPointF> ends;  // where each element of the path ends, in order
    } rows[] = {
        {"m1 1 2 0 0 2z m5 0 h2 v2 H5 V0", {{1, 1}, {3, 1}, {3, 3}, {1, 1}, {6, 1}, {8, 1},
                                            {8, 3}, {5, 3}, {5, 0}}},
        // After a close, a relative command starts from where the subpath began.
        {"M4 4l2 0z l0 3", {{4, 4}, {6, 4}, {4, 4}, {4, 4}, {4, 7}}},
        // A shorthand cubic reflects the last control point; after a line it starts at the pen.
        {"M0 0C0 2 2 2 2 0S4-2 4 0", {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {2, -2}, {4, -2}, {4, 0}}},
        {"M0 0L1 0s1 1 2 0", {{0, 0}, {1, 0}, {1, 0}, {2, 1}, {3, 0}}},
        // Quadratics become cubics with the control point two thirds of the way.
        {"M0 0q3 3 6 0t6 0", {{0, 0}, {2, 2}, {4, 2}, {6, 0}, {8, -2}, {10, -2}, {12, 0}}},
        // Compact numbers and flags.
        {"M0 0l.5.5-1-1", {{0, 0}, {0.5, 0.5}, {-0.5, -0.5}}},
    };
    for (const auto& row : rows) {
        auto path = ui::read_svg_path_data(row.d);
        ASSERT_TRUE(path) << row.d;
        ASSERT_EQ(path->elementCount(), int(row.ends.size())) << row.d;
        for (int i = 0; i < path->elementCount(); ++i) {
            EXPECT_NEAR(path->elementAt(i).x, row.ends[std::size_t(i)].x(), 1e-9) << row.d << " " << i;
            EXPECT_NEAR(path->elementAt(i).y, row.ends[std::size_t(i)].y(), 1e-9) << row.d << " " << i;
        }
    }
    // A relative arc ends where its end is, counted from the pen.
    auto arc = ui::read_svg_path_data("M10 10a5 5 0 0 1 10 0");
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->currentPosition().x(), 20, 1e-9);
    EXPECT_NEAR(arc->currentPosition().y(), 10, 1e-9);
    EXPECT_NEAR(arc->pointAtPercent(0.5).y(), 5, 0.05);
    for (std::string_view bad : {"", "l 1,1", "M 0,0 X 1", "M 0,0 h", "M 0,0 q 1 1 2",
                                 "M 0,0 a 1 1 0 1 1"})
        EXPECT_FALSE(ui::read_svg_path_data(bad)) << bad;
}

}  // namespace
