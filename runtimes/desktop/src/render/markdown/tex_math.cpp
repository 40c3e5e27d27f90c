// Layout of parsed TeX math as nested flex boxes. A formula is parsed and laid out again on every
// frame, so the walk is bounded: one shared node budget per formula and a nesting limit.

#include "render/markdown/tex_math.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>

namespace markdown {
namespace {

// A longer source is never handed to the parser: render_latex_math shows it raw. The test is
// inclusive, so a source of exactly 8192 bytes is still parsed.
constexpr std::size_t kMaxSourceBytes = 8192;
// Counted down once per drawn node, per font wrapper and per letter or space of a text run. At
// zero the lists being drawn end in an ellipsis mark, so one formula cannot fill a frame with
// boxes.
constexpr unsigned kNodeBudget = 512;
constexpr unsigned kMaxDepth = 24;  // deeper nodes become an ellipsis mark
constexpr std::string_view kGlyphFamily = "Georgia";

ui::Color colour(std::uint32_t rgb) {
    return ui::Color::rgb(rgb);
}

// Boxes are built in place, each in its parent's list: a formula has hundreds of them, each large,
// and moving them out through return values cost as much as laying them out.
ui::Element& add(ui::Element& parent) {
    // Adding another child to the same parent may move the earlier ones, so a returned reference
    // must be finished with first unless room was reserved. That is why the drawing functions
    // below reserve before they hold on to a box.
    return parent.children.emplace_back();
}

void glyph(ui::Element& e, std::string_view text, float size, const VopTheme& theme) {
    e.run(text).font_family(kGlyphFamily).text_size(size).text_color(colour(theme.text)).nowrap();
}

void ellipsis_mark(ui::Element& e, float size, const VopTheme& theme) {
    e.run("\u2026").text_size(size).text_color(colour(theme.text_muted)).nowrap();
}

// The fallback for a formula that was not parsed. The text is one point smaller than its
// surroundings but not below 10.5: 14 gives 13, and 11 gives 10.5. Unlike a glyph it is not marked
// nowrap.
void raw_source(ui::Element& e, std::string_view source, float size, const VopTheme& theme) {
    e.run(source)
        .font_family(theme.font_mono)
        .text_size(std::max(size - 1, 10.5f))
        .text_color(colour(theme.text_muted));
}

// Sides go clockwise from the top, the same order as border_widths takes them below.
void pad(ui::Element& e, float top, float right, float bottom, float left) {
    e.padding(
        {ui::Length::px(top), ui::Length::px(right), ui::Length::px(bottom), ui::Length::px(left)});
}

// Every glyph of a formula is unbreakable, so no box in it can get narrower (or shorter) than its
// natural size: shrinking one never changes the layout. Saying so spares the layout the
// min-content passes it would otherwise run through every nested box, each frame.
void hold_natural_size(ui::Element& e) {
    e.style.shrink = 0;
    // Visits just the children present at the time of the call, so it has to run after the whole
    // formula has been built.
    for (auto& c : e.children) hold_natural_size(c);
}

// Declared ahead because the recursion is mutual: Walk draws a node's parts through these two
// functions, and draw_math_node makes a new Walk for the node it draws.
void draw_math_nodes(ui::Element& row, const MathList& nodes, bool display, float font_size,
                     const VopTheme& theme, unsigned depth, unsigned& budget);
void draw_math_node(ui::Element& out, const MathNode& node, bool display, const VopTheme& theme,
                    unsigned depth, unsigned& budget, float font_size);

// Visitor with one draw overload per node kind. It carries what stays the same down the tree, the
// theme and the shared budget, while display mode, font size and depth travel as arguments because
// they change from level to level. Both members are references, so it must not outlive the call
// that made it.
struct Walk {
    const VopTheme& theme;
    unsigned& budget;

