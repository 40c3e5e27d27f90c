// Layout of parsed TeX math as nested flex boxes. A formula is parsed and laid out again on every
// frame, so the walk is bounded: one shared node budget per formula and a nesting limit.

#include "vop_engine/markdown/tex_math.hpp"

#include <algorithm>

namespace markdown {
namespace {

// Measured in bytes, not characters. Longer source is never parsed: render_latex_math shows it as
// raw text instead.
constexpr std::size_t kMaxSourceBytes = 8192;
// Counts nodes, not boxes: render_math_node takes one unit for each node it draws and one for each
// font wrapper it passes through.
constexpr unsigned kNodeBudget = 512;
constexpr unsigned kMaxDepth = 24;  // deeper nodes become an ellipsis mark
constexpr std::string_view kGlyphFamily = "Georgia";

ui::Color colour(std::uint32_t rgb) {
    return ui::Color::rgb(rgb);
}

ui::Element glyph(std::string_view text, float size, const VopTheme& theme) {
    return ui::text(text)
        .font_family(kGlyphFamily)
        .text_size(size)
        .text_color(colour(theme.text))
        .nowrap();
}

ui::Element ellipsis_mark(float size, const VopTheme& theme) {
    return ui::text("\u2026").text_size(size).text_color(colour(theme.text_muted)).nowrap();
}

// The fallback for a formula that cannot be drawn. It is set one pixel below the surrounding size
// but never under 10.5, so 16 gives 15 and 11 gives 10.5.
ui::Element raw_source(std::string_view source, float size, const VopTheme& theme) {
    return ui::text(source)
        .font_family(theme.font_mono)
        .text_size(std::max(size - 1, 10.5f))
        .text_color(colour(theme.text_muted));
}

// The sides go clockwise from the top, as in CSS: top, right, bottom, left.
ui::Element padded(ui::Element e, float top, float right, float bottom, float left) {
    return std::move(e).padding(
        {ui::Length::px(top), ui::Length::px(right), ui::Length::px(bottom), ui::Length::px(left)});
}

// Every glyph of a formula is unbreakable, so no box in it can get narrower (or shorter) than its
// natural size: shrinking one never changes the layout. Saying so spares the layout the
// min-content passes it would otherwise run through every nested box, each frame.
void hold_natural_size(ui::Element& e) {
    e.style.shrink = 0;
    for (auto& c : e.children) hold_natural_size(c);
}

// Draws one node by its kind. The budget is a reference to the formula's single counter, so what
// one branch spends is gone for its later siblings. Each kind a MathNode can hold needs a draw
// overload, or std::visit does not compile.
struct Walk {
    const VopTheme& theme;
    unsigned& budget;

    // Depth goes on unchanged because render_math_nodes adds the level for each node itself;
    // child() has no such step and adds it here. Adding it in both places would halve the usable
    // nesting.
    ui::Element list(const MathList& nodes, bool display, float s, unsigned depth) const {
        return render_math_nodes(nodes, display, s, theme, depth, budget);
    }
    ui::Element child(const MathNode& n, bool display, float s, unsigned depth) const {
        return render_math_node(n, display, theme, depth + 1, budget, s);
    }

    ui::Element operator()(const MathNode& n, bool display, float s, unsigned depth) const {
        return std::visit([&](const auto& kind) { return draw(kind, display, s, depth); }, n.v);
    }

    ui::Element draw(const MathGroup& g, bool display, float s, unsigned depth) const {
        return list(g.body, display, s, depth);
    }
    ui::Element draw(const MathOpBody& o, bool display, float s, unsigned depth) const {
        return list(o.body, display, s, depth);
    }
    // Symbol operators are drawn a quarter larger than named ones: at size 16 a symbol gets 20 and
    // a name stays at 16.
    ui::Element draw(const MathOpName& o, bool, float s, unsigned) const {
        return glyph(resolve_math_symbol(o.name), o.symbol ? s * 1.25f : s, theme).px(2);
    }
    ui::Element draw(const MathAtom& a, bool, float s, unsigned) const {
        return glyph(resolve_math_symbol(a.text), s, theme).px(2);
    }
    ui::Element draw(const MathOrd& o, bool, float s, unsigned) const {
        return glyph(resolve_math_symbol(o.text), s, theme);
    }
    ui::Element draw(const MathTextOrd& o, bool, float s, unsigned) const {
        return glyph(resolve_math_symbol(o.text), s, theme);
    }
    ui::Element draw(const MathSpacing&, bool, float, unsigned) const { return ui::div().w(5); }

