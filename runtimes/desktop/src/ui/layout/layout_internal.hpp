#pragma once

// Shared by the formatting contexts of the layout engine; not part of its interface.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ui/layout/layout.hpp"
#include "ui/lengths.hpp"

namespace ui::layout_detail {

inline constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
inline bool definite(float v) {
    return v == v;
}

// The grid area an absolutely placed child of a grid names by its lines, from the grid's content
// box corner; NaN where an edge is the grid's padding edge (CSS Grid §9
// https://www.w3.org/TR/css-grid-1/#abspos-items). Set as the grid lays out its items, taken as
// its absolutely placed children are placed.
struct AbsoluteGridArea {
    const Element* child = nullptr;
    float left, top, right, bottom;
};

// A text leaf's measurement at a width, as a long column's first row asks for it (see
// measure_rows_ahead).
struct AskedText {
    const Element* leaf;
    float max_width;
};

struct Engine {
    TextMeasurer& text;
    std::uint64_t run = 0;  // this layout's own number, which no other layout has
    std::vector<AbsoluteGridArea> grid_areas;
    // Long columns may be laid out in part (layout_in_part), by this many more rows each time.
    bool in_part = false;
    std::uint32_t more_rows = 0;
    bool rows_left = false;  // some column was
    std::vector<const Element*>* partly = nullptr;  // where the columns left in part are named
    // Where the texts measured are noted, while a long column's first row is laid out.
    std::vector<AskedText>* asked = nullptr;
    // The long columns whose rows were measured ahead in this layout, from which row on.
    std::vector<std::pair<const Element*, std::size_t>> measured_ahead;
    // Whether a box may hold lengths its layout writes (write_percent_lengths_inside): without
    // relative lengths alive, no box asks its style.
    bool percents = false;