    // Depth is passed on unchanged because draw_math_nodes adds the one level for the nodes in the
    // list itself.
    void list(ui::Element& out, const MathList& nodes, bool display, float s,
              unsigned depth) const {
        draw_math_nodes(out, nodes, display, s, theme, depth, budget);
    }
    // Adds the level here, as there is no list in between. In \frac{a}{b} at the top, the fraction
    // is drawn at depth 1, the numerator's group at 2 and the letter a at 3.
    void child(ui::Element& out, const MathNode& n, bool display, float s, unsigned depth) const {
        draw_math_node(out, n, display, theme, depth + 1, budget, s);
    }

    void operator()(ui::Element& out, const MathNode& n, bool display, float s,
                    unsigned depth) const {
        std::visit([&](const auto& kind) { draw(out, kind, display, s, depth); }, n.v);
    }

    // Text and operator names are joined into words. The other group kinds are drawn as plain
    // rows, so a style switch or a colour leaves no mark on the drawing.
    void draw(ui::Element& out, const MathGroup& g, bool display, float s, unsigned depth) const {
        if (g.kind == MathGroup::Kind::Text || g.kind == MathGroup::Kind::OperatorName)
            return words(out, g.body, display, s, depth);
        list(out, g.body, display, s, depth);
    }

    // Text in a formula ("\text{if }", "\operatorname{arg}") reads as words, not as a row of
    // symbols: its letters and the spaces between them are one run, so they keep the font's own
    // spacing. Spaces at a run's ends would hang there, so they stay boxes of their own; anything
    // else inside (a nested formula) is drawn between the runs.
    void words(ui::Element& out, const MathList& body, bool display, float s,
               unsigned depth) const {
        // No gap is set here, unlike in draw_math_nodes: the pieces of a text must not be pushed
        // apart.
        out.flex_row().items_center();
        std::string text;
        auto flush = [&] {
            // Splits the collected text into leading spaces, a middle run and trailing spaces. For
            // " if " first is 1, so lead is 1 and trail is 4 - 1 - 2 = 1, which leaves "if" as the
            // run. Text of spaces alone counts wholly as lead with trail 0, so no space is drawn
            // twice, and empty text adds nothing.
            const std::size_t first = text.find_first_not_of(' ');
            const std::size_t lead = first == std::string::npos ? text.size() : first;
            const std::size_t trail =
                first == std::string::npos ? 0 : text.size() - 1 - text.find_last_not_of(' ');
            // Five pixels is also the width a MathSpacing node gets outside text.
            for (std::size_t i = 0; i < lead; ++i) add(out).w(5);
            if (first != std::string::npos)
                glyph(add(out), std::string_view(text).substr(lead, text.size() - lead - trail), s,
                      theme);
            for (std::size_t i = 0; i < trail; ++i) add(out).w(5);
            text.clear();
        };
        for (const MathNode& n : body) {
            // Tested before each node, which keeps the unsigned budget from wrapping in the
            // decrements below. What was collected so far is flushed first so that the mark comes
            // after it.
            if (budget == 0) {
                flush();
                ellipsis_mark(add(out), s, theme);
                return;
            }
            // A letter costs one unit even though it shares its box with its neighbours, so long
            // text uses up the budget as fast as symbols do.
            if (const auto* t = std::get_if<MathTextOrd>(&n.v)) {
                --budget;
                text += resolve_math_symbol(t->text);
            } else if (const auto* o = std::get_if<MathOrd>(&n.v)) {
                --budget;
                text += resolve_math_symbol(o->text);
            } else if (std::holds_alternative<MathSpacing>(n.v)) {
                --budget;
                text += ' ';
            } else {
                // The pending letters go out before the nested node, otherwise they would appear
                // after it. The child charges the budget itself.
                flush();
                child(add(out), n, display, s, depth);
            }
        }
        flush();
    }
    void draw(ui::Element& out, const MathOpBody& o, bool display, float s, unsigned depth) const {
        list(out, o.body, display, s, depth);
    }
    // The limits flag is not used here. It takes effect in the drawing of MathScripts, which asks
    // has_limits about its base.
    void draw(ui::Element& out, const MathOpName& o, bool, float s, unsigned) const {
        glyph(out, resolve_math_symbol(o.name), o.symbol ? s * 1.25f : s, theme);
        out.px(2);
    }
    void draw(ui::Element& out, const MathAtom& a, bool, float s, unsigned) const {
        glyph(out, resolve_math_symbol(a.text), s, theme);
        out.px(2);
    }
    void draw(ui::Element& out, const MathOrd& o, bool, float s, unsigned) const {
        glyph(out, resolve_math_symbol(o.text), s, theme);
    }
    void draw(ui::Element& out, const MathTextOrd& o, bool, float s, unsigned) const {
        glyph(out, resolve_math_symbol(o.text), s, theme);
    }
    void draw(ui::Element& out, const MathSpacing&, bool, float, unsigned) const { out.w(5); }

