// Grid item placement (CSS Grid §8.5 https://www.w3.org/TR/css-grid-1/#auto-placement-algo).

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/layout/grid.hpp"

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

// Lines counted from the start: a negative line counts back from the explicit grid's last line,
// one before the grid's first line counts as its first; an end line before the start line swaps
// with it, and one equal to it spans one track.
GridPlacement resolve_lines(const GridPlacement& p, int explicit_tracks) {
    auto line = [&](int l) { return l < 0 ? std::max(1, explicit_tracks + 2 + l) : l; };
    GridPlacement r{line(p.start), std::max(1, p.span), 0};
    if (p.end == 0) return r;
    int end = line(p.end);
    if (r.start == 0) {
        r.start = std::max(1, end - r.span);
        return r;
    }
    if (end < r.start) std::swap(end, r.start);
    r.span = std::max(1, end - r.start);
    return r;
}

}  // namespace

// Places the grid's in-flow children (CSS Grid §8.5): items on definite lines first, then those
// locked to a row, then the rest in order. Fills `items` (areas, or records built on them) and
// returns the number of columns auto placement wraps at.
template <class Item>
int place_grid_items(const Element& grid, std::vector<Item>& items) {
    const Style& gs = grid.style;
    int ncols = std::max<int>(1, int(gs.grid_columns.size()));
    int nrows_explicit = std::max<int>(1, int(gs.grid_rows.size()));
    bool column_flow = gs.grid_flow_column;
    bool dense = gs.grid_flow_dense;
    // Each item's placement with its lines counted from the start (CSS Grid §8.3
    // https://www.w3.org/TR/css-grid-1/#line-placement).
    std::vector<std::pair<GridPlacement, GridPlacement>> lines;
    for (std::size_t i = 0; i < grid.children.size(); ++i) {
        const Element& c = grid.children[i];
        if (!in_flow(c)) continue;
        auto col = resolve_lines(c.style.grid_column, int(gs.grid_columns.size()));
        auto row = resolve_lines(c.style.grid_row, int(gs.grid_rows.size()));
        Item it;
        it.child = i;
        it.col_span = col.span;
        it.row_span = row.span;
        items.push_back(it);
        lines.emplace_back(col, row);
    }
    auto placed = [&](const Item& it) -> const std::pair<GridPlacement, GridPlacement>& {
        return lines[std::size_t(&it - items.data())];
    };
    // Auto placement wraps at the end of the implicit grid: the explicit tracks widened by the
    // items with a definite position on that axis and by the widest span of the others.
    for (const auto& it : items) {
        const GridPlacement& col = placed(it).first;
        const GridPlacement& row = placed(it).second;
        ncols = std::max(ncols, col.start > 0 ? col.start - 1 + it.col_span : it.col_span);
        nrows_explicit =
            std::max(nrows_explicit, row.start > 0 ? row.start - 1 + it.row_span : it.row_span);
    }
    Occupancy used;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (col.start > 0 && row.start > 0) {
            it.col = col.start - 1;
            it.row = row.start - 1;
            used.occupy(it);
        }
    }
    // Then the items locked to a row, each past those placed before it in that row.
    std::vector<int> row_cursor;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (col.start > 0 || row.start <= 0) continue;
        it.row = row.start - 1;
        if (int(row_cursor.size()) <= it.row) row_cursor.resize(it.row + 1, 0);
        int c = column_flow || dense ? 0 : row_cursor[it.row];
        while (!used.free(c, it.row, it.col_span, it.row_span)) ++c;
        it.col = c;
        row_cursor[it.row] = c + it.col_span;
        used.occupy(it);
    }
    int cursor_col = 0, cursor_row = 0;
    for (auto& it : items) {
        const auto& [col, row] = placed(it);
        if (row.start > 0) continue;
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
    return ncols;
}

template int place_grid_items<GridArea>(const Element&, std::vector<GridArea>&);
template int place_grid_items<GridItem>(const Element&, std::vector<GridItem>&);

// Whether an item shares the first baseline of its first row: one with an auto margin to place
// it falls back to the start.
bool aligned_by_baseline(const Style& grid, const Style& item) {
    Align a = item.align_self == Align::Auto ? grid.align_items : item.align_self;
    return a == Align::Baseline && !item.margin.top.is_auto() && !item.margin.bottom.is_auto();
}

}  // namespace ui::layout_detail
