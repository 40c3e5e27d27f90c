/*
 * Follows TeX math from source text to drawn elements. The parser tests compare node trees with
 * text dumps, demand errors for bad input and resolve symbol names. Most layout tests then inspect
 * the styles of the element tree that render_latex_math returns, without a surface: helpers
 * flatten the tree into glyphs or search it depth first. Where real widths, positions or pixels
 * matter, the tree is put on a surface and painted before its bounds are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"
#include "render/markdown/tex_math.hpp"

namespace {

using markdown::describe_math_nodes;
using markdown::parse_tex_math;
using markdown::render_latex_math;

// A parse error becomes part of the returned string, so a row that fails to parse shows the
// parser's message in the mismatch instead of dereferencing an empty result.
std::string tree(std::string_view source, bool display = false) {
    auto parsed = parse_tex_math(source, display);
    if (!parsed) return "error: " + parsed.error();
    return describe_math_nodes(*parsed);
}

// Expected strings are exact dumps: one node per line, two spaces of indent per level, and a
// newline after the last node.
TEST(TexParser, SubsetParsesToNodeTrees) {
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"{x}", "group\n  ord x\n"},
        {"\\text{a b}", "text\n  textord a\n  spacing\n  textord b\n"},
        {"\\text{if $x$}", "text\n  textord i\n  textord f\n  spacing\n  group\n    ord x\n"},
        {"a \\displaystyle b", "ord a\nstyling\n  ord b\n"},
        {"\\mathrel{x}", "class\n  ord x\n"},
        {"\\operatorname*{arg}", "operatorname\n  ord a\n  ord r\n  ord g\n"},
        {"\\color{red}{x}", "color\n  group\n    ord x\n"},
        {"\\textcolor{red}{x}y", "color\n  ord x\nord y\n"},
        {"\\mathbf{x}", "font mathbf\n  group\n    ord x\n"},
        {"\\boldsymbol\\alpha", "font boldsymbol\n  ord \\alpha\n"},
        {"{\\rm d}x", "group\n  font rm\n    group\n      ord d\nord x\n"},
        {"\\mathop{T}", "op-body limits\n  ord T\n"},
        {"\\sum \\int \\lim \\sin",
         "op \\sum symbol limits\nop \\int symbol\nop \\lim limits\nop \\sin\n"},
        {"\\int\\limits_0 \\sum\\nolimits^1",
         "scripts\n  base: op \\int symbol limits\n  sub: textord 0\nscripts\n  base: op \\sum "
         "symbol\n  sup: textord 1\n"},
        {"a+b=c,", "ord a\natom bin +\nord b\natom rel =\nord c\natom punct ,\n"},
        {"\\alpha 1 \\infty \\le", "ord \\alpha\ntextord 1\ntextord \\infty\natom rel \\le\n"},
        {"\\, \\quad ~", "spacing\nspacing\nspacing\n"},
        {"x^2_i", "scripts\n  base: ord x\n  sup: textord 2\n  sub: ord i\n"},
        {"f''^2",
         "scripts\n  base: ord f\n  sup: group\n    ord \\prime\n    ord \\prime\n    textord 2\n"},
        {"\\overset{a}{=}",
         "scripts\n  base: op-body limits\n    atom rel =\n  sup: group\n    ord a\n"},
        {"\\underset a b", "scripts\n  base: op-body limits\n    ord b\n  sub: ord a\n"},
        {"\\frac12", "frac bar\n  numer: textord 1\n  denom: textord 2\n"},
        {"\\binom nk", "frac ( )\n  numer: ord n\n  denom: ord k\n"},
        {"{a \\over b}",
         "group\n  frac bar\n    numer: group\n      ord a\n    denom: group\n      ord b\n"},
        {"n \\choose k", "frac ( )\n  numer: group\n    ord n\n  denom: group\n    ord k\n"},
        {"\\left( x \\right.", "left-right ( .\n  ord x\n"},
        {"\\sqrt[3]{x}", "sqrt\n  index: group\n    textord 3\n  body: group\n    ord x\n"},
        {"\\begin{matrix}a&b\\\\c&d\\\\\\end{matrix}",
         "array\n  row\n    group\n      ord a\n    group\n      ord b\n  row\n    group\n      "
         "ord c\n    group\n      ord d\n"},
        {"\\begin{array}{c|c}\\hline a\\end{array}", "array\n  row\n    group\n      ord a\n"},
        {"\\begin{cases}a\\end{cases}",
         "left-right \\{ .\n  array\n    row\n      group\n        ord a\n"},
        {"\\begin{pmatrix}a\\end{pmatrix}",
         "left-right ( )\n  array\n    row\n      group\n        ord a\n"},
        {"\\widehat{x}", "accent \\hat\n  base: group\n    ord x\n"},
        {"\\overline x \\underline y", "overline\n  ord x\nunderline\n  ord y\n"},
        {"\\boxed{x}\\cancel y",
         "enclose \\boxed\n  group\n    ord x\nenclose \\cancel\n  ord y\n"},
        {"x \\tag{1}", "tag\n  ord x\n  label\n    textord 1\n"},
        {"\\Bigl( \\bigr)", "delim-size ( 2\ndelim-size ) 1\n"},
        {"{\\tiny x}", "group\n  sizing 1\n    ord x\n"},
        {"\\phantom{x}\\kern3mu\\hspace{1em}\\!\\rule{1pt}{2pt}\\href{u}{x}\\xrightarrow[a]{b}\\\\",
         "empty \\phantom\nempty \\kern\nempty \\hspace\nempty \\!\nempty \\rule\nempty "
         "\\href\nempty \\xrightarrow\nempty \\\\\n"},
        {"% comment\nx", "ord x\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(tree(row.source), row.expected) << row.source;
}

TEST(TexParser, ErrorsAreReportedNotDrawn) {
    // The nesting limit is pinned from both sides: 128 braces parse and 129 do not. Both strings
    // are balanced, so depth is the only thing that can reject the longer one.
    const std::string deep(129, '{');
    const std::string deep_ok = std::string(128, '{') + "x" + std::string(128, '}');
    const std::string deep_bad = deep + "x" + std::string(129, '}');
    // Nests 200 levels without a single brace, each root being the argument of the one before, so
    // the limit has to count command arguments as well as groups.
    const std::string deep_roots = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\\sqrt";
        return s + "x";
    }();
    // Each entry breaks one rule, in order: an unclosed group, a stray closing brace, a doubled
    // superscript, a doubled subscript, an unknown command, an alignment mark outside an array, an
    // unknown environment, a mismatched end, a missing argument, an empty script, \left without
    // \right, \limits after something that is no operator, and a tag inside a group.
    const char* bad[] = {"\\frac{1",
                         "x}",
                         "x^a^b",
                         "x_a_b",
                         "\\foo",
                         "a & b",
                         "\\begin{foo}x\\end{foo}",
                         "\\begin{matrix}a\\end{pmatrix}",
                         "\\frac",
                         "x^",
                         "\\left( x",
                         "x\\limits",
                         "{x \\tag{1}}"};
    for (const char* source : bad) EXPECT_FALSE(parse_tex_math(source, false)) << source;
    EXPECT_FALSE(parse_tex_math(deep_bad, false));
    // Unclosed as well as far too deep; what counts is that the parser returns an error for it
    // instead of recursing once per brace.
    EXPECT_FALSE(parse_tex_math(std::string(8192, '{'), false));
    EXPECT_FALSE(parse_tex_math(deep_roots, false));
    EXPECT_TRUE(parse_tex_math(deep_ok, false));
}

TEST(TexSymbols, ResolveThroughTablesThenFallbackThenName) {
    struct Row {
        const char* name;
        const char* text;
    };
    // A command found nowhere loses its backslash, as \lim becomes lim, and a plain character
    // comes back unchanged. Spacing commands give a blank, while a line break and a lone backslash
    // give an empty string.
    const Row rows[] = {
        {"\\alpha", "\u03b1"},
        {"\\Leftrightarrow", "\u21d4"},
        {"\\sum", "\u2211"},
        {"\\lim", "lim"},
        {"\\,", " "},
        {"\\qquad", " "},
        {"\\\\", ""},
        {"\\", ""},
        {"x", "x"},
        {"\\notin", "\u2209"},
        {"+", "+"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(markdown::resolve_math_symbol(row.name), row.text) << row.name;
}

// ---- layout ----

VopTheme tex_theme() {
    VopTheme t;
    t.font_mono = "Menlo";
    t.text = 0x112233;
    t.text_muted = 0x778899;
    return t;
}

// A copy of what one text element draws. A size or family the element does not set itself is
// recorded as 0 or an empty string, so a missing style fails a comparison instead of passing
// unseen.
struct Glyph {
    std::string text;
    float size;
    std::string family;
    ui::Color color;
};

// Parents come before children and children keep their order, so the list reads left to right in a
// row and top to bottom in a column. Tests index into it on that basis.
void collect(const ui::Element& e, std::vector<Glyph>& out) {
    if (e.has_text()) {
        out.push_back({e.text(), e.style.text.size.value_or(0), e.style.text.family.value_or(""),
                       e.style.text.color.value_or(ui::Color{})});
    }
    for (const auto& c : e.children) collect(c, out);
}

// The glyphs are copies, so callers may pass a temporary tree straight from render_latex_math.
std::vector<Glyph> glyphs(const ui::Element& e) {
    std::vector<Glyph> out;
    collect(e, out);
    return out;
}

// Returns the first match as a pointer into the vector, so the vector must stay alive and
// unchanged while it is used.
const Glyph* glyph(const std::vector<Glyph>& all, std::string_view text) {
    for (const auto& g : all)
        if (g.text == text) return &g;
    return nullptr;
}

// The first element (depth first) that draws this text.
const ui::Element* holder(const ui::Element& e, std::string_view text) {
    // The result points into the tree, unlike the copies from glyphs, so callers keep the tree in
    // a local variable.
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const auto* f = holder(c, text)) return f;
    return nullptr;
}
// The parent of the element drawing this text.
const ui::Element* parent_of(const ui::Element& e, std::string_view text) {
    // Visits elements in the same order as holder, so both settle on the same match. The exception
    // is text on the root itself, which has no parent here and is passed over.
    for (const auto& c : e.children) {
        if (c.has_text() && c.text() == text) return &e;
        if (const auto* f = parent_of(c, text)) return f;
    }
    return nullptr;
}

// Drops the unit. Percentages are therefore compared as whole lengths, as with
// ui::Length::pct(100), and not through this helper.
float px(const ui::Length& l) {
    return l.value;
}

TEST(TexLayout, RawFallbackForEmptyUnparsableAndOversized) {
    const auto t = tex_theme();
    struct Row {
        std::string source;
        float size, expected_size;
    };
    // The fallback is set one below the base size but not under 10.5: 16 gives 15, 14 gives 13,
    // and 10 gives 10.5 rather than 9. The last source is one byte over the 8192 that are still
    // parsed.
    const Row rows[] = {
        {"", 16, 15}, {"  ", 16, 15}, {"\\frac{1", 10, 10.5f}, {std::string(8193, 'x'), 14, 13}};
    for (const auto& row : rows) {
        auto e = render_latex_math(row.source, true, row.size, t);
        // The wrapper stays even in the fallback; its single child carries the source exactly as
        // given, blanks included.
        ASSERT_EQ(e.children.size(), 1u);
        const auto& raw = e.children[0];
        EXPECT_EQ(raw.text(), row.source);
        EXPECT_EQ(raw.style.text.family.value_or(""), "Menlo");
        EXPECT_EQ(raw.style.text.size.value_or(0), row.expected_size);
        EXPECT_EQ(raw.style.text.color, ui::Color::rgb(0x778899));
    }
    // 8192 bytes still reach the parser (and the budget cuts the drawing short).
    auto parsed = render_latex_math(std::string(8192, 'x'), true, 14, t);
    // In the fallback the first child would hold the text itself. Here it is a box of drawn
    // glyphs, and the last of them is the ellipsis.
    EXPECT_FALSE(parsed.children[0].has_text());
    EXPECT_EQ(glyphs(parsed).back().text, "\u2026");
}

TEST(TexLayout, ScriptAndFractionSizesScaleWithFloors) {
    const auto t = tex_theme();
    struct Row {
        const char* source;
        float base;
        const char* text;
        float size;
    };
    // Scripts scale by 0.72 with a floor of 8.5, and fractions by 0.84 with a floor of 9.5. So 16
    // gives 11.52 and 13.44, while at 10 the products 7.2 and 8.4 are raised to the floors.
    // Factors compound: in x^{y^z} the z would be 16 * 0.72 * 0.72 = 8.29, which becomes 8.5.
    // There is a ceiling too, as \Huge at 30 stops at 28.
    const Row rows[] = {
        {"x^2", 16, "2", 11.52f},
        {"\\frac{a}{b}", 16, "b", 13.44f},
        {"x_2", 10, "2", 8.5f},
        {"\\frac{a}{b}", 10, "a", 9.5f},
        {"x^{y^z}", 16, "z", 8.5f},
        {"\\sqrt[3]{x}", 16, "3", 10.88f},
        {"\\Bigl(", 10, "(", 12.8f},
        {"{\\tiny x}", 10, "x", 8.5f},
        {"{\\Huge x}", 30, "x", 28},
        {"\\hat{x}", 16, "^", 12},
        {"\\left( x \\right)", 16, "(", 20},
    };
    for (const auto& row : rows) {
        auto g = glyphs(render_latex_math(row.source, false, row.base, t));
        // Points into g, which lives until the end of this pass of the loop.
        const Glyph* found = glyph(g, row.text);
        ASSERT_NE(found, nullptr) << row.source;
        EXPECT_FLOAT_EQ(found->size, row.size) << row.source;
        EXPECT_EQ(found->family, "Georgia") << row.source;
        EXPECT_EQ(found->color, ui::Color::rgb(0x112233)) << row.source;
    }
}

TEST(TexLayout, ScriptPaddingDependsOnTheOtherScript) {
    const auto t = tex_theme();
    struct Row {
        const char* source;
        const char* script;
        float top, bottom;
    };
    // A lone superscript has 5 px below it and a lone subscript 5 px above it. When both are
    // present, each keeps only 1 px on the side that faces the other.
    const Row rows[] = {
        {"x^2", "2", 0, 5}, {"x_3", "3", 5, 0}, {"x^2_3", "2", 0, 1}, {"x^2_3", "3", 1, 0}};
    for (const auto& row : rows) {
        auto e = render_latex_math(row.source, false, 16, t);
        // The padding sits on the box directly around the glyph, not on the glyph's own element.
        const auto* box = parent_of(e, row.script);
        ASSERT_NE(box, nullptr) << row.source;
        EXPECT_EQ(px(box->style.padding.top), row.top) << row.source;
        EXPECT_EQ(px(box->style.padding.bottom), row.bottom) << row.source;
    }
}

TEST(TexLayout, LimitsStackOnlyInDisplay) {
    const auto t = tex_theme();
    auto block = render_latex_math("\\sum_{i=1}^n", true, 16, t);
    const auto* sum = holder(block, "\u2211");
    ASSERT_NE(sum, nullptr);
    EXPECT_FLOAT_EQ(sum->style.text.size.value_or(0), 20);
    // In display mode the operator and its limits share one column, in the order upper limit,
    // operator, lower limit. The operator itself grows by 1.25, from 16 to 20.
    const auto* column = parent_of(block, "\u2211");
    EXPECT_EQ(column->style.direction, ui::FlexDirection::Column);
    ASSERT_EQ(column->children.size(), 3u);
    EXPECT_EQ(glyphs(column->children[0])[0].text, "n");
    EXPECT_EQ(glyphs(column->children[2])[0].text, "i");

    // Inline, the same source gives a row of two: the operator, then a column holding both
    // scripts. Space-between pushes those scripts to the column's top and bottom ends.
    auto inline_math = render_latex_math("\\sum_{i=1}^n", false, 16, t);
    const auto* row = parent_of(inline_math, "\u2211");
    EXPECT_EQ(row->style.direction, ui::FlexDirection::Row);
    ASSERT_EQ(row->children.size(), 2u);
    EXPECT_EQ(row->children[1].style.direction, ui::FlexDirection::Column);
    EXPECT_EQ(row->children[1].style.justify, ui::Justify::SpaceBetween);
}

// Tests an element before its children, so the outermost match on a branch wins. Like holder, it
// returns a pointer into the tree that was passed in.
const ui::Element* find_if(const ui::Element& e,
                           const std::function<bool(const ui::Element&)>& pred) {
    if (pred(e)) return &e;
    for (const auto& c : e.children)
        if (const auto* f = find_if(c, pred)) return f;
    return nullptr;
}

TEST(TexLayout, FractionBarAndBinomialParentheses) {
    const auto t = tex_theme();
    auto frac = render_latex_math("\\frac{1}{2}", false, 16, t);
    // The bar is recognised as the first element with a background that differs from the default
    // colour, which works as long as nothing else in the fraction is filled.
    const auto* bar =
        find_if(frac, [](const ui::Element& e) { return (e.style.background != ui::Color{}); });
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(px(bar->style.height), 1);
    // The bar fills its parent's width, but the minimum keeps it visible over narrow content such
    // as single digits. The sheet test checks the same 14 px after layout.
    EXPECT_EQ(px(bar->style.min_width), 14);
    EXPECT_EQ(bar->style.width, ui::Length::pct(100));
    EXPECT_EQ(bar->style.background, ui::Color::rgb(0x112233));

    // A binomial is a fraction without a bar, so no element may have a background. Its four glyphs
    // are the two parentheses around n and k, and the parentheses are 16 * 1.35 = 21.6.
    auto binom = render_latex_math("\\binom{n}{k}", false, 16, t);
    EXPECT_EQ(
        find_if(binom, [](const ui::Element& e) { return (e.style.background != ui::Color{}); }),
        nullptr);
    auto g = glyphs(binom);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].text, "(");
    EXPECT_FLOAT_EQ(g[0].size, 21.6f);
    EXPECT_EQ(g[3].text, ")");
    EXPECT_FLOAT_EQ(g[3].size, 21.6f);
}

TEST(TexLayout, DotDelimiterDrawsNoGlyph) {
    // The dot still has to pair with \right for the formula to parse, but it adds no text element,
    // which leaves two glyphs instead of three.
    auto g = glyphs(render_latex_math("\\left. x \\right|", false, 16, tex_theme()));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].text, "x");
    // The typed bar is drawn as U+2223, so searching the tree for the ASCII character would find
    // nothing.
    EXPECT_EQ(g[1].text, "\u2223");
}

TEST(TexLayout, RootWithIndex) {
    const auto t = tex_theme();
    auto root = render_latex_math("\\sqrt[3]{x}", false, 16, t);
    const auto* sign = holder(root, "\u221a");
    ASSERT_NE(sign, nullptr);
    EXPECT_FLOAT_EQ(sign->style.text.size.value_or(0), 18.4f);
    // Index, root sign and radicand are siblings in one row. The 6 px under the index raise it,
    // and the sign is set at 16 * 1.15 = 18.4.
    const auto* row = parent_of(root, "\u221a");
    ASSERT_EQ(row->children.size(), 3u);
    EXPECT_EQ(px(row->children[0].style.padding.bottom), 6);
    EXPECT_EQ(glyphs(row->children[0])[0].text, "3");
    const auto& radicand = row->children[2];
    // The line over the radicand is its own top border, so it is as wide as the content without a
    // separate element. Edges are listed top, right, bottom, left.
    EXPECT_EQ(radicand.style.border_width, (ui::Edges<float>{1, 0, 0, 0}));
    EXPECT_EQ(radicand.style.border_color.top, ui::Color::rgb(0x112233));
    EXPECT_EQ(px(radicand.style.padding.top), 1);
    EXPECT_EQ(glyphs(radicand)[0].text, "x");
}

TEST(TexLayout, EnclosureBorderOnlyForBoxes) {
    const auto t = tex_theme();
    auto boxed_tree = render_latex_math("\\boxed{x}", false, 16, t);
    auto cancel_tree = render_latex_math("\\cancel{x}", false, 16, t);
    // Asks for both a left and a top border, so a box with only a top line, like a radicand, does
    // not match.
    auto bordered = [](const ui::Element& e) {
        return e.style.border_width.left == 1 && e.style.border_width.top == 1;
    };
    const auto* box = find_if(boxed_tree, bordered);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->style.border_width, (ui::Edges<float>{1, 1, 1, 1}));
    EXPECT_EQ(px(box->style.padding.left), 5);
    EXPECT_EQ(find_if(cancel_tree, bordered), nullptr);
    // \cancel keeps the 5 px padding of the enclosure and differs from \boxed only in lacking the
    // border checked above.
    EXPECT_NE(
        find_if(cancel_tree, [](const ui::Element& e) { return px(e.style.padding.left) == 5; }),
        nullptr);
}

TEST(TexLayout, TagSitsRightInMutedParentheses) {
    const auto t = tex_theme();
    auto e = render_latex_math("E=mc^2 \\tag{1}", true, 16, t);
    // The formula has no other parenthesis, so the first one found belongs to the tag. A body
    // containing one would lead this search astray.
    const auto* tag_row = parent_of(e, "(");
    ASSERT_NE(tag_row, nullptr);
    // Only the parentheses are muted, through the colour on their row. The label between them sets
    // the normal text colour itself and is 16 * 0.88 = 14.08 in size.
    EXPECT_EQ(tag_row->style.text.color, ui::Color::rgb(0x778899));
    ASSERT_EQ(tag_row->children.size(), 3u);
    EXPECT_EQ(tag_row->children[2].text(), ")");
    const auto* one = holder(tag_row->children[1], "1");
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(one->style.text.size.value_or(0), 14.08f);
    EXPECT_EQ(one->style.text.color, ui::Color::rgb(0x112233));
    // Stacked inline scripts also use space-between, but the search goes from the outside in and
    // meets the full-width line first.
    const auto* line = find_if(
        e, [](const ui::Element& x) { return x.style.justify == ui::Justify::SpaceBetween; });
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->style.width, ui::Length::pct(100));
    EXPECT_EQ(line->children[0].style.grow, 1);  // the body's box takes the free width
}

TEST(TexLayout, BudgetAndDepthCutWithEllipsis) {
    const auto t = tex_theme();
    // Drawing stops after 512 glyphs, and the ellipsis comes on top of that budget, hence 513
    // entries with the ellipsis at index 512. It takes the muted colour to set it apart from the
    // formula.
    auto letters = glyphs(render_latex_math(std::string(600, 'a'), false, 16, t));
    ASSERT_EQ(letters.size(), 513u);
    EXPECT_EQ(letters[511].text, "a");
    EXPECT_EQ(letters[512].text, "\u2026");
    EXPECT_EQ(letters[512].color, ui::Color::rgb(0x778899));

    // Thirty levels are well within what the parser accepts, so the cut seen here comes from the
    // separate, lower depth limit of the drawing.
    const std::string nested = std::string(30, '{') + "x" + std::string(30, '}');
    auto e = render_latex_math(nested, false, 16, t);
    auto g = glyphs(e);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].text, "\u2026");
    // Wrapper, top row, then 24 levels of group row: the ellipsis stands at the 24th.
    int levels = 0;
    // Starts at the top row inside the wrapper and follows first children down. It stops at the
    // box whose first child is text, which is the one holding the ellipsis, so each pass counts
    // one group row.
    const ui::Element* at = &e.children[0];
    while (!at->children.empty() && !at->children[0].has_text()) {
        at = &at->children[0];
        ++levels;
    }
    EXPECT_EQ(levels, 24);
}

TEST(TexLayout, FontsAndColoursChangeNothingPhantomDrawsNothing) {
    const auto t = tex_theme();
    // Font and colour commands are parsed but leave the drawing as it was: \mathbf gives the same
    // text, size and family as plain x, and \color{red} keeps the theme's text colour.
    auto plain = glyphs(render_latex_math("x", false, 16, t));
    auto bold = glyphs(render_latex_math("\\mathbf{x}", false, 16, t));
    ASSERT_EQ(bold.size(), 1u);
    EXPECT_EQ(bold[0].text, plain[0].text);
    EXPECT_EQ(bold[0].size, plain[0].size);
    EXPECT_EQ(bold[0].family, plain[0].family);
    auto red = glyphs(render_latex_math("\\color{red}{x}", false, 16, t));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].color, ui::Color::rgb(0x112233));
    EXPECT_TRUE(glyphs(render_latex_math("\\phantom{x}", false, 16, t)).empty());
}

// Text in a formula reads as words: its letters and inner spaces are one run in the glyph font,
// spaces at its ends boxes of their own, a nested formula drawn between its runs.
TEST(TexLayout, TextAndOperatorNamesAreRunsOfWords) {
    const auto t = tex_theme();
    struct Row {
        const char* source;
        std::vector<std::string> drawn;
    };
    // The spaces around "if" and the one from \, are boxes without text, so glyphs does not report
    // them; only spaces inside a run, as in "hello world", appear. The parser yields one node per
    // letter, so these rows also show that the letters are joined again before drawing.
    const Row rows[] = {
        {"\\text{hello world}", {"hello world"}},
        {"x\\text{ if }y", {"x", "if", "y"}},
        {"\\text{if $x$ and}", {"if", "x", "and"}},
        {"\\operatorname{arg}\\,x", {"arg", "x"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> drawn;
        for (const auto& g : glyphs(render_latex_math(row.source, false, 16, t)))
            drawn.push_back(g.text);
        EXPECT_EQ(drawn, row.drawn) << row.source;
    }
    // Laid out, the words are as wide as the font sets them, and the spaces at the ends of
    // " if " stay: "if" stands off x and y.
    ui::Surface surface;
    surface.set_viewport({400, 100});
    surface.set_root(ui::div().p(8).items_start().child(
        render_latex_math("x\\text{ if }y\\text{hello world}", false, 16, t)));
    // Called for the layout it performs; the image is not needed. The lookups below go through
    // surface.root(), because the formula was moved into the surface.
    ui::render_offscreen(surface);
    const ui::Element* words = holder(surface.root(), "hello world");
    const ui::Element* x = holder(surface.root(), "x");
    const ui::Element* when = holder(surface.root(), "if");
    ASSERT_TRUE(words && x && when);
    // Measures the same runs in the same font with unlimited width, so nothing wraps. A run
    // squeezed or broken by the layout would come out narrower than this.
    ui::TextStyle glyph_font;
    glyph_font.family = *words->style.text.family;
    glyph_font.size = 16;
    const float natural =
        ui::shared_text_measurer().measure(words->runs, glyph_font, ui::kInfinity).width;
    EXPECT_NEAR(words->layout.bounds.width, natural, 0.5f);
    // The distance runs from the right edge of x to the left edge of "if", so it is the leading
    // space of the text that has to fill it.
    EXPECT_GE(when->layout.bounds.x - (x->layout.bounds.x + x->layout.bounds.width), 5.f);
}

TEST(TexLayout, DisplayAndInlineWrappers) {
    const auto t = tex_theme();
    auto block = render_latex_math("x", true, 16, t);
    EXPECT_EQ(block.style.direction, ui::FlexDirection::Row);
    EXPECT_EQ(block.style.width, ui::Length::pct(100));
    EXPECT_EQ(block.style.justify, ui::Justify::Center);
    EXPECT_EQ(block.style.align_items, ui::Align::Center);
    // Edges go top, right, bottom, left: 10 px above and below, 12 px at the sides. The tag test
    // on the sheet counts on the same 12 when it expects the closing parenthesis at 400 - 12.
    EXPECT_EQ(block.style.padding, (ui::Edges<ui::Length>{ui::Length::px(10), ui::Length::px(12),
                                                          ui::Length::px(10), ui::Length::px(12)}));
    auto inline_math = render_latex_math("x", false, 16, t);
    // Inline formulas get 2 px on either side and nothing above.
    EXPECT_EQ(px(inline_math.style.padding.left), 2);
    EXPECT_EQ(px(inline_math.style.padding.right), 2);
    EXPECT_EQ(px(inline_math.style.padding.top), 0);
}

}  // namespace

namespace tex_marks {

// `\vec` puts a drawn arrow over its base (a combining arrow alone draws nothing); `\|` and
// `\Vert` are an upright double bar, not the slanted "parallel" sign.
TEST(TexMarks, VecDrawsAnArrowOverItsBaseAndTheDoubleBarStandsUpright) {
    // holder and the short name render_latex_math come from the unnamed namespace above, whose
    // members are visible throughout this source file.
    VopTheme t;
    t.text = 0x000000;
    auto formula = render_latex_math("\\vec{v}", false, 24, t);
    EXPECT_FALSE(holder(formula, "\u20d7")) << "no lone combining mark";

    ui::Surface surface;
    surface.set_viewport({200, 100});
    // The tree moves into the surface here, so everything after this searches surface.root() and
    // no longer touches the local variable.
    surface.set_root(ui::div().p(8).items_start().child(std::move(formula)));
    const QImage shot = ui::render_offscreen(surface);
    const ui::Element* arrow = nullptr;
    // A std::function, because the lambda has to call itself by name. It keeps the first element
    // that has a painter: the arrow is drawn by code and holds no text, so holder could not find
    // it.
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
        if (e.painter() && !arrow) arrow = &e;
        for (const auto& c : e.children) walk(c);
    };
    walk(surface.root());
    ASSERT_TRUE(arrow) << "the arrow is painted";
    const ui::Element* base = holder(surface.root(), "v");
    ASSERT_TRUE(base);
    const ui::Rect a = arrow->layout.bounds, b = base->layout.bounds;
    // Half a pixel of overlap is allowed between the arrow's lower edge and the top of the base,
    // to leave room for fractional positions.
    EXPECT_LE(a.y + a.height, b.y + 0.5f) << "over its base";
    EXPECT_NEAR(a.x + a.width / 2, b.x + b.width / 2, 1.f) << "centred on it";
    // Inked columns across most of the arrow's width: a horizontal stroke, not a dot.
    int inked_columns = 0;
    // A column counts once if any pixel in it is darker than mid grey, whatever its height. An
    // arrow 10 px wide needs 7 such columns, which a stroke supplies and a dot would not.
    for (int x = int(a.x); x < int(a.x + a.width); ++x) {
        bool inked = false;
        for (int y = int(a.y); y < int(a.y + a.height); ++y)
            inked = inked || qGray(shot.pixel(x, y)) < 128;
        inked_columns += inked;
    }
    EXPECT_GE(inked_columns, int(a.width * 0.7f));

    // All the spellings must resolve to U+2016. Checking that U+2225 is absent as well guards
    // against a symbol table that maps one of them to the slanted sign.
    for (const char* source : {"\\|x\\|", "\\Vert x \\Vert", "\\lVert x \\rVert"}) {
        auto norm = render_latex_math(source, false, 16, t);
        EXPECT_TRUE(holder(norm, "\u2016")) << source;
        EXPECT_FALSE(holder(norm, "\u2225")) << source;
    }
}

}  // namespace tex_marks