    // Looks at the base node itself and not inside it, so an operator wrapped in a braced group or
    // a font command counts as having no limits and gets its scripts at the side.
    static bool has_limits(const MathNode& base) {
        if (const auto* op = std::get_if<MathOpName>(&base.v)) return op->limits;
        if (const auto* op = std::get_if<MathOpBody>(&base.v)) return op->limits;
        return false;
    }

    void draw(ui::Element& out, const MathScripts& sc, bool display, float s,
              unsigned depth) const {
        // Scripts shrink to 72 percent but stay readable: at 16 they get 11.52, while at 10 the
        // product 7.2 is raised to 8.5. Nested scripts shrink again from there and stop at the
        // same floor.
        const float t = std::max(0.72f * s, 8.5f);
        // Stacked layout: superscript above, base in the middle, subscript below. Outside display
        // mode the same operator falls through to the side layout. The scripts are drawn with
        // display off, so an operator inside a limit does not stack its own limits.
        if (display && sc.base && has_limits(*sc.base)) {
            out.flex_col().items_center().px(3);
            out.children.reserve(3);
            if (sc.sup) child(add(out), *sc.sup, false, t, depth);
            child(add(out), *sc.base, true, s, depth);
            if (sc.sub) child(add(out), *sc.sub, false, t, depth);
            return;
        }
        out.flex_row().items_center();
        out.children.reserve(2);
        // The base is null for a formula that starts with a script, such as "^2". The script
        // column is then the sole child.
        if (sc.base) child(add(out), *sc.base, display, s, depth);
        ui::Element& scripts = add(out);
        scripts.flex_col().justify_between();
        pad(scripts, 0, 0, 0, 1);
        scripts.children.reserve(2);
        // The row centres the script column, so padding is what moves a lone script off the
        // middle: 5 pixels below push a superscript up, and 5 above push a subscript down. With
        // both present one pixel on each facing side just keeps them apart.
        if (sc.sup) {
            ui::Element& box = add(scripts);
            pad(box, 0, 0, sc.sub ? 1 : 5, 0);
            child(add(box), *sc.sup, false, t, depth);
        }
        if (sc.sub) {
            ui::Element& box = add(scripts);
            pad(box, sc.sup ? 1 : 5, 0, 0, 0);
            child(add(box), *sc.sub, false, t, depth);
        }
    }

    // A delimiter glyph, or nothing for an absent one or ".".
    void delimiter(ui::Element& row, std::string_view delim, float size) const {
        if (!delim.empty() && delim != ".")
            glyph(add(row), resolve_math_symbol(delim), size, theme);
    }

