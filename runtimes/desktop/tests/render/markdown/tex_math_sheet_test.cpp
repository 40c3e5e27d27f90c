/*
 * Lays out whole formulas on a real surface and checks where their boxes and pixels land. Each
 * test builds an element tree with render_latex_math, hands it to a ui::Surface with a fixed
 * viewport, and then reads layout.bounds from the surface's own tree through small depth-first
 * helpers. The fraction test also paints offscreen first, then samples the image at the bounds it
 * found.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/markdown/tex_math.hpp"

namespace {

VopTheme sheet_theme() {
    VopTheme t;
    t.font_mono = "Menlo";
    t.text = 0x000000;
    t.text_muted = 0x808080;
    return t;
}

// A formula sheet as the markdown drawing shows it: blocks, then a line with inline math.
ui::Element formula_sheet() {
    const auto t = sheet_theme();
    const char* blocks[] = {
        "\\frac{a+b}{c} = \\sqrt[3]{x^2+1}",
        "\\begin{pmatrix} 1 & 0 \\\\ 0 & 1 \\end{pmatrix} \\quad f(x) = \\begin{cases} x & x \\ge "
        "0 \\\\ -x & x < 0 \\end{cases}",
        "\\lim_{n \\to \\infty} \\sum_{i=1}^{n} \\frac{1}{i^2} = \\frac{\\pi^2}{6}",
        "E = mc^2 \\tag{1}",
    };
    auto sheet = ui::div().flex_col().w(640).bg(ui::Color::rgb(0xffffff));
    for (const char* b : blocks) sheet.child(markdown::render_latex_math(b, true, 16, t));
    sheet.child(ui::div()
                    .flex_row()
                    .items_center()
                    .px(12)
                    .child(ui::text("Inline: "))
                    .child(markdown::render_latex_math("e^{i\\pi} + 1 = 0", false, 16, t))
                    .child(ui::text(" and ")));
    return sheet;
}

// Finds bars by style alone: a black background and a height of exactly 1 px. This relies on
// sheet_theme making text black, since bars take the text colour; another colour there would leave
// the list empty.
void collect_bars(const ui::Element& e, std::vector<ui::Rect>& out) {
    if (e.style.background == ui::Color::rgb(0x000000) && e.style.height == ui::Length::px(1))
        out.push_back(e.layout.bounds);
    for (const auto& c : e.children) collect_bars(c, out);
}

TEST(TexSheet, FractionBarsArePaintedAsFullRules) {
    ui::Surface s;
    s.set_viewport({640, 560});
    s.set_root(formula_sheet());
    QImage image = ui::render_offscreen(s);
    // Setting the variable keeps a copy of the picture for a person to look at; the checks below
    // run the same either way.
    if (const char* out = std::getenv("KEL_TEX_SHEET_PNG")) image.save(out);

    std::vector<ui::Rect> bars;
    collect_bars(s.root(), bars);
    ASSERT_EQ(bars.size(), 3u);  // a+b over c, 1 over i², π² over 6
    for (const auto& bar : bars) {
        EXPECT_GE(bar.width, 14);
        EXPECT_EQ(bar.height, 1);
        // Every column along the bar is inked in the rows it covers (a bar at a half pixel is
        // spread over two rows); the row 2 px above the bar is mostly paper.
        const int top = int(std::floor(bar.y)), bottom = int(std::ceil(bar.y + bar.height)) - 1;
        int ink = 0, above = 0, n = 0;
        // Rounding the start up and the end down skips columns the bar covers only in part, which
        // could be too pale to count as ink.
        for (int x = int(std::ceil(bar.x)); x < int(bar.x + bar.width); ++x, ++n) {
            int darkest = 255;
            for (int y = top; y <= bottom; ++y)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
            // Black spread evenly over two rows leaves each near grey 127, so the limit of 200
            // still counts it as ink.
            ink += darkest < 200;
            above += qGray(image.pixel(x, top - 2)) < 200;
        }
        EXPECT_EQ(ink, n) << bar.x << "," << bar.y;
        EXPECT_LT(above, n / 2) << bar.x << "," << bar.y;
    }
}

}  // namespace

namespace {

// Matches the whole text of an element, not a part of it. The pointer leads into the tree that was
// searched, so the surface holding that tree must outlive it.
const ui::Element* drawing(const ui::Element& e, std::string_view text) {
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const auto* f = drawing(c, text)) return f;
    return nullptr;
}

TEST(TexSheet, TagReachesTheRightEdgeWithTheBodyCentred) {
    ui::Surface s;
    s.set_viewport({400, 80});
    s.set_root(
        ui::div().w(400).child(markdown::render_latex_math("x \\tag{1}", true, 16, sheet_theme())));
    const auto* close = drawing(s.root(), ")");
    const auto* x = drawing(s.root(), "x");
    ASSERT_TRUE(close && x);
    EXPECT_NEAR(close->layout.bounds.right(), 400 - 12, 1);
    const auto* open = drawing(s.root(), "(");
    // The body is centred in the width the tag leaves (less the gap of 16).
    EXPECT_NEAR(x->layout.bounds.center().x, (12 + open->layout.bounds.x - 16) / 2, 1);
}

// Formulas hold their boxes at their natural sizes (nothing in them can wrap); on a line too
// narrow for them every box must sit where ordinary, shrinkable boxes would have settled.
void allow_shrinking(ui::Element& e) {
    e.style.shrink = 1;
    for (auto& c : e.children) allow_shrinking(c);
}

// Counts the boxes whose bounds are not exactly equal. Only the first mismatch, parent before
// child, is described in the string. When the child counts differ the pairs no longer correspond,
// so that adds one and the descent stops there.
int differing_boxes(const ui::Element& a, const ui::Element& b, std::string& first) {
    int n = a.layout.bounds == b.layout.bounds ? 0 : 1;
    if (n && first.empty())
        first = (a.has_text() ? a.text() : std::string("box")) + " at " +
                std::to_string(a.layout.bounds.x) + "," + std::to_string(a.layout.bounds.width);
    if (a.children.size() != b.children.size()) return n + 1;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        n += differing_boxes(a.children[i], b.children[i], first);
    return n;
}

// Overflowing children reach past their parent's bounds, so the whole subtree has to be searched,
// not just the root.
float rightmost(const ui::Element& e) {
    float r = e.layout.bounds.right();
    for (const auto& c : e.children) r = std::max(r, rightmost(c));
    return r;
}

TEST(TexSheet, FormulasOverflowANarrowLineAtTheirNaturalSize) {
    const char* formulas[] = {
        "\\frac{a_{i}^{2}+\\sqrt[3]{b_i}}{c+\\alpha} + \\sum_{k=1}^{n} x_k^{2}",
        "\\left( \\int_0^1 f(t)\\,dt \\right) + \\begin{pmatrix} 1 & \\beta \\\\ "
        "\\gamma & 0 \\end{pmatrix}",
        "\\text{if } x \\ne 0 \\quad \\overline{AB} \\cdot \\hat{v} \\boxed{y}",
        "E = mc^2 \\tag{1}",
    };
    for (bool display : {true, false}) {
        for (const char* f : formulas) {
            // Builds a new tree on each call, since the elements are moved into the surface.
            // Shrinking is switched on only within the formula; the 90 px parent is the same in
            // both variants.
            auto lay = [&](bool shrinkable) {
                ui::Element e = markdown::render_latex_math(f, display, 16, sheet_theme());
                if (shrinkable) allow_shrinking(e);
                auto s = std::make_unique<ui::Surface>();
                s->set_viewport({90, 200});
                s->set_root(ui::div().w(90).items_start().child(std::move(e)));
                return s;
            };
            auto held = lay(false), shrinkable = lay(true);
            // Shrink factors matter only when the line is too short, so without this check two
            // equal layouts would prove nothing.
            EXPECT_GT(rightmost(held->root()), 90) << f;  // it does overflow the line
            std::string first;
            EXPECT_EQ(differing_boxes(held->root(), shrinkable->root(), first), 0)
                << f << (display ? " (display): " : " (inline): ") << first;
        }
    }
}

}  // namespace