    // Looks at the base node alone, not through groups or font wrappers, so an operator wrapped in
    // one of those gets its scripts at the side.
    static bool has_limits(const MathNode& base) {
        if (const auto* op = std::get_if<MathOpName>(&base.v)) return op->limits;
        if (const auto* op = std::get_if<MathOpBody>(&base.v)) return op->limits;
        return false;
    }

    // Scripts shrink to 0.72 of the base but not below 8.5: size 16 gives 11.52, while size 10
    // would give 7.2 and is raised to 8.5. Nested scripts shrink from the already reduced size, so
    // the floor is what keeps deep ones readable.
    ui::Element draw(const MathScripts& sc, bool display, float s, unsigned depth) const {
        const float t = std::max(0.72f * s, 8.5f);
        // Limits go above and below the operator only in display style. The base stays in display
        // style while its limits leave it, so an operator inside a limit takes side scripts.
        if (display && sc.base && has_limits(*sc.base)) {
            auto column = ui::div().flex_col().items_center().px(3);
            if (sc.sup) column.child(child(*sc.sup, false, t, depth));
            column.child(child(*sc.base, true, s, depth));
            if (sc.sub) column.child(child(*sc.sub, false, t, depth));
            return column;
        }
        auto row = ui::div().flex_row().items_center();
        if (sc.base) row.child(child(*sc.base, display, s, depth));
        // With both scripts present, justify_between pushes them to the top and bottom of the
        // column. A lone script gets 5 px of padding on its other side instead; as the row centres
        // its items, that moves a superscript up, or a subscript down, by 2.5 px.
        auto scripts = padded(ui::div().flex_col().justify_between(), 0, 0, 0, 1);
        if (sc.sup)
            scripts.child(
                padded(ui::div(), 0, 0, sc.sub ? 1 : 5, 0).child(child(*sc.sup, false, t, depth)));
        if (sc.sub)
            scripts.child(
                padded(ui::div(), sc.sup ? 1 : 5, 0, 0, 0).child(child(*sc.sub, false, t, depth)));
        return std::move(row).child(std::move(scripts));
    }

    // A delimiter glyph, or nothing for an absent one or ".".
    void delimiter(ui::Element& row, std::string_view delim, float size) const {
        if (!delim.empty() && delim != ".")
            row.child(glyph(resolve_math_symbol(delim), size, theme));
    }

    // Both parts are drawn at 0.84 of the size with a floor of 9.5 (16 gives 13.44, 11 gives 9.5)
    // and never in display style, so operators inside them keep their scripts at the side.
    ui::Element draw(const MathFrac& f, bool, float s, unsigned depth) const {
        const float p = std::max(0.84f * s, 9.5f);
        auto column = ui::div().flex_col().items_center().px(3);
        if (f.numer) column.child(child(*f.numer, false, p, depth));
        // The rule stretches to the wider of the two parts, and the minimum of 14 px keeps it
        // visible over very narrow ones. Without the bar the parts are simply stacked.
        if (f.bar)
            column.child(
                ui::div().w_full().min_w(14).h(1).my(ui::Length::px(1.5f)).bg(colour(theme.text)));
        if (f.denom) column.child(child(*f.denom, false, p, depth));
        // One delimiter is enough to need the row; delimiter() then adds nothing for the absent
        // side.
        if (f.left_delim.empty() && f.right_delim.empty()) return column;
        auto row = ui::div().flex_row().items_center().gap(2);
        delimiter(row, f.left_delim, s * 1.35f);
        row.child(std::move(column));
        delimiter(row, f.right_delim, s * 1.35f);
        return row;
    }

    // Delimiters are sized from the font, not from the body: at size 16 they are 20 however tall
    // the content is.
    ui::Element draw(const MathLeftRight& l, bool display, float s, unsigned depth) const {
        auto row = ui::div().flex_row().items_center().gap(2);
        delimiter(row, l.left, s * 1.25f);
        row.child(list(l.body, display, s, depth));
        delimiter(row, l.right, s * 1.25f);
        return row;
    }