    // The incoming display flag is ignored and both parts are drawn with it off, so a sum inside a
    // fraction keeps its limits at the side. The parts are 84 percent of the size with a floor of
    // 9.5: 16 gives 13.44.
    void draw(ui::Element& out, const MathFrac& f, bool, float s, unsigned depth) const {
        const float p = std::max(0.84f * s, 9.5f);
        const bool delimited = !f.left_delim.empty() || !f.right_delim.empty();
        ui::Element* column = &out;
        // With a delimiter the fraction becomes the middle child of a row. Without one it is built
        // straight in out, which saves a box.
        if (delimited) {
            out.flex_row().items_center().gap(2);
            out.children.reserve(3);
            delimiter(out, f.left_delim, s * 1.35f);
            column = &add(out);
        }
        column->flex_col().items_center().px(3);
        column->children.reserve(3);
        if (f.numer) child(add(*column), *f.numer, false, p, depth);
        // The rule spans the wider of the two parts and is at least 14 pixels wide, so a fraction
        // of two narrow letters still gets a visible bar.
        if (f.bar)
            add(*column).w_full().min_w(14).h(1).my(ui::Length::px(1.5f)).bg(colour(theme.text));
        if (f.denom) child(add(*column), *f.denom, false, p, depth);
        if (delimited) delimiter(out, f.right_delim, s * 1.35f);
    }

    // The delimiters get a fixed 1.25 times the font size and do not grow with the height of the
    // body. A "." on either side draws nothing.
    void draw(ui::Element& out, const MathLeftRight& l, bool display, float s,
              unsigned depth) const {
        out.flex_row().items_center().gap(2);
        out.children.reserve(3);
        delimiter(out, l.left, s * 1.25f);
        list(add(out), l.body, display, s, depth);
        delimiter(out, l.right, s * 1.25f);
    }

    void draw(ui::Element& out, const MathSqrt& r, bool display, float s, unsigned depth) const {
        out.flex_row().items_center().px(1.5f);
        out.children.reserve(3);
        // The row centres its children, so the 6 pixels under the index lift it into the crook of
        // the root sign.
        if (r.index) {
            ui::Element& box = add(out);
            pad(box, 0, 0, 6, 0);
            child(add(box), *r.index, false, std::max(0.68f * s, 8.5f), depth);
        }
        glyph(add(out), "\u221a", s * 1.15f, theme);
        ui::Element& radicand = add(out);
        pad(radicand, 1, 2.5f, 0, 2.5f);
        // The top border alone is drawn. It is the bar that continues the root sign over the
        // radicand.
        radicand.border_widths({1, 0, 0, 0}).border_color(colour(theme.text));
        if (r.body) child(add(radicand), *r.body, display, s, depth);
    }

    void draw(ui::Element& out, const MathArray& a, bool display, float s, unsigned depth) const {
        out.flex_col().gap(4).px(4);
        out.children.reserve(a.rows.size());
        for (const auto& cells : a.rows) {
            ui::Element& row = add(out);
            row.flex_row().items_center().gap(10);
            row.children.reserve(cells.size());
            for (const auto& cell : cells) child(add(row), cell, display, s, depth);
        }
    }

    void draw(ui::Element& out, const MathAccent& a, bool display, float s, unsigned depth) const {
        out.flex_col().items_center();
        out.children.reserve(2);
        ui::Element& mark = add(out);
        if (a.label == "\\vec") {
            // The vector arrow is a combining character, which draws nothing on its own: it is
            // painted as a short arrow over the base instead.
            vector_arrow(mark, s);
        } else {
            glyph(mark, resolve_math_symbol(a.label), std::max(0.75f * s, 8.5f), theme);
            // A line height below the glyph size pulls the mark down towards the base. At 16 the
            // mark is 12 high on a line of 10.4.
            mark.line_height_px(std::max(0.65f * s, 7.f));
        }
        if (a.base) child(add(out), *a.base, display, s, depth);
    }

