// Grid formatting context for the subset pages use: fixed, percentage, fr and auto tracks, gaps,
// spans, explicit lines and row-major (or column-major) auto placement. Track sizing follows the
// steps of CSS Grid §12 in simplified form: intrinsic base sizes and growth limits, maximising
// tracks, expanding flexible tracks, stretching auto tracks. Items of one row may share a first
// baseline (CSS Box Alignment §9).

#include <algorithm>
#include <functional>
#include <vector>

#include "ui/layout/internal.hpp"

namespace ui::layout_detail {
namespace {

// An in-flow child's grid area: its first column and row (from 0) and its spans.
struct GridArea {
    std::size_t child = 0;  // index among the grid's children
    int col = 0, row = 0, col_span = 1, row_span = 1;
};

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

// Places the grid's in-flow children (CSS Grid §8.5): items on definite lines first, then those
// locked to a row, then the rest in order. Fills `items` (areas, or records built on them) and
// returns the number of columns auto placement wraps at.
template <class Item>
int place_grid_items(const Element& grid, std::vector<Item>& items) {
    const Style& gs = grid.style;
    int ncols = std::max<int>(1, int(gs.grid_columns.size()));
    int nrows_explicit = std::max<int>(1, int(gs.grid_rows.size()));
    bool column_flow = gs.grid_flow_column;
    for (std::size_t i = 0; i < grid.children.size(); ++i) {
        const Element& c = grid.children[i];
        if (!in_flow(c)) continue;
        Item it;
        it.child = i;
        it.col_span = std::max(1, c.style.grid_column.span);
        it.row_span = std::max(1, c.style.grid_row.span);
        items.push_back(it);
    }
    auto style = [&](const Item& it) -> const Style& { return grid.children[it.child].style; };
    // Auto placement wraps at the end of the implicit grid: the explicit tracks widened by the
    // items with a definite position on that axis and by the widest span of the others.
    for (const auto& it : items) {
        const GridPlacement& col = style(it).grid_column;
        const GridPlacement& row = style(it).grid_row;
        ncols = std::max(ncols, col.start > 0 ? col.start - 1 + it.col_span : it.col_span);
        nrows_explicit =
            std::max(nrows_explicit, row.start > 0 ? row.start - 1 + it.row_span : it.row_span);
    }
    Occupancy used;
    for (auto& it : items) {
        const Style& s = style(it);
        if (s.grid_column.start > 0 && s.grid_row.start > 0) {
            it.col = s.grid_column.start - 1;
            it.row = s.grid_row.start - 1;
            used.occupy(it);
        }
    }
    // Then the items locked to a row, each past those placed before it in that row.
    std::vector<int> row_cursor;
    for (auto& it : items) {
        const Style& s = style(it);
        if (s.grid_column.start > 0 || s.grid_row.start <= 0) continue;
        it.row = s.grid_row.start - 1;
        if (int(row_cursor.size()) <= it.row) row_cursor.resize(it.row + 1, 0);
        int c = column_flow ? 0 : row_cursor[it.row];
        while (!used.free(c, it.row, it.col_span, it.row_span)) ++c;
        it.col = c;
        row_cursor[it.row] = c + it.col_span;
        used.occupy(it);
    }
    int cursor_col = 0, cursor_row = 0;
    for (auto& it : items) {
        const Style& s = style(it);
        if (s.grid_row.start > 0) continue;
        if (s.grid_column.start > 0 && !column_flow) {
            it.col = s.grid_column.start - 1;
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

// Whether an item shares the first baseline of its first row: one with an auto margin to place
// it falls back to the start.
bool aligned_by_baseline(const Style& grid, const Style& item) {
    Align a = item.align_self == Align::Auto ? grid.align_items : item.align_self;
    return a == Align::Baseline && !item.margin.top.is_auto() && !item.margin.bottom.is_auto();
}

struct GridItem : GridArea {
    Element* el = nullptr;
    float width = 0, height = 0;
    float margin_l = 0, margin_r = 0, margin_t = 0, margin_b = 0;
    bool baseline = false;   // shares its first row's baseline with the others starting there
    float baseline_pos = 0;  // its baseline below its top margin edge
    bool height_from_content = false;  // it does not stretch down its area
};

struct TrackSize {
    Track spec;
    float base = 0, limit = 0;
    float pos = 0;
    bool sized = false;  // an item has set its growth limit (else it may grow without bound)
    bool flexible() const { return spec.kind == Track::Kind::Fr; }
};

class GridContext {
public:
    GridContext(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                float avail_w, float avail_h, bool height_definite)
        : e_(e),
          el_(el),
          ts_(ts),
          inner_w_(inner_w),
          inner_h_(height_definite || rows_follow_height(el.style) ? inner_h : kNone),
          final_h_(inner_h),
          avail_w_(avail_w) {
        // Without a definite width the columns take their max-content sizes (at most the
        // available width); the parent then decides the width and lays the grid out again.
        (void)avail_h;
        col_gap_ = resolve_or(el.style.column_gap, inner_w, 0);
        row_gap_ = resolve_or(el.style.row_gap, inner_h_, 0);
    }

    Size run(bool perform) {
        place_items();
        size_columns();
        // Sized by its content in less space than its max-content width: the grid takes the
        // space, but no less than its min-content width, and sizes its columns again in it.
        if (!definite(inner_w_) && avail_w_ < kInfinity &&
            extent(cols_, col_gap_) > avail_w_ + 0.01f) {
            inner_w_ = std::max(min_content_w_, avail_w_);
            size_columns();
        }
        find_row_baselines();
        size_rows();
        Size content{extent(cols_, col_gap_), extent(rows_, row_gap_)};
        // A percentage row gap of a grid sized by its content counts as 0 while sizing, then
        // resolves against the height found (the rows may overflow it).
        if (!definite(inner_h_) && el_.style.row_gap.unit == Length::Unit::Percent) {
            row_gap_ =
                el_.style.row_gap.value * (definite(final_h_) ? final_h_ : content.height) / 100.f;
            position_tracks(rows_, final_h_, row_gap_, false);
        }
        if (perform) layout_items();
        return content;
    }

private:
    // Rows that share the grid's height (flexible or percentage rows, percentage gaps) are sized
    // again in the height the grid found from its content and its limits, as browsers do: that
    // height is then the rows' space.
    static bool rows_follow_height(const Style& s) {
        auto shares = [](const Track& t) {
            return t.kind == Track::Kind::Percent || t.kind == Track::Kind::Fr;
        };
        return s.row_gap.unit == Length::Unit::Percent ||
               std::any_of(s.grid_rows.begin(), s.grid_rows.end(), shares) ||
               shares(s.grid_auto_rows);
    }

    static float extent(const std::vector<TrackSize>& t, float gap) {
        float sum = 0;
        for (const auto& x : t) sum += x.base;
        return sum + (t.size() > 1 ? gap * float(t.size() - 1) : 0.f);
    }

    Track track_for(bool column, int index) const {
        const auto& tpl = column ? el_.style.grid_columns : el_.style.grid_rows;
        if (index < int(tpl.size())) return tpl[index];
        return column ? el_.style.grid_auto_columns : el_.style.grid_auto_rows;
    }

    void place_items() {
        int cols = place_grid_items(el_, items_);
        int rows = int(el_.style.grid_rows.size());
        for (auto& it : items_) {
            it.el = &el_.children[it.child];
            cols = std::max(cols, it.col + it.col_span);
            rows = std::max(rows, it.row + it.row_span);
        }
        for (int i = 0; i < cols; ++i) cols_.push_back({track_for(true, i)});
        for (int i = 0; i < rows; ++i) rows_.push_back({track_for(false, i)});
        // Sizing the columns, the areas' widths are not known: percentage margins count as 0.
        for (auto& it : items_) {
            resolve_margins(it, kNone);
            it.baseline = aligned_by_baseline(el_.style, it.el->style);
            has_baseline_ = has_baseline_ || it.baseline;
        }
    }

    // An item's percentages resolve against its grid area, the margins against its width.
    static void resolve_margins(GridItem& it, float area_w) {
        const Style& s = it.el->style;
        it.margin_l = resolve_or(s.margin.left, area_w, 0);
        it.margin_r = resolve_or(s.margin.right, area_w, 0);
        it.margin_t = resolve_or(s.margin.top, area_w, 0);
        it.margin_b = resolve_or(s.margin.bottom, area_w, 0);
    }

    // `area_w`/`area_h`: the grid area, the basis of the item's percentages (NaN while the tracks
    // it spans are being sized). `height_from_content`: known_h is the item's content height (it
    // does not stretch down its area), which nothing inside sizes against.
    Size measure(GridItem& it, float known_w, float known_h, float avail_w, float area_w,
                 float area_h, bool perform = false, bool height_from_content = false) {
        SizingInput in;
        in.height_from_content = height_from_content;
        in.known_w = known_w;
        in.known_h = known_h;
        in.avail_w = avail_w;
        in.avail_h = kInfinity;
        in.parent_w = area_w;
        in.parent_h = area_h;
        in.perform = perform;
        return compute_node(e_, *it.el, ts_, in);
    }

    static float span_size(const std::vector<TrackSize>& t, int from, int span, float gap) {
        float s = 0;
        for (int i = from; i < from + span; ++i) s += t[i].base;
        return s + gap * float(span - 1);
    }
    // A placed item's area: from its first track's start to its last track's end.
    static float area_size(const std::vector<TrackSize>& t, int from, int span) {
        const TrackSize& last = t[std::size_t(from + span - 1)];
        return last.pos + last.base - t[std::size_t(from)].pos;
    }

    // Contributions: sizes[0] is the min-content, sizes[1] the max-content contribution.
    using Contribution = std::function<std::pair<float, float>(GridItem&)>;

    // An item's minimum contribution, where it does not come from its content: an item without a
    // fixed size of its own counts its min-width or min-height (its padding and border at least).
    // An automatic minimum is the content's only for an item that is no scroll container and spans
    // no flexible track beside others (`content_minimum`); zero otherwise.
    static std::optional<float> explicit_minimum(const GridItem& it, bool column,
                                                 bool content_minimum) {
        const Style& s = it.el->style;
        const Length& min = column ? s.min_width : s.min_height;
        if ((column ? s.width : s.height).unit == Length::Unit::Px) return std::nullopt;
        bool scrolls = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
        if (min.is_auto() && content_minimum && !scrolls) return std::nullopt;
        // Percentages of an area not sized yet count as zero.
        BoxEdges b = resolve_box_edges(s, kNone);
        float floor = clamp_size(0, min, column ? s.max_width : s.max_height, kNone,
                                 column ? b.horizontal() : b.vertical(), s.box_sizing);
        return floor + (column ? it.margin_l + it.margin_r : it.margin_t + it.margin_b);
    }

    // `space`: the definite size the tracks share, else NaN. `fit`: the size the container has
    // when it was found from its content (a block child of auto height, a height its max-height
    // capped), which the tracks do not size against but fill or overflow; else `space`.
    void size_tracks(std::vector<TrackSize>& tracks, float space, float fit, float gap, bool column,
                     const Contribution& contribution) {
        float basis = fit;
        // justify-content and align-content normal (or stretch) stretch the auto tracks.
        const bool stretch_auto = column ? el_.style.justify == Justify::Normal
                                         : el_.style.align_content == Align::Stretch;
        for (auto& t : tracks) {
            switch (t.spec.kind) {
                case Track::Kind::Px:
                    t.base = t.limit = t.spec.value;
                    break;
                case Track::Kind::Percent:
                    if (definite(basis)) {
                        t.base = t.limit = t.spec.value * basis / 100.f;
                        break;
                    }
                    t.spec = Track::automatic();
                    [[fallthrough]];
                default:
                    t.base = 0, t.limit = 0;
                    break;
            }
        }
        auto intrinsic = [&](const Track& t) {
            return t.kind == Track::Kind::Auto || (t.kind == Track::Kind::Fr && !t.zero_min);
        };
        // Resolve intrinsic sizes, smaller spans first.
        std::vector<GridItem*> order;
        for (auto& it : items_) order.push_back(&it);
        std::stable_sort(order.begin(), order.end(), [&](GridItem* a, GridItem* b) {
            return (column ? a->col_span : a->row_span) < (column ? b->col_span : b->row_span);
        });
        std::vector<GridItem*> spanning_flexible;
        // Items spanning as many tracks are sized together, each against the tracks as the smaller
        // spans left them; a track grows by the most any of them asks (CSS Grid §12.5).
        auto span_of = [&](const GridItem* it) { return column ? it->col_span : it->row_span; };
        std::vector<TrackSize> before, work;
        std::vector<float> base_up(tracks.size()), limit_to(tracks.size());
        std::vector<bool> touched(tracks.size());
        for (std::size_t g = 0; g < order.size();) {
            const int group_span = span_of(order[g]);
            before = tracks;
            for (std::size_t i = 0; i < tracks.size(); ++i)
                base_up[i] = 0, limit_to[i] = before[i].limit, touched[i] = false;
            for (; g < order.size() && span_of(order[g]) == group_span; ++g) {
                GridItem* it = order[g];
                int from = column ? it->col : it->row, span = group_span;
                std::vector<int> grow;
                bool crosses_flexible = false;
                for (int i = from; i < from + span; ++i) {
                    if (intrinsic(tracks[i].spec)) grow.push_back(i);
                    crosses_flexible = crosses_flexible || tracks[i].flexible();
                }
                if (span > 1 && crosses_flexible) {
                    spanning_flexible.push_back(it);
                    continue;
                }
                if (grow.empty()) continue;
                auto [min_c, max_c] = contribution(*it);
                // In a definite space a track's base size starts from its items' minimum
                // contributions (under a content constraint from their min-content contributions):
                // a min-width or min-height below the content lets the track be smaller.
                if (span == 1 && definite(space))
                    if (auto m = explicit_minimum(*it, column, true)) min_c = *m;
                work = before;
                std::vector<TrackSize*> grown;
                for (int i : grow) grown.push_back(&work[i]);
                float have_base = span_size(work, from, span, gap);
                if (min_c > have_base) distribute_to_bases(grown, min_c - have_base);
                float have_limit = gap * float(span - 1);
                for (int i = from; i < from + span; ++i)
                    have_limit += std::max(work[i].limit, work[i].base);
                if (max_c > have_limit) {
                    float each = (max_c - have_limit) / float(grown.size());
                    for (auto* t : grown) t->limit = std::max(t->limit, t->base) + each;
                }
                for (int i : grow) {
                    base_up[i] = std::max(base_up[i], work[i].base - before[i].base);
                    limit_to[i] = std::max(limit_to[i], work[i].limit);
                    touched[i] = true;
                }
            }
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                if (!touched[i]) continue;
                tracks[i].base = before[i].base + base_up[i];
                tracks[i].limit = limit_to[i];
                tracks[i].sized = true;
            }
        }
        // Items spanning a flexible track, all together: what their minimum contribution needs
        // beyond the spanned tracks goes to the flexible ones among them whose minimum comes from
        // content, in the ratio of their flex factors (CSS Grid §12.5, the last step).
        for (GridItem* it : spanning_flexible) {
            int from = column ? it->col : it->row, span = column ? it->col_span : it->row_span;
            std::vector<TrackSize*> flex;
            float factors = 0;
            for (int i = from; i < from + span; ++i) {
                if (!tracks[i].flexible() || tracks[i].spec.zero_min) continue;
                flex.push_back(&tracks[i]);
                factors += tracks[i].spec.value;
            }
            if (flex.empty()) continue;
            // Browsers count their minimum contribution under a min-content constraint too.
            float need = explicit_minimum(*it, column, false).value_or(contribution(*it).first);
            float extra = need - span_size(tracks, from, span, gap);
            if (extra <= 0) continue;
            // Factors summing under one take that share of the space by ratio, the rest equally.
            float by_ratio = extra * std::min(1.f, factors);
            for (auto* t : flex) {
                t->base += (factors > 0 ? by_ratio * t->spec.value / factors : 0.f) +
                           (extra - by_ratio) / float(flex.size());
            }
        }
        for (auto& t : tracks) t.limit = std::max(t.limit, t.base);
        float gaps = tracks.size() > 1 ? gap * float(tracks.size() - 1) : 0.f;
        bool has_flex = std::any_of(tracks.begin(), tracks.end(),
                                    [](const TrackSize& t) { return t.flexible(); });

        if (column && !definite(space)) min_content_w_ = extent(tracks, gap);
        // Maximise non-flexible tracks towards their growth limits.
        if (!definite(space)) {
            for (auto& t : tracks)
                if (!t.flexible()) t.base = t.limit;
        } else {
            float free = space - gaps;
            for (const auto& t : tracks) free -= t.base;
            while (free > 0.01f) {
                std::vector<TrackSize*> open;
                for (auto& t : tracks)
                    if (!t.flexible() && t.limit > t.base + 0.001f) open.push_back(&t);
                if (open.empty()) break;
                float each = free / float(open.size());
                for (auto* t : open) {
                    float add = std::min(each, t->limit - t->base);
                    t->base += add;
                    free -= add;
                }
            }
        }
        // Flexible and auto tracks fill the size the container has, or leave it when they
        // overflow (flexible ones then shrink into it, as into a max-height).
        if (has_flex)
            expand_flexible_tracks(tracks, fit, gap, column, contribution);
        else if (definite(fit) && stretch_auto) {
            // Auto tracks stretch over what is left (justify-content: normal).
            float free = fit - gaps;
            int autos = 0;
            for (const auto& t : tracks) {
                free -= t.base;
                autos += t.spec.kind == Track::Kind::Auto;
            }
            if (free > 0 && autos > 0)
                for (auto& t : tracks)
                    if (t.spec.kind == Track::Kind::Auto) t.base += free / float(autos);
        }
        position_tracks(tracks, fit, gap, column);
    }

    // Places the tracks along the axis, distributing what they leave of a definite space by
    // justify-content (columns) or align-content (rows).
    void position_tracks(std::vector<TrackSize>& tracks, float space, float gap, bool column) {
        float offset = 0, between = gap;
        if (definite(space) && !tracks.empty()) {
            float free = space - extent(tracks, gap);
            const Style& s = el_.style;
            Align a = column ? as_align(s.justify) : s.align_content;
            if (column) {
                if (s.justify == Justify::SpaceBetween) a = Align::SpaceBetween;
                if (s.justify == Justify::SpaceAround) a = Align::SpaceAround;
                if (s.justify == Justify::SpaceEvenly) a = Align::SpaceEvenly;
            }
            float n = float(tracks.size());
            if (free > 0 && a == Align::SpaceBetween && tracks.size() > 1)
                between += free / (n - 1);
            else if (free > 0 && a == Align::SpaceAround)
                offset = free / n / 2, between += free / n;
            else if (free > 0 && a == Align::SpaceEvenly)
                offset = free / (n + 1), between += free / (n + 1);
            else if (a != Align::SpaceBetween && a != Align::SpaceAround &&
                     a != Align::SpaceEvenly && a != Align::Stretch)
                offset = alignment_offset(a, free, false, column,
                                          column ? s.safe.justify_content : s.safe.align_content);
        }
        float pos = offset;
        for (auto& t : tracks) {
            t.pos = pos;
            pos += t.base + between;
        }
    }

    // Space an item needs beyond its tracks' base sizes: shared equally, but first only among the
    // tracks still under their growth limits (a track no item has sized yet has none), then among
    // all of them.
    static void distribute_to_bases(const std::vector<TrackSize*>& grow, float extra) {
        std::vector<TrackSize*> open;
        for (auto* t : grow)
            if (!t->sized || t->limit > t->base + 0.01f) open.push_back(t);
        while (extra > 0.01f && !open.empty()) {
            float each = extra / float(open.size());
            std::vector<TrackSize*> still;
            for (auto* t : open) {
                float room = t->sized ? t->limit - t->base : kInfinity;
                float add = std::min(each, room);
                t->base += add;
                extra -= add;
                if (room > each) still.push_back(t);
            }
            open = std::move(still);
        }
        if (extra > 0.01f)
            for (auto* t : grow) t->base += extra / float(grow.size());
    }

    // CSS Grid §12.7.1: the size of an fr when `space` goes to tracks[from, from + count), the
    // flexible ones sharing what the others' base sizes leave; a flexible track whose base size
    // exceeds its share keeps its base size and leaves the sharing.
    static float find_fr(const std::vector<TrackSize>& tracks, int from, int count, float space) {
        std::vector<bool> inflexible(std::size_t(count), false);
        float fr = 0;
        for (int guard = 0; guard < 32; ++guard) {
            float leftover = space, flex = 0;
            for (int i = 0; i < count; ++i) {
                const TrackSize& t = tracks[std::size_t(from + i)];
                if (t.flexible() && !inflexible[std::size_t(i)])
                    flex += t.spec.value;
                else
                    leftover -= t.base;
            }
            fr = flex > 0 ? std::max(0.f, leftover) / std::max(flex, 1.f) : 0;
            bool changed = false;
            for (int i = 0; i < count; ++i) {
                const TrackSize& t = tracks[std::size_t(from + i)];
                if (t.flexible() && !inflexible[std::size_t(i)] && t.spec.value * fr < t.base) {
                    inflexible[std::size_t(i)] = true;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        return fr;
    }

    // CSS Grid §12.7: flexible tracks take their share of a definite space; without one, an fr is
    // as large as the largest of each flexible track's base size per flex factor and what each
    // item crossing a flexible track needs of an fr for its max-content contribution.
    void expand_flexible_tracks(std::vector<TrackSize>& tracks, float space, float gap, bool column,
                                const Contribution& contribution) {
        const float gaps = tracks.size() > 1 ? gap * float(tracks.size() - 1) : 0.f;
        float fr = 0;
        if (definite(space)) {
            fr = find_fr(tracks, 0, int(tracks.size()), space - gaps);
        } else {
            for (const auto& t : tracks)
                if (t.flexible()) fr = std::max(fr, t.base / std::max(t.spec.value, 1.f));
            for (auto& it : items_) {
                int from = column ? it.col : it.row, span = column ? it.col_span : it.row_span;
                bool crosses = false;
                for (int i = from; i < from + span; ++i) crosses = crosses || tracks[i].flexible();
                if (!crosses) continue;
                float need = contribution(it).second - gap * float(span - 1);
                fr = std::max(fr, find_fr(tracks, from, span, need));
            }
        }
        for (auto& t : tracks)
            if (t.flexible()) t.base = std::max(t.base, t.spec.value * fr);
    }

    // Whether an item of auto width stretches across its area: items with an aspect ratio too.
    bool stretches_across(const Style& s) const {
        Align a = s.justify_self == Align::Auto ? el_.style.justify_items : s.justify_self;
        return s.width.is_auto() && a == Align::Stretch && !s.margin.left.is_auto() &&
               !s.margin.right.is_auto();
    }

    // An item's border-box size on one axis of its grid area: its own size, else stretched, else
    // its content; within its min and max. Auto margins keep it from stretching, and so does an
    // aspect ratio in the block axis when the item has a width or already stretches across: one
    // stretched axis gives the other its size through the ratio.
    template <class Measure>
    static float size_in_area(const Style& s, bool horizontal, Align self, Align items, float area,
                              float margins, bool auto_margin, bool ratio_decides,
                              Measure&& content) {
        Align a = self == Align::Auto ? items : self;
        BoxEdges b = resolve_box_edges(s, area);
        float edges = horizontal ? b.horizontal() : b.vertical();
        const Length& own = horizontal ? s.width : s.height;
        const Length& min = horizontal ? s.min_width : s.min_height;
        const Length& max = horizontal ? s.max_width : s.max_height;
        if (auto v = resolve_size(own, area, edges, s.box_sizing))
            return clamp_size(*v, min, max, area, edges, s.box_sizing);
        if (a == Align::Stretch && !auto_margin && !ratio_decides)
            return clamp_size(std::max(0.f, area - margins), min, max, area, edges, s.box_sizing);
        return content(area);
    }

    void size_columns() {
        float space = definite(inner_w_) ? inner_w_ : kNone;
        size_tracks(cols_, space, space, col_gap_, true, [&](GridItem& it) {
            float margins = it.margin_l + it.margin_r;
            float min_c = measure(it, kNone, kNone, 0, kNone, kNone).width + margins;
            float max_c = measure(it, kNone, kNone, kInfinity, kNone, kNone).width + margins;
            return std::pair{min_c, max_c};
        });
        for (auto& it : items_) {
            const Style& s = it.el->style;
            float area = area_size(cols_, it.col, it.col_span);
            resolve_margins(it, area);
            bool auto_margin = s.margin.left.is_auto() || s.margin.right.is_auto();
            it.width = size_in_area(s, true, s.justify_self, el_.style.justify_items, area,
                                    it.margin_l + it.margin_r, auto_margin, false, [&](float w) {
                                        // Fit the content to the area; the margins come off it.
                                        return measure(it, kNone, kNone, w, w, kNone).width;
                                    });
        }
    }

    // Items aligned by baseline are laid out in their widths and content heights to find it (a
    // height a minimum raised moves what the content places from its bottom); a row's items share
    // the deepest one's, which the others reach through a shim above their top margin edge.
    void find_row_baselines() {
        if (!has_baseline_) return;
        // A baseline may lie above its item (content overflowing upwards).
        row_baseline_.assign(rows_.size(), -kInfinity);
        for (auto& it : items_) {
            if (!it.baseline) continue;
            float area_w = area_size(cols_, it.col, it.col_span);
            Size size = measure(it, it.width, kNone, it.width, area_w, kNone);
            measure(it, it.width, size.height, it.width, area_w, kNone, true, true);
            it.baseline_pos =
                it.margin_t + laid_out_baseline(e_, *it.el, ts_).value_or(size.height);
            row_baseline_[it.row] = std::max(row_baseline_[it.row], it.baseline_pos);
        }
    }
    float baseline_shim(const GridItem& it) const {
        return it.baseline ? row_baseline_[it.row] - it.baseline_pos : 0.f;
    }

    void size_rows() {
        float space = definite(inner_h_) ? inner_h_ : kNone;
        // The shim counts in the item's contribution: the row holds the aligned items whole.
        size_tracks(rows_, space, final_h_, row_gap_, false, [&](GridItem& it) {
            float area_w = area_size(cols_, it.col, it.col_span);
            float h = measure(it, it.width, kNone, it.width, area_w, kNone).height + it.margin_t +
                      it.margin_b + baseline_shim(it);
            return std::pair{h, h};
        });
        for (auto& it : items_) {
            const Style& s = it.el->style;
            float area_w = area_size(cols_, it.col, it.col_span);
            float area_h = area_size(rows_, it.row, it.row_span);
            bool auto_margin = s.margin.top.is_auto() || s.margin.bottom.is_auto();
            bool ratio_from_width = s.aspect_ratio && (!s.width.is_auto() || stretches_across(s));
            it.height_from_content = false;
            it.height = size_in_area(
                s, false, s.align_self, el_.style.align_items, area_h, it.margin_t + it.margin_b,
                auto_margin, ratio_from_width, [&](float h) {
                    it.height_from_content = true;
                    return measure(it, it.width, kNone, it.width, area_w, h).height;
                });
            // Stretched down its area instead, an item with a ratio takes its width from its
            // height.
            Align as = s.align_self == Align::Auto ? el_.style.align_items : s.align_self;
            if (s.aspect_ratio && !ratio_from_width && s.height.is_auto() && as == Align::Stretch &&
                !auto_margin)
                it.width = measure(it, kNone, it.height, kInfinity, area_w, area_h).width;
        }
    }

    // Offset of an item's border box in its area on one axis: auto margins take the free space
    // first, else the self alignment places the margin box.
    static float place_in_area(const Length& m_start, const Length& m_end, float margin_start,
                               Align a, bool safe, float free, bool horizontal) {
        if (m_start.is_auto() || m_end.is_auto()) {
            float room = std::max(0.f, free);
            if (m_start.is_auto() && m_end.is_auto()) return margin_start + room / 2;
            return margin_start + (m_start.is_auto() ? room : 0.f);
        }
        return margin_start + alignment_offset(a, free, false, horizontal, safe);
    }

    void layout_items() {
        for (auto& it : items_) {
            const Style& s = it.el->style;
            float area_w = area_size(cols_, it.col, it.col_span);
            float area_h = area_size(rows_, it.row, it.row_span);
            measure(it, it.width, it.height, it.width, area_w, area_h, true,
                    it.height_from_content);
            bool own_j = s.justify_self != Align::Auto, own_a = s.align_self != Align::Auto;
            Align js = own_j ? s.justify_self : el_.style.justify_items;
            Align as = own_a ? s.align_self : el_.style.align_items;
            bool safe_j = own_j ? s.safe.justify_self : el_.style.safe.justify_items;
            bool safe_a = own_a ? s.safe.align_self : el_.style.safe.align_items;
            it.el->layout.x = cols_[it.col].pos +
                              place_in_area(s.margin.left, s.margin.right, it.margin_l, js, safe_j,
                                            area_w - it.width - it.margin_l - it.margin_r, true);
            it.el->layout.y =
                rows_[it.row].pos +
                (it.baseline ? baseline_shim(it) + it.margin_t
                             : place_in_area(s.margin.top, s.margin.bottom, it.margin_t, as, safe_a,
                                             area_h - it.height - it.margin_t - it.margin_b,
                                             false));
        }
    }

    Engine& e_;
    Element& el_;
    const TextStyle& ts_;
    float inner_w_;
    float inner_h_;  // definite: the rows share it
    float final_h_;  // the height the grid has, definite or found from its content
    float avail_w_ = kInfinity;
    float min_content_w_ = 0;  // of the columns, when sized without a definite width
    float col_gap_ = 0, row_gap_ = 0;
    bool has_baseline_ = false;        // an item is aligned by baseline in its row
    std::vector<float> row_baseline_;  // below each row's top, where it has such items
    std::vector<GridItem> items_;
    std::vector<TrackSize> cols_, rows_;
};

}  // namespace

const Element* grid_baseline_item(const Element& grid) {
    std::vector<GridArea> areas;
    place_grid_items(grid, areas);
    // Grid order: by row, then by column.
    std::stable_sort(areas.begin(), areas.end(), [](const GridArea& a, const GridArea& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    if (areas.empty()) return nullptr;
    for (const GridArea& a : areas) {
        if (a.row != areas.front().row) break;
        if (aligned_by_baseline(grid.style, grid.children[a.child].style))
            return &grid.children[a.child];
    }
    return &grid.children[areas.front().child];
}

Size grid_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform, bool height_definite) {
    return GridContext(e, el, ts, inner_w, inner_h, avail_inner_w, avail_inner_h, height_definite)
        .run(perform);
}

}  // namespace ui::layout_detail