    ui::Element draw(const MathSqrt& r, bool display, float s, unsigned depth) const {
        auto row = ui::div().flex_row().items_center().px(1.5f);
        // The 6 px under the index lift it 3 px above the centre line of the row, towards the top
        // of the root sign.
        if (r.index)
            row.child(padded(ui::div(), 0, 0, 6, 0)
                          .child(child(*r.index, false, std::max(0.68f * s, 8.5f), depth)));
        row.child(glyph("\u221a", s * 1.15f, theme));
        // The top border is the line over the radicand. It belongs to this box and so follows the
        // width of the content.
        auto radicand = padded(ui::div(), 1, 2.5f, 0, 2.5f)
                            .border_widths({1, 0, 0, 0})
                            .border_color(colour(theme.text));
        if (r.body) radicand.child(child(*r.body, display, s, depth));
        return std::move(row).child(std::move(radicand));
    }

    // Cells count against the node budget like other nodes. When it runs out, each remaining cell
    // becomes its own ellipsis, so the rows and cells keep their places.
    ui::Element draw(const MathArray& a, bool display, float s, unsigned depth) const {
        auto column = ui::div().flex_col().gap(4).px(4);
        for (const auto& cells : a.rows) {
            auto row = ui::div().flex_row().items_center().gap(10);
            for (const auto& cell : cells) row.child(child(cell, display, s, depth));
            column.child(std::move(row));
        }
        return column;
    }

    // The line height is set below the accent's own text size to bring it close to the base: at
    // size 16 the accent is 12 with a line of 10.4.
    ui::Element draw(const MathAccent& a, bool display, float s, unsigned depth) const {
        auto column = ui::div().flex_col().items_center().child(
            glyph(resolve_math_symbol(a.label), std::max(0.75f * s, 8.5f), theme)
                .line_height_px(std::max(0.65f * s, 7.f)));
        if (a.base) column.child(child(*a.base, display, s, depth));
        return column;
    }

    // Draws the rule as a border on one side, with one pixel of padding on that same side to keep
    // it off the content. The top flag picks overline or underline.
    ui::Element ruled(const MathChild& body, bool top, bool display, float s,
                      unsigned depth) const {
        auto box = padded(ui::div(), top ? 1 : 0, 0, top ? 0 : 1, 0)
                       .border_widths({top ? 1.f : 0.f, 0, top ? 0.f : 1.f, 0})
                       .border_color(colour(theme.text));
        if (body) box.child(child(*body, display, s, depth));
        return box;
    }
    ui::Element draw(const MathOverline& o, bool display, float s, unsigned depth) const {
        return ruled(o.body, true, display, s, depth);
    }
    ui::Element draw(const MathUnderline& u, bool display, float s, unsigned depth) const {
        return ruled(u.body, false, display, s, depth);
    }

    ui::Element draw(const MathEnclose& e, bool display, float s, unsigned depth) const {
        auto box = ui::div().px(5).py(2);
        // A substring test, so any label containing "box" gets the frame; other labels get only
        // the padding.
        if (e.label.find("box") != std::string::npos) box.border(1, colour(theme.text));
        if (e.body) box.child(child(*e.body, display, s, depth));
        return box;
    }

    ui::Element draw(const MathTag& t, bool display, float s, unsigned depth) const {
        // The body is built before the tag and so has first call on the budget. In a formula that
        // uses it up, the tag is what turns into an ellipsis.
        auto body = list(t.body, display, s, depth);
        auto tag = list(t.tag, false, std::max(0.88f * s, 10.f), depth);
        // The body is centred in the space left of the tag, not in the whole line. The full width
        // works only because render_latex_math also widens the box around this one.
        return ui::div()
            .flex_row()
            .w_full()
            .items_center()
            .justify_between()
            .gap(16)
            .child(ui::div().flex_row().flex_1().justify_center().child(std::move(body)))
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .text_color(colour(theme.text_muted))
                       .child(ui::text("("))
                       .child(std::move(tag))
                       .child(ui::text(")")));
    }