    // Sized by the font and not by the base: at 16 the box is 11.2 by 6.4 pixels, and it never
    // gets smaller than 8 by 5. The colour is captured by value because the painter runs after
    // this Walk is gone.
    void vector_arrow(ui::Element& mark, float s) const {
        const float width = std::max(0.7f * s, 8.f), height = std::max(0.4f * s, 5.f);
        mark.w(width).h(height).paint_with([ink = colour(theme.text)](QPainter& p,
                                                                       const ui::Rect& r) {
            // The shaft lies at 55 percent of the height and the head reaches 45 percent to either
            // side, so its lower end meets the bottom of the box exactly and nothing is drawn
            // beneath it.
            const float y = r.y + r.height * 0.55f, head = r.height * 0.45f;
            const QPointF tip(r.x + r.width - 0.5f, y);
            // The pen and the render hint are undone by the restore, so they do not leak into what
            // is painted next.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(QColor(ink.r, ink.g, ink.b, ink.a), std::max(1.f, r.height * 0.16f));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawLine(QPointF(r.x + 0.5f, y), tip);
            p.drawPolyline(std::array<QPointF, 3>{QPointF(tip.x() - head, y - head), tip,
                                                  QPointF(tip.x() - head, y + head)}
                               .data(),
                           3);
            p.restore();
        });
    }

    // Shared by overline and underline. The flag picks the side that gets both the one-pixel
    // border and the one pixel of padding that keeps the rule off the glyphs.
    void ruled(ui::Element& out, const MathChild& body, bool top, bool display, float s,
               unsigned depth) const {
        pad(out, top ? 1 : 0, 0, top ? 0 : 1, 0);
        out.border_widths({top ? 1.f : 0.f, 0, top ? 0.f : 1.f, 0})
            .border_color(colour(theme.text));
        if (body) child(add(out), *body, display, s, depth);
    }
    void draw(ui::Element& out, const MathOverline& o, bool display, float s,
              unsigned depth) const {
        ruled(out, o.body, true, display, s, depth);
    }
    void draw(ui::Element& out, const MathUnderline& u, bool display, float s,
              unsigned depth) const {
        ruled(out, u.body, false, display, s, depth);
    }

    void draw(ui::Element& out, const MathEnclose& e, bool display, float s, unsigned depth) const {
        out.px(5).py(2);
        // The label is the command's name, so \boxed, \fbox and \colorbox match and get a frame,
        // while the \cancel family gets the padding without one.
        if (e.label.find("box") != std::string::npos) out.border(1, colour(theme.text));
        if (e.body) child(add(out), *e.body, display, s, depth);
    }

    void draw(ui::Element& out, const MathTag& t, bool display, float s, unsigned depth) const {
        // The body sits in a box that takes all the free width and centres its content, which
        // leaves the tag at the right edge. This needs a parent of full width, which
        // render_latex_math sees to for a tagged formula.
        out.flex_row().w_full().items_center().justify_between().gap(16);
        out.children.reserve(2);
        ui::Element& centred = add(out);
        centred.flex_row().flex_1().justify_center();
        list(add(centred), t.body, display, s, depth);
        ui::Element& tag = add(out);
        tag.flex_row().items_center().text_color(colour(theme.text_muted));
        tag.children.reserve(3);
        add(tag).run("(");
        list(add(tag), t.tag, false, std::max(0.88f * s, 10.f), depth);
        add(tag).run(")");
    }

    // Steps of 14 percent: sizes 1 to 4 scale by 1.14, 1.28, 1.42 and 1.56. Larger numbers are
    // held at 4.
    void draw(ui::Element& out, const MathDelimSizing& d, bool, float s, unsigned) const {
        glyph(out, resolve_math_symbol(d.delim),
              s * (1 + 0.14f * static_cast<float>(std::min(d.size, 4))), theme);
    }

    // Maps the parser's size numbers, where 6 is normal, to a factor on the current size and not
    // on the formula's own. Nested switches therefore multiply: two of size 11 take 16 to 20.8 and
    // then 27.04. The clamp to 8.5 and 28 stops a third.
    void draw(ui::Element& out, const MathSizing& z, bool display, float s, unsigned depth) const {
        float f = 1.3f;
        if (z.size >= 1 && z.size <= 3)
            f = 0.78f;
        else if (z.size == 4 || z.size == 5)
            f = 0.9f;
        else if (z.size == 6)
            f = 1.0f;
        else if (z.size == 7 || z.size == 8)
            f = 1.15f;
        list(out, z.body, display, std::min(28.f, std::max(8.5f, s * f)), depth);
    }