    Size measure_text(const Element& leaf, const TextStyle& ts, float max_width) {
        if (asked) [[unlikely]] asked->push_back({&leaf, max_width});
        return text.measure(leaf.runs, ts, max_width);
    }
    float first_baseline(const Element& leaf, const TextStyle& ts, float max_width) {
        if (asked) [[unlikely]] asked->push_back({&leaf, max_width});
        return text.first_baseline(leaf.runs, ts, max_width);
    }
};

// Columns of at least this many rows to lay out measure them ahead, together (see
// TextMeasurer::measure_ahead).
inline constexpr std::size_t kRowsMeasuredAhead = 256;
// Measures ahead the texts of `rows` that a layout asks for, as their first row `model` asked
// for its own (`asked`, at the widths it asked for): rows of the same shape, in the column's text
// style `ts`, are asked for at the same widths.
void measure_rows_ahead(Engine& e, const TextStyle& ts, const Element& model,
                        const std::vector<AskedText>& asked, std::span<const Element> rows);

// What the parent imposes when it sizes a child. Sizes are border-box; NaN means not imposed.
struct SizingInput {
    float known_w = kNone, known_h = kNone;
    float avail_w = kInfinity, avail_h = kInfinity;  // space for the margin box
    float parent_w = kNone, parent_h = kNone;        // percentage basis
    bool perform = false;                            // place the children too
    bool content_width = false;  // size by content, ignoring width (min-content)
    // Content size without the element's own min/max on that axis (a flex base size, a block
    // child's content height). Part of the measuring cache's key.
    bool unclamped_w = false, unclamped_h = false;
    bool in_block_flow =
        false;  // a block's child: its first and last children's margins may collapse through it
    // known_h, where the element's own height is auto, is the height of its content (a block
    // child, a flex item that does not stretch, a grid item that does not stretch down its area):
    // percentages and grid rows inside do not size against it.
    bool height_from_content = false;
    // The same whatever the element's own height says (a column item whose percentage flex-basis
    // counted as its content).
    bool height_indefinite = false;
    // Sized as if the element's own height were auto (its min and max still hold): a flex
    // column's automatic minimum is its content's height. Part of the measuring cache's key.
    bool height_as_auto = false;
    // An item of a flex column (its height is the main size). The same for every measurement of
    // an element, as its parent is.
    bool in_flex_column = false;
};

// Padding plus border of one side, resolved against the percentage basis.
struct BoxEdges {
    Edges<float> padding, border;
    float horizontal() const { return padding.left + padding.right + border.left + border.right; }
    float vertical() const { return padding.top + padding.bottom + border.top + border.bottom; }
};

// Called for every box on every pass: kept inline, which g++ stops doing for the box edges once
// the files that call them grow.
[[gnu::always_inline]] inline float resolve_or(const Length& l, float basis, float fallback) {
    if (l.unit == Length::Unit::Px) return l.value;
    if (l.unit == Length::Unit::Percent && definite(basis)) return l.value * basis / 100.f;
    return fallback;
}
[[gnu::always_inline]] inline BoxEdges resolve_box_edges(const Style& s, float parent_w) {
    // Percent padding resolves against the containing block's width on both axes, as in CSS.
    BoxEdges b;
    b.padding = {resolve_or(s.padding.top, parent_w, 0), resolve_or(s.padding.right, parent_w, 0),
                 resolve_or(s.padding.bottom, parent_w, 0),
                 resolve_or(s.padding.left, parent_w, 0)};
    b.border = s.border_width;
    return b;
}
float clamp_to_limits(float v, const Length& min, const Length& max, float basis, float floor_value,
                      BoxSizing sizing);
// Keeps a border-box size within min and max; `floor_value` is the padding plus border on that
// axis, under which a border box never goes and which content-box limits add to. Most boxes set
// neither limit: that case stays inline, with the same arithmetic.
[[gnu::always_inline]] inline float clamp_size(float v, const Length& min, const Length& max,
                                               float basis, float floor_value,
                                               BoxSizing sizing = BoxSizing::BorderBox) {
    if (min.is_auto() && max.is_auto()) return std::max({std::min(v, kInfinity), 0.f, floor_value});
    return clamp_to_limits(v, min, max, basis, floor_value, sizing);
}
// A width or height property as a border-box size (content-box sizes add padding and border).
inline std::optional<float> resolve_size(const Length& l, float basis, float edges,
                                         BoxSizing sizing) {
    auto v = l.resolve(basis);
    if (v && sizing == BoxSizing::ContentBox) *v += edges;
    return v;
}
// A box with an aspect ratio whose width and height are both auto: its min and max height, carried
// to the width through the ratio, bound its width (CSS Sizing 4 §5.2, transferred min and max
// sizes https://www.w3.org/TR/css-sizing-4/#aspect-ratio-size-transfers). Keeps `width` (a
// border-box width) within them; the box's own min and max width still apply after.
float within_transferred_limits(const Style& s, float width, float parent_h, const BoxEdges& box);
// The same the other way: its min and max width, carried to the height, bound a `height` (border
// box) it takes from elsewhere than its ratio (an absolutely placed box stretched between insets).
float within_transferred_height_limits(const Style& s, float height, float parent_w,
                                       const BoxEdges& box);

// Offset of a box from the left or top edge of its space on one axis; `free` is the space minus
// the box and may be negative. `reversed`: flex-start is the right or bottom edge (a reversed flex
// direction, wrap-reverse). `horizontal`: the axis where left and right mean something. `safe`:
// an overflowing box goes to the left or top edge. Inline: every flex and grid item is aligned
// by it on every pass.
inline float alignment_offset(Align a, float free, bool reversed, bool horizontal, bool safe) {
    float from_start = reversed ? free : 0;  // flex-start and everything without a position
    switch (a) {
        case Align::End:
            from_start = reversed ? 0 : free;
            break;
        case Align::Center:
            from_start = free / 2;
            break;
        case Align::WritingStart:
            from_start = 0;
            break;
        case Align::WritingEnd:
            from_start = free;
            break;
        case Align::Left:
            from_start = 0;
            break;
        case Align::Right:
            from_start = horizontal ? free : 0;
            break;
        default:
            break;
    }
    if (safe && free < 0) from_start = 0;
    return from_start;
}
Align as_align(Justify j);
// Whether a justification distributes the free space (space-between, -around, -evenly).
bool distributes(Justify j);
// Offset from the flow's start (flex-start) of what a positional alignment places in `free`.
// Overflow keeps `center` and `end` as asked (unsafe, as browsers do) unless `safe` says otherwise.
float flow_offset(Align a, float free, bool reversed, bool horizontal, bool safe);
// Offset from the flow's start of the first item and the space between items for a distribution
// of free space over n items. Overflowing, they fall back as browsers do: space-between to
// flex-start, space-around and space-evenly to a safe centre, which overflowing is the writing
// mode's start (the left or top edge, also in a reversed flow).
std::pair<float, float> distribute_free_space(Justify j, float free, std::size_t n, float gap,
                                              bool reversed, bool horizontal);

// Distance from the top of a laid-out element's border box to its first baseline: a text's first
// line, else the first child's (a block skips children without one; a flex container takes the
// first item of the line drawn first, from its end in a reversed flow, in a row preferring those
// aligned by baseline; a grid `grid_baseline_item`; both synthesise one from the item's bottom
// edge). None for an element without text inside.
std::optional<float> laid_out_baseline(Engine& e, const Element& el, const TextStyle& inherited);

// The item that gives a laid-out grid its first baseline: in its first row, one aligned by
// baseline, else the first in grid order. None without items.
const Element* grid_baseline_item(const Element& grid);

// Where a flex container puts an absolutely positioned child whose insets are auto: as its sole
// item, by justify-content and the child's cross alignment. Offset of the child's margin box from
// the content box's corner.
Point flex_static_position(const Style& container, const Style& child, Size content_box,
                           Size margin_box);

// Sizes and places the element's absolutely positioned children once its own box is laid out
// (layout_absolute.cpp).
void layout_absolute_children(Engine& e, Element& el, const TextStyle& ts, Size border_box,
                              const BoxEdges& box);

// Border-box size of a child under the input; places its subtree when input.perform.
Size compute_node(Engine& e, Element& el, const TextStyle& inherited, const SizingInput& in);

// A box with no children, text, picture or aspect ratio, and no grid (whose tracks are content
// too): its size is its own, its padding and border, or what its parent gives it.
inline bool is_empty_box(const Element& el) {
    const Style& s = el.style;
    return el.children.empty() && !el.has_text() && !s.aspect_ratio && s.display != Display::Grid &&
           !el.image().image;
}
// Places an empty box at the border-box size its parent decided, as compute_node does when
// asked to place it at a known width and height: it has nothing else to lay out. `parent_w` is
// its percentage basis.
void place_empty_box(Engine& e, Element& el, const TextStyle& inherited, Size size,
                     float parent_w);

// Content-box size of a container's children laid out by each algorithm.
// `height_definite`: false when inner_h is the height of the content (an auto height in block
// flow), which percentages and tracks inside do not size against. `content_at_height`: the items
// are laid out in inner_h, but the size returned is the one they ask for (not placed).
// `line_break_h`: where a wrapping column's lines break when inner_h is not known. `ratio_h`: the
// height an aspect ratio gave the content box before its content made it inner_h tall, which a
// row's items see when their base sizes are found.
Size flex_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform,
                 bool height_definite = true, bool content_at_height = false,
                 float line_break_h = kNone, float ratio_h = kNone);