    // Each step adds 14 percent and steps above 4 count as 4: at size 16, step 2 gives 20.48 and
    // step 4 or more gives 24.96.
    ui::Element draw(const MathDelimSizing& d, bool, float s, unsigned) const {
        return glyph(resolve_math_symbol(d.delim),
                     s * (1 + 0.14f * static_cast<float>(std::min(d.size, 4))), theme);
    }

    // Size 6 is the neutral step, and values outside 1 to 8 take the largest factor, 1.3. The
    // factor applies to the surrounding size, so nested size commands multiply; the clamp to 8.5
    // and 28 bounds that. For example 24 at step 9 would be 31.2 and becomes 28.
    ui::Element draw(const MathSizing& z, bool display, float s, unsigned depth) const {
        float f = 1.3f;
        if (z.size >= 1 && z.size <= 3)
            f = 0.78f;
        else if (z.size == 4 || z.size == 5)
            f = 0.9f;
        else if (z.size == 6)
            f = 1.0f;
        else if (z.size == 7 || z.size == 8)
            f = 1.15f;
        return list(z.body, display, std::min(28.f, std::max(8.5f, s * f)), depth);
    }

    // Font wrappers are passed through before a node is drawn; an empty one draws nothing.
    ui::Element draw(const MathFont&, bool, float, unsigned) const { return ui::div(); }
    ui::Element draw(const MathEmpty&, bool, float, unsigned) const { return ui::div(); }
};

}  // namespace

ui::Element render_math_nodes(const MathList& nodes, bool display, float font_size,
                              const VopTheme& theme, unsigned depth, unsigned& budget) {
    auto row = ui::div().flex_row().items_center().gap(1.5f);
    row.children.reserve(nodes.size());  // boxes are large: grow the list once
    for (const auto& n : nodes) {
        // Checked here as well as in render_math_node so that one ellipsis stands for the whole
        // rest of the list, rather than one for each node.
        if (budget == 0) {
            row.child(ellipsis_mark(font_size, theme));
            break;
        }
        row.child(render_math_node(n, display, theme, depth + 1, budget, font_size));
    }
    return row;
}

ui::Element render_math_node(const MathNode& node, bool display, const VopTheme& theme,
                             unsigned depth, unsigned& budget, float font_size) {
    // The budget test must come before any decrement: the counter is unsigned and would wrap from
    // zero to a huge value, lifting the bound.
    if (depth > kMaxDepth || budget == 0) return ellipsis_mark(font_size, theme);
    const MathNode* n = &node;
    // Font wrappers are peeled in a loop, without a box or a recursive call for each. They still
    // cost one unit and one level, so a long chain of them ends like any other deep nesting. At
    // depth 24 a plain node is still drawn, but a wrapper gives an ellipsis because its body would
    // be at 25.
    while (const auto* font = std::get_if<MathFont>(&n->v)) {
        --budget;
        if (depth >= kMaxDepth || budget == 0) return ellipsis_mark(font_size, theme);
        if (!font->body) return ui::div();
        n = font->body.get();
        ++depth;
    }
    --budget;
    return Walk{theme, budget}(*n, display, font_size, depth);
}

ui::Element render_latex_math(std::string_view source, bool display, float font_size,
                              const VopTheme& theme) {
    ui::Element content;
    // Starts out as an error so that oversized source takes the same path as a failed parse. An
    // empty result joins them below, and all three show the raw source.
    std::expected<MathList, std::string> parsed = std::unexpected(std::string());
    if (source.size() <= kMaxSourceBytes) parsed = parse_tex_math(source, display);
    if (parsed && !parsed->empty()) {
        unsigned budget = kNodeBudget;
        content = render_math_nodes(*parsed, display, font_size, theme, 0, budget);
        hold_natural_size(content);
        // A tagged equation spans the line so that its tag reaches the right edge.
        if (std::holds_alternative<MathTag>(parsed->front().v)) std::move(content).w_full();
    } else {
        content = raw_source(source, font_size, theme);
    }
    // Display math gets a centred line of its own; inline math gets only 2 px at each side so that
    // it can sit within text.
    if (display)
        return ui::div().flex_row().w_full().justify_center().items_center().py(10).px(12).child(
            std::move(content));
    return ui::div().px(2).child(std::move(content));
}

}  // namespace markdown
