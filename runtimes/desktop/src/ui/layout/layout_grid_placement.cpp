// Grid item placement (CSS Grid §8.5 https://www.w3.org/TR/css-grid-1/#auto-placement-algo).

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/layout/layout_grid.hpp"

namespace ui::layout_detail {
namespace {

// Which cells placed items cover, rows of columns.
class Occupancy {
public:
    bool free(int col, int row, int cs, int rs) const {
        for (int r = row; r < row + rs; ++r)
            for (int c = col; c < col + cs; ++c)
                if (r < int(used_.size()) && c < int(used_[r].size()) && used_[r][c]) return false;
        return true;
    }
    void occupy(const GridArea& a) {
        if (int(used_.size()) < a.row + a.row_span) used_.resize(a.row + a.row_span);
        for (int r = a.row; r < a.row + a.row_span; ++r) {
            if (int(used_[r].size()) < a.col + a.col_span)
                used_[r].resize(a.col + a.col_span, false);
            for (int c = a.col; c < a.col + a.col_span; ++c) used_[r][c] = true;
        }
    }

private:
    std::vector<std::vector<bool>> used_;
};

// The repetitions of an auto repeat (§7.2.3.2): as many as fit `space` (else its maximum), at
// least as many as `minimum` asks, once when neither is definite. Each track counts at its fixed
// maximum, else its fixed minimum.
int auto_repetitions(const std::vector<Track>& tracks, const TrackRepeat& repeat, float space,
                     float maximum, float minimum, float gap) {
    const float basis = definite(space) ? space : maximum;
    // A maximum below the minimum is floored by it.
    auto size = [&](const Track& t) {
        auto lo = fixed_breadth(t.min, basis);
        auto hi = t.fit_content ? std::nullopt : fixed_breadth(t.max, basis);
        return hi ? std::max(*hi, lo.value_or(0.f)) : lo.value_or(0.f);
    };
    float others = 0, each = 0;
    for (const Track& t : tracks) others += size(t) + gap;
    // A repeated track counts as 1px at least, as in browsers, so empty tracks repeat too.
    for (const Track& t : repeat.tracks) each += std::max(size(t), 1.f) + gap;
    // The content box holds the tracks and the gaps between them: one gap fewer than tracks.
    if (definite(basis)) return std::max(1, int(std::floor((basis + gap - others) / each + 1e-3f)));
    if (definite(minimum))
        return std::max(1, int(std::ceil((minimum + gap - others) / each - 1e-3f)));
    return 1;
}

GridAxis explicit_axis(const std::vector<Track>& tracks, const TrackRepeat& repeat,
                       const std::vector<std::vector<std::string>>& names, float space,
                       float maximum, float minimum, float gap) {
    GridAxis axis;
    axis.line_names = names;
    if (repeat.kind == TrackRepeat::Kind::None || repeat.tracks.empty()) {
        axis.tracks = tracks;
        return axis;
    }
    int n = auto_repetitions(tracks, repeat, space, maximum, minimum, gap);
    std::size_t at = std::min<std::size_t>(repeat.at, tracks.size());
    axis.tracks.assign(tracks.begin(), tracks.begin() + std::ptrdiff_t(at));
    for (int i = 0; i < n; ++i)
        axis.tracks.insert(axis.tracks.end(), repeat.tracks.begin(), repeat.tracks.end());
    axis.tracks.insert(axis.tracks.end(), tracks.begin() + std::ptrdiff_t(at), tracks.end());
    // The lines after the repeat move past its repetitions; those inside it have no names.
    std::size_t added = std::size_t(n) * repeat.tracks.size();
    if (axis.line_names.size() > at + 1)
        axis.line_names.insert(axis.line_names.begin() + std::ptrdiff_t(at + 1), added, {});
    if (repeat.kind == TrackRepeat::Kind::Fit) {
        axis.fit_from = int(at);
        axis.fit_count = int(added);
    }
    return axis;
}

// A content-box size from a length of the style (a percentage without its basis: none).
float own_size(const Length& l, float edges, BoxSizing sizing) {
    if (l.unit != Length::Unit::Px) return kNone;
    return std::max(0.f, sizing == BoxSizing::ContentBox ? l.value : l.value - edges);
}

// The line an item's named edge refers to, counted as the explicit grid's lines are (implicit
// lines before the grid at 0 and below) (CSS Grid §8.3.1
// https://www.w3.org/TR/css-grid-1/#grid-placement-int). Alone (`nth` 0), a name first means the
// edge of the area of that name ("<name>-start" or "<name>-end"); then the nth line of that
// name, every implicit line counting as one when the explicit grid has too few.
int named_line(const GridAxis& axis, const std::vector<GridExtras::Area>& areas, bool column,
               const GridLineRef& ref, bool start_edge) {
    const int lines = int(axis.tracks.size()) + 1;
    auto has_name = [&](int line, const std::string& name) {
        if (line - 1 < int(axis.line_names.size())) {
            const auto& n = axis.line_names[std::size_t(line - 1)];
            if (std::find(n.begin(), n.end(), name) != n.end()) return true;
        }
        for (const auto& a : areas) {
            int s = column ? a.column_start : a.row_start, e = column ? a.column_end : a.row_end;
            if ((line == s && name == a.name + "-start") || (line == e && name == a.name + "-end"))
                return true;
        }
        return false;
    };
    if (ref.nth == 0) {
        const std::string edge = ref.name + (start_edge ? "-start" : "-end");
        for (int l = 1; l <= lines; ++l)
            if (has_name(l, edge)) return l;
    }
    const int nth = ref.nth == 0 ? 1 : ref.nth;
    int found = 0;
    if (nth > 0) {
        for (int l = 1; l <= lines; ++l)
            if (has_name(l, ref.name) && ++found == nth) return l;
        return lines + (nth - found);
    }
    for (int l = lines; l >= 1; --l)
        if (has_name(l, ref.name) && ++found == -nth) return l;
    return 1 - (-nth - found);
}

// One axis of an item's placement with its lines counted as the explicit grid's (§8.3): a negative
// line counts back from the explicit grid's last line, and lines before the first (0 and below)
// give implicit tracks before the grid; an end line before the start line swaps with it, and one
// equal to it spans one track. `definite`: whether it has a line (else auto placement decides).
GridPlacement resolve_lines(const GridPlacement& p, const GridLineRef* start_name,
                            const GridLineRef* end_name, const GridAxis& axis,
                            const std::vector<GridExtras::Area>& areas, bool column,
                            bool& definite) {
    const int explicit_tracks = int(axis.tracks.size());
    auto line = [&](int l) { return l < 0 ? explicit_tracks + 2 + l : l; };
    const bool has_start = start_name || p.start != 0, has_end = end_name || p.end != 0;
    definite = has_start || has_end;
    int start = start_name ? named_line(axis, areas, column, *start_name, true) : line(p.start);
    int end = end_name ? named_line(axis, areas, column, *end_name, false) : line(p.end);
    GridPlacement r{start, std::max(1, p.span), 0};
    if (!has_end) return r;
    if (!has_start) {
        r.start = end - r.span;
        return r;
    }
    if (end < start) std::swap(end, start);
    r.start = start;
    r.span = std::max(1, end - start);
    return r;
}

const GridLineRef* named(const GridExtras* x, GridLineRef GridExtras::*edge) {
    if (!x || (x->*edge).name.empty()) return nullptr;
    return &(x->*edge);
}

}  // namespace

GridAxes explicit_grid(const Style& gs, float inner_w, float inner_h, float column_gap,
                       float row_gap) {
    static const TrackRepeat kNoRepeat;
    static const std::vector<std::vector<std::string>> kNoNames;
    const GridExtras* x = gs.grid_extras().get();
    BoxEdges b = resolve_box_edges(gs, kNone);
    auto axis = [&](bool column) {
        const Length& max = column ? gs.max_width : gs.max_height;
        const Length& min = column ? gs.min_width : gs.min_height;
        float edges = column ? b.horizontal() : b.vertical();
        GridAxis a =
            explicit_axis(column ? gs.tracks().columns : gs.tracks().rows,
                          x ? (column ? x->column_repeat : x->row_repeat) : kNoRepeat,
                          x ? (column ? x->column_line_names : x->row_line_names) : kNoNames,
                          column ? inner_w : inner_h, own_size(max, edges, gs.box_sizing),
                          own_size(min, edges, gs.box_sizing), column ? column_gap : row_gap);
        a.template_count = int(a.tracks.size());
        // Template areas past the sized tracks add tracks sized as implicit ones.
        const int drawn = x ? (column ? x->area_columns : x->area_rows) : 0;
        const std::vector<Track>* list = x ? (column ? &x->auto_columns : &x->auto_rows) : nullptr;
        for (int i = 0; int(a.tracks.size()) < drawn; ++i)
            a.tracks.push_back(list && !list->empty() ? (*list)[std::size_t(i) % list->size()]
                               : column               ? gs.tracks().auto_columns
                                                      : gs.tracks().auto_rows);
        return a;
    };
    return {axis(true), axis(false)};
}

// Places the grid's in-flow children (CSS Grid §8.5): items on definite lines first, then those
// locked to a row, then the rest in order. Fills `items` (areas, or records built on them, counted
// from the implicit grid's first line).
template <class Item>
GridShape place_grid_items(const Element& grid, const GridAxes& axes, std::vector<Item>& items) {
    const Style& gs = grid.style;
    static const std::vector<GridExtras::Area> kNoAreas;
    const auto& areas = gs.grid_extras() ? gs.grid_extras()->areas : kNoAreas;
    bool column_flow = gs.grid_flow_column;
    bool dense = gs.grid_flow_dense;
    // Each item's placement with its lines counted as the explicit grid's (CSS Grid §8.3
    // https://www.w3.org/TR/css-grid-1/#line-placement).
    std::vector<std::pair<GridPlacement, GridPlacement>> lines;
    int first_col = 1, first_row = 1;
    for (std::size_t i = 0; i < grid.children.size(); ++i) {
        const Element& c = grid.children[i];
        if (!in_flow(c)) continue;
        const GridExtras* x = c.style.grid_extras().get();
        bool col_definite = false, row_definite = false;
        auto col = resolve_lines(c.style.grid_column(), named(x, &GridExtras::column_start),
                                 named(x, &GridExtras::column_end), axes.columns, areas, true,
                                 col_definite);
        auto row =
            resolve_lines(c.style.grid_row(), named(x, &GridExtras::row_start),
                          named(x, &GridExtras::row_end), axes.rows, areas, false, row_definite);
        if (col_definite) first_col = std::min(first_col, col.start);
        if (row_definite) first_row = std::min(first_row, row.start);
        // `end` marks a definite line from here on.
        col.end = col_definite;
        row.end = row_definite;
        Item it;
        it.child = i;
        it.col_span = col.span;
        it.row_span = row.span;
        items.push_back(it);
        lines.emplace_back(col, row);
    }
    GridShape shape;
    shape.lead_columns = 1 - first_col;
    shape.lead_rows = 1 - first_row;
    // From here lines count from the implicit grid's first line (1), 0 meaning auto placement.
    for (auto& [col, row] : lines) {
        col.start = col.end ? col.start + shape.lead_columns : 0;
        row.start = row.end ? row.start + shape.lead_rows : 0;
    }
    int ncols = std::max<int>(1, shape.lead_columns + int(axes.columns.tracks.size()));
    int nrows_explicit = std::max<int>(1, shape.lead_rows + int(axes.rows.tracks.size()));
    auto placed = [&](const Item& it) -> const std::pair<GridPlacement, GridPlacement>& {
        return lines[std::size_t(&it - items.data())];
    };
    // 3. Determine the columns in the implicit grid, first of all: auto placement wraps at its
    // end, the explicit tracks widened by the items with a definite position on that axis and by
    // the widest span of the others (step 2 widens it further).
    for (const auto& it : items) {
        const GridPlacement& col = placed(it).first;
        const GridPlacement& row = placed(it).second;
        ncols = std::max(ncols, col.start > 0 ? col.start - 1 + it.col_span : it.col_span);
        nrows_explicit =
            std::max(nrows_explicit, row.start > 0 ? row.start - 1 + it.row_span : it.row_span);
    }
    // 1. Position anything that is not auto-positioned.
    Occupancy used;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (col.start > 0 && row.start > 0) {
            it.col = col.start - 1;
            it.row = row.start - 1;
            used.occupy(it);
        }
    }
    // 2. Process the items locked to a given row (to a column in a column flow), each past those
    // placed before it there, or from the start when packing densely.
    std::vector<int> lane_cursor;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (!column_flow) {
            if (col.start > 0 || row.start <= 0) continue;
            it.row = row.start - 1;
            if (int(lane_cursor.size()) <= it.row) lane_cursor.resize(it.row + 1, 0);
            int c = dense ? 0 : lane_cursor[it.row];
            while (!used.free(c, it.row, it.col_span, it.row_span)) ++c;
            it.col = c;
            lane_cursor[it.row] = c + it.col_span;
            // The columns it takes past the end belong to the implicit grid auto placement fills.
            ncols = std::max(ncols, c + it.col_span);
        } else {
            if (row.start > 0 || col.start <= 0) continue;
            it.col = col.start - 1;
            if (int(lane_cursor.size()) <= it.col) lane_cursor.resize(it.col + 1, 0);
            int r = dense ? 0 : lane_cursor[it.col];
            while (!used.free(it.col, r, it.col_span, it.row_span)) ++r;
            it.row = r;
            lane_cursor[it.col] = r + it.row_span;
            nrows_explicit = std::max(nrows_explicit, r + it.row_span);
        }
        used.occupy(it);
    }
    // 4. Position the remaining grid items.
    int cursor_col = 0, cursor_row = 0;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (column_flow ? col.start > 0 : row.start > 0) continue;
        // Dense packing looks for room from the grid's start for every item.
        if (dense) cursor_col = cursor_row = 0;
        if (col.start > 0 && !column_flow) {
            it.col = col.start - 1;
            if (it.col < cursor_col) ++cursor_row;
            int r = cursor_row;
            while (!used.free(it.col, r, it.col_span, it.row_span)) ++r;
            it.row = r;
            cursor_row = r;
            cursor_col = it.col + it.col_span;
        } else if (!column_flow) {
            int span = std::min(it.col_span, std::max(ncols, it.col_span));
            for (;;) {
                if (cursor_col + span > std::max(ncols, span)) {
                    cursor_col = 0;
                    ++cursor_row;
                }
                if (used.free(cursor_col, cursor_row, span, it.row_span)) break;
                ++cursor_col;
            }
            it.col = cursor_col;
            it.row = cursor_row;
            cursor_col += span;
        } else if (row.start > 0) {
            it.row = row.start - 1;
            if (it.row < cursor_row) ++cursor_col;
            int c = cursor_col;
            while (!used.free(c, it.row, it.col_span, it.row_span)) ++c;
            it.col = c;
            cursor_col = c;
            cursor_row = it.row + it.row_span;
        } else {
            for (;;) {
                if (cursor_row + it.row_span > std::max(nrows_explicit, it.row_span)) {
                    cursor_row = 0;
                    ++cursor_col;
                }
                if (used.free(cursor_col, cursor_row, it.col_span, it.row_span)) break;
                ++cursor_row;
            }
            it.col = cursor_col;
            it.row = cursor_row;
            cursor_row += it.row_span;
        }
        used.occupy(it);
    }
    shape.columns = ncols;
    return shape;
}