// `in_block_flow`: the block is itself a block's child, so margins may pass through it.
Size block_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                  float avail_inner_w, bool perform, bool in_block_flow, bool height_definite);
// `ratio_sized`: inner_h is the height the grid's aspect ratio gives it.
Size grid_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform,
                 bool height_definite = true, bool ratio_sized = false);

// Lays out the rows [begin, end) of a long column that `kept` holds the inputs of, as a layout of
// the whole tree would, the first row's margin box starting `origin` below the content box's top
// (before padding and border move them). Answers where the last ends, gap included.
float lay_out_rows(Engine& e, Element& column, const RowsContinuation& kept, std::size_t begin,
                   std::size_t end, float origin);
// Stands a row of a long column `step` tall from `y` (gap and margins included), as wide as the
// column's content box `inner_w` less its margins.
inline void estimate_row(Element& c, float y, float step, float inner_w, float gap) {
    const Edges<Length>& m = c.style.margin;
    const float top = resolve_or(m.top, inner_w, 0), left = resolve_or(m.left, inner_w, 0);
    const float width = inner_w - left - resolve_or(m.right, inner_w, 0);
    c.layout.x = left;
    c.layout.y = y + top;
    c.layout.size = {std::max(0.f, width),
                     std::max(0.f, step - gap - top - resolve_or(m.bottom, inner_w, 0))};
    c.layout.content = {};
}
// The same for a row with no margins, which a long column's rows most often are, without reading
// them.
inline void estimate_plain_row(Element& c, float y, float step, float inner_w, float gap) {
    c.layout.x = 0;
    c.layout.y = y;
    c.layout.size = {std::max(0.f, inner_w), std::max(0.f, step - gap)};
    c.layout.content = {};
}
// Rows [begin, end) so, one after another.
void estimate_rows(Element& column, std::size_t begin, std::size_t end, float y, float step,
                   float inner_w, float gap);

// Text style for an element's content given its parent's.
inline TextStyle text_style_of(const Element& el, const TextStyle& inherited) {
    if (el.style.text.empty()) return inherited;
    TextStyle ts = inherited;
    el.style.text.apply_to(ts);
    return ts;
}

inline bool in_flow(const Element& c) {
    return c.style.display != Display::None && c.style.position != Position::Absolute;
}

}  // namespace ui::layout_detail

namespace ui {
// What a long column's layout in part keeps for the next slice of its rows (see layout_more_rows):
// the inputs its rows are laid out under and where those laid out stand.
struct RowsContinuation {
    const Element* children = nullptr;  // the rows it was kept for
    std::size_t count = 0;
    std::uint64_t run = 0;  // the layout that kept it, the last to lay the column out
    TextStyle text;         // the column's own, which its rows inherit
    float inner_w = 0, inner_h = 0, avail_w = 0, line_break_h = 0, ratio_h = 0, gap = 0;
    layout_detail::BoxEdges box;
    // Where the first row laid out starts and where the last ends, gap included, from the top of
    // the content box as the flex algorithm places them.
    float start = 0, end = 0;
    // How far the rows laid out reach (their share of the column's extent), once found.
    Size laid_extent{0, 0};
    bool laid_extent_known = false;
    // Where each row laid out reaches vertically, relative to the origin it was placed at (a
    // hidden one nowhere), and how far across they all do, once found: what the index of the
    // rows reads of them without visiting them again.
    std::vector<float> reach_top, reach_bottom;
    float reach_left = 0, reach_right = 0;
    bool laid_reach_known = false;
    // Whether no row has a margin (all of them in flow, as a long column's are): an estimated
    // row then stands without a look at its style. Found once, with the reach.
    bool plain_rows = false;
};
}  // namespace ui
