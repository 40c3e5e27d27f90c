#pragma once

// Lengths that need the viewport or the font (vw, vh, vmin, vmax, em, rem, ch) and expressions of
// lengths (calc, min, max, clamp). A style keeps them as written; each layout resolves them into
// the style's fields before it sizes the tree, so a viewport that changes needs a new layout and
// no new tree.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/style.hpp"

namespace ui {

class Element;
class TextMeasurer;

// One step of an expression in postfix order: a value pushes itself, an operation takes its
// operands off the stack. Operands are checked as the text is read: a product has a number on
// one side, a quotient a number below the bar.
struct LengthTerm {
    enum class Op : std::uint8_t { Value, Number, Add, Sub, Mul, Div, Min, Max };
    Op op = Op::Value;
    Length::Unit unit = Length::Unit::Px;  // of a Value
    float value = 0;                       // of a Value or a Number
    bool operator==(const LengthTerm&) const = default;
};

// The number of the expression in the table every tree shares, for Length::calc. The same terms
// always get the same number, so the table holds each expression written once.
std::uint32_t intern_length_expression(std::span<const LengthTerm> terms);
std::vector<LengthTerm> length_expression(std::uint32_t number);

// What relative lengths are measured against.
struct LengthContext {
    Size viewport{kInfinity, kInfinity};  // not finite: none
    float em = 16;   // the element's font size
    float rem = 16;  // the root's
    float ch = 8;    // the advance of "0" in the element's font
};

// One unit's length in pixels; none where it needs a viewport the layout does not have.
std::optional<float> unit_pixels(Length::Unit unit, float value, const LengthContext& ctx);
// An expression's value; none where it needs a percentage basis or a viewport that is not
// definite.
std::optional<float> evaluate_length_expression(std::span<const LengthTerm> terms,
                                                const LengthContext& ctx, float basis);
// A relative length as the sizing code reads it: pixels. Auto where it needs a viewport there is
// not, or its percentage basis (an expression mixing a percentage with other lengths, which
// resolve_relative_lengths leaves to the layout). Lengths that may not go below zero (sizes,
// padding, gaps) are kept at zero or more.
Length resolve_relative_length(Length l, const LengthContext& ctx, bool may_be_negative);

struct PercentLengths {
    struct Source {
        LengthSlot slot;
        std::vector<LengthTerm> terms;  // of pixels, numbers and percentages only
        bool operator==(const Source&) const = default;
    };
    std::vector<Source> sources;
};

// Whether a box's own gaps or its children hold lengths that read a percentage inside an
// expression: its layout writes them (write_percent_lengths_inside) once it knows its content box.
inline bool percent_lengths_inside(const Style& s) {
    return s.rare && s.rare->percent_lengths_inside;
}
inline bool holds_percent_lengths(const Style& s) { return s.rare && s.rare->percent_lengths; }
// Writes the lengths of `el` that read a percentage inside an expression, its gaps apart, against
// the bases its containing block gives them, NaN where one is not definite: `basis_w` for widths,
// margins, padding and horizontal insets, `basis_h` for heights and vertical insets,
// `basis_main` for a flex basis. Each is written as the share of its basis it comes to, so the
// sizing code reads it as the percentage it is: against that basis, its pixels; against none,
// auto for a size and none for an edge; and wherever percentages make a measurement depend on
// the basis, so does it.
[[gnu::cold]] void write_percent_lengths(Element& el, float basis_w, float basis_h,
                                         float basis_main);
// The same for a box's own gaps, against its content box (`inner_w`, and `pct_h` where its
// height is definite), and, where `children`, for each of its in-flow children against the same
// box, a flex basis against `main_pct`.
[[gnu::cold]] void write_percent_lengths_inside(Element& el, float inner_w, float pct_h,
                                                float main_pct, bool children);

// Whether any style alive keeps a relative length.
bool relative_lengths_alive();
// Where a tree holds relative lengths: the elements that do and the paths to them. Kept on the
// root, it is good while no relative length has been made since and the counts of children along
// its paths are as they were; else the whole tree is walked again.
struct RelativeLengthsIndex;
// Writes each relative length of the tree into its field, against the viewport and each
// element's font (inherited from `base`).
[[gnu::cold]] void resolve_relative_lengths(Element& root, Size viewport, TextMeasurer& text,
                                            const TextStyle& base);
// The elements the calling thread's last resolve_relative_lengths looked at.
std::size_t relative_lengths_visited();

}  // namespace ui
