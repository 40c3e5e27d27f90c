#pragma once

// Shared by the grid's placement, track sizing and layout; not part of the engine's interface.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/layout/layout_internal.hpp"

namespace ui::layout_detail {

// An in-flow child's grid area: its first column and row (from 0) and its spans.
struct GridArea {
    std::size_t child = 0;  // index among the grid's children
    int col = 0, row = 0, col_span = 1, row_span = 1;
};

struct GridItem : GridArea {
    Element* el = nullptr;
    float width = 0, height = 0;
    float area_w = kNone;  // its area's width, once the columns are sized
    float margin_l = 0, margin_r = 0, margin_t = 0, margin_b = 0;
    bool baseline = false;   // shares its first row's baseline with the others starting there
    float baseline_pos = 0;  // its baseline below its top margin edge
    bool height_from_content = false;  // it does not stretch down its area
    // Its min-content width as its ratio carries it from its content's height there, when the
    // columns are sized (NaN where its ratio does not size it).
    float ratio_min_w = kNone;
};

struct TrackSize {
    Track spec;
    float base = 0, limit = 0;
    float pos = 0;
    bool sized = false;  // its growth limit is fixed or an item's (else it may grow without bound)
    bool flexible() const { return spec.flexible(); }
};

inline float track_extent(const std::vector<TrackSize>& t, float gap) {
    float sum = 0;
    for (const auto& x : t) sum += x.base;
    return sum + (t.size() > 1 ? gap * float(t.size() - 1) : 0.f);
}
inline float span_size(const std::vector<TrackSize>& t, int from, int span, float gap) {
    float s = 0;
    for (int i = from; i < from + span; ++i) s += t[i].base;
    return s + gap * float(span - 1);
}
// A placed item's area: from its first track's start to its last track's end.
inline float area_size(const std::vector<TrackSize>& t, int from, int span) {
    const TrackSize& last = t[std::size_t(from + span - 1)];
    return last.pos + last.base - t[std::size_t(from)].pos;
}

// layout_grid_placement.cpp
// The explicit grid on one axis: its tracks with their auto repeats expanded, and its lines' names.
struct GridAxis {
    std::vector<Track> tracks;
    std::vector<std::vector<std::string>> line_names;  // of each line from line 1, if any
    int fit_from = 0, fit_count = 0;  // auto-fit repetitions: tracks collapsed when no item is in
    // Tracks the template's list sizes: the grid-auto-* list's pattern starts after them, with
    // the tracks template areas add past them, and goes on through the implicit ones.
    int template_count = 0;
};
struct GridAxes {
    GridAxis columns, rows;
};
// The grid's explicit columns and rows (CSS Grid §7.1
// https://www.w3.org/TR/css-grid-1/#explicit-grids). An auto repeat repeats as often as fits the
// content box's definite size (`inner_w`, `inner_h`, else NaN) or its maximum, at least as often as
// its minimum asks, and once otherwise (§7.2.3.2).
GridAxes explicit_grid(const Style& grid, float inner_w, float inner_h, float column_gap,
                       float row_gap);
// Where the placement put the explicit grid: implicit tracks before it on each axis (from lines
// before the first), and the number of columns auto placement wraps at.
struct GridShape {
    int columns = 1;
    int lead_columns = 0, lead_rows = 0;
};
// Places the grid's in-flow children (CSS Grid §8.5): items on definite lines first, then those
// locked to a row, then the rest in order. Fills `items` (areas, or records built on them, counted
// from the implicit grid's first line).
template <class Item>
GridShape place_grid_items(const Element& grid, const GridAxes& axes, std::vector<Item>& items);
// The lines an absolutely placed child of the grid names on one axis, counted from the implicit
// grid's first line (0) of `tracks` tracks, `lead` of them before the explicit grid; none where
// that edge is the grid's padding edge.
std::pair<std::optional<int>, std::optional<int>> absolute_grid_lines(
    const Element& grid, const Element& child, const GridAxis& axis, int lead, int tracks,
    bool column);
// Whether an item shares the first baseline of its first row: one with an auto margin to place
// it falls back to the start.
bool aligned_by_baseline(const Style& grid, const Style& item);

// layout_grid_tracks.cpp
// A breadth that is a length, or a percentage of a definite `basis`.
std::optional<float> fixed_breadth(const TrackBreadth& b, float basis);
// Contributions: sizes[0] is the min-content, sizes[1] the max-content contribution.
using Contribution = std::function<std::pair<float, float>(GridItem&)>;
// Sizes the columns (`column`) or rows of the grid and places them. `space`: the definite size the
// tracks share, else NaN. `fit`: the size the container has when it was found from its content
// (a block child of auto height, a height its max-height capped), which the tracks do not size
// against but fill or overflow; else `space`. `min_content_w`: set, for columns sized without a
// definite width, to their extent at their intrinsic base sizes.
void size_grid_tracks(const Element& grid, std::vector<GridItem>& items, float& min_content_w,
                      std::vector<TrackSize>& tracks, float space, float fit, float gap,
                      bool column, const Contribution& contribution);
// Places the tracks along the axis, distributing what they leave of a definite space by
// justify-content (columns) or align-content (rows).
void position_grid_tracks(const Style& grid, std::vector<TrackSize>& tracks, float space, float gap,
                          bool column);

}  // namespace ui::layout_detail
