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
// not, or its percentage basis (an expression mixing a percentage with other lengths). Lengths
// that may not go below zero (sizes, padding, gaps) are kept at zero or more.
Length resolve_relative_length(Length l, const LengthContext& ctx, bool may_be_negative);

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