    // Font wrappers are passed through before a node is drawn; an empty one draws nothing.
    void draw(ui::Element&, const MathFont&, bool, float, unsigned) const {}
    void draw(ui::Element&, const MathEmpty&, bool, float, unsigned) const {}
};

void draw_math_nodes(ui::Element& row, const MathList& nodes, bool display, float font_size,
                     const VopTheme& theme, unsigned depth, unsigned& budget) {
    row.flex_row().items_center().gap(1.5f);
    row.children.reserve(nodes.size());
    for (const auto& n : nodes) {
        // Once the budget is gone a single ellipsis stands for all the remaining nodes of this
        // list.
        if (budget == 0) {
            ellipsis_mark(add(row), font_size, theme);
            break;
        }
        draw_math_node(add(row), n, display, theme, depth + 1, budget, font_size);
    }
}

void draw_math_node(ui::Element& out, const MathNode& node, bool display, const VopTheme& theme,
                    unsigned depth, unsigned& budget, float font_size) {
    if (depth > kMaxDepth || budget == 0) return ellipsis_mark(out, font_size, theme);
    const MathNode* n = &node;
    // Unwraps fonts in a loop without adding boxes. A wrapper still costs a unit and a level, so a
    // long chain of them ends like any other nesting. Testing depth before it is raised gives the
    // same limit as the test on entry.
    while (const auto* font = std::get_if<MathFont>(&n->v)) {
        --budget;
        if (depth >= kMaxDepth || budget == 0) return ellipsis_mark(out, font_size, theme);
        if (!font->body) return;
        n = font->body.get();
        ++depth;
    }
    // Cannot wrap below zero: the test on entry or the one in the loop has just shown that a unit
    // is left.
    --budget;
    Walk{theme, budget}(out, *n, display, font_size, depth);
}

}  // namespace

// Depth and budget belong to the caller, so several calls can draw on one allowance. The
// natural-size pass of render_latex_math is not applied here.
ui::Element render_math_nodes(const MathList& nodes, bool display, float font_size,
                              const VopTheme& theme, unsigned depth, unsigned& budget) {
    ui::Element row;
    draw_math_nodes(row, nodes, display, font_size, theme, depth, budget);
    return row;
}

ui::Element render_math_node(const MathNode& node, bool display, const VopTheme& theme,
                             unsigned depth, unsigned& budget, float font_size) {
    ui::Element out;
    draw_math_node(out, node, display, theme, depth, budget, font_size);
    return out;
}

ui::Element render_latex_math(std::string_view source, bool display, float font_size,
                              const VopTheme& theme) {
    ui::Element out;
    if (display)
        out.flex_row().w_full().justify_center().items_center().py(10).px(12);
    else
        out.px(2);
    ui::Element& content = add(out);
    // Starts out as an error so that a source over the length limit takes the same path as one
    // that fails to parse.
    std::expected<MathList, std::string> parsed = std::unexpected(std::string());
    if (source.size() <= kMaxSourceBytes) parsed = parse_tex_math(source, display);
    // A source that parses to no nodes, such as one of spaces alone, is shown raw too. The test
    // also makes the front() below valid.
    if (parsed && !parsed->empty()) {
        unsigned budget = kNodeBudget;
        draw_math_nodes(content, *parsed, display, font_size, theme, 0, budget);
        hold_natural_size(content);
        // A tagged equation spans the line so that its tag reaches the right edge.
        if (std::holds_alternative<MathTag>(parsed->front().v)) content.w_full();
    } else {
        raw_source(content, source, font_size, theme);
    }
    return out;
}

}  // namespace markdown