template GridShape place_grid_items<GridArea>(const Element&, const GridAxes&,
                                              std::vector<GridArea>&);
template GridShape place_grid_items<GridItem>(const Element&, const GridAxes&,
                                              std::vector<GridItem>&);

// An absolutely placed child's lines on one axis (CSS Grid §9.1
// https://www.w3.org/TR/css-grid-1/#abspos-items): an auto line, a line the grid does not have and a
// span alone are the padding edge (none); a span beside a line reaches from it. A span of one
// beside a line reads as auto, as `2 / auto` is written far more often than `2 / span 1`.
std::pair<std::optional<int>, std::optional<int>> absolute_grid_lines(
    const Element& grid, const Element& child, const GridAxis& axis, int lead, int tracks,
    bool column) {
    static const std::vector<GridExtras::Area> kNoAreas;
    const auto& areas = grid.style.grid_extras() ? grid.style.grid_extras()->areas : kNoAreas;
    const GridExtras* x = child.style.grid_extras().get();
    const GridPlacement& p = column ? child.style.grid_column() : child.style.grid_row();
    const GridLineRef* start_name = named(x, column ? &GridExtras::column_start : &GridExtras::row_start);
    const GridLineRef* end_name = named(x, column ? &GridExtras::column_end : &GridExtras::row_end);
    const int explicit_tracks = int(axis.tracks.size());
    auto line = [&](int l) { return l < 0 ? explicit_tracks + 2 + l : l; };
    std::optional<int> start, end;
    if (start_name || p.start != 0)
        start = start_name ? named_line(axis, areas, column, *start_name, true) : line(p.start);
    if (end_name || p.end != 0)
        end = end_name ? named_line(axis, areas, column, *end_name, false) : line(p.end);
    if (start && end) {
        if (*end < *start) std::swap(*start, *end);
        if (*end == *start) ++*end;
    } else if (start && p.span > 1) {
        end = *start + p.span;
    } else if (end && p.span > 1) {
        start = *end - p.span;
    }
    // From the implicit grid's first line (0); lines outside it are the padding edge.
    auto within = [&](std::optional<int> l) -> std::optional<int> {
        if (!l) return l;
        const int i = *l - 1 + lead;
        return i < 0 || i > tracks ? std::nullopt : std::optional<int>(i);
    };
    return {within(start), within(end)};
}

// Whether an item shares the first baseline of its first row: one with an auto margin to place
// it falls back to the start.
bool aligned_by_baseline(const Style& grid, const Style& item) {
    Align a = item.align_self == Align::Auto ? grid.align_items : item.align_self;
    return a == Align::Baseline && !item.margin.top.is_auto() && !item.margin.bottom.is_auto();
}

}  // namespace ui::layout_detail
