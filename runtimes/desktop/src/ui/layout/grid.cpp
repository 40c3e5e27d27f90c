// Grid formatting context for the subset pages use: fixed, percentage, fr and auto tracks, gaps,
// spans, explicit lines and row-major (or column-major) auto placement. Track sizing follows the
// steps of CSS Grid §12 in simplified form: intrinsic base sizes and growth limits, maximising
// tracks, expanding flexible tracks, stretching auto tracks.

#include <algorithm>
#include <functional>
#include <vector>

#include "ui/layout/internal.hpp"

namespace ui::layout_detail {
namespace {

struct GridItem {
    Element* el = nullptr;
    int col = 0, row = 0, col_span = 1, row_span = 1;
    float width = 0, height = 0;
    float margin_l = 0, margin_r = 0, margin_t = 0, margin_b = 0;
};

struct TrackSize {
    Track spec;
    float base = 0, limit = 0;
    float pos = 0;
    bool flexible() const { return spec.kind == Track::Kind::Fr; }
};

class GridContext {
public:
    GridContext(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                float avail_w, float avail_h)
        : e_(e), el_(el), ts_(ts), inner_w_(inner_w), inner_h_(inner_h) {
        // Without a definite width the columns take their max-content sizes; the parent then
        // decides the width and lays the grid out again.
        (void)avail_w;
        (void)avail_h;
        col_gap_ = resolve_or(el.style.column_gap, inner_w, 0);
        row_gap_ = resolve_or(el.style.row_gap, inner_h, 0);
    }

    Size run(bool perform) {
        place_items();
        size_columns();
        size_rows();
        Size content{extent(cols_, col_gap_), extent(rows_, row_gap_)};
        if (perform) layout_items();
        return content;
    }

private:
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

    bool free_area(int col, int row, int cs, int rs) const {
        for (int r = row; r < row + rs; ++r)
            for (int c = col; c < col + cs; ++c)
                if (r < int(used_.size()) && c < int(used_[r].size()) && used_[r][c]) return false;
        return true;
    }
    void occupy(const GridItem& it) {
        if (int(used_.size()) < it.row + it.row_span) used_.resize(it.row + it.row_span);
        for (int r = it.row; r < it.row + it.row_span; ++r) {
            if (int(used_[r].size()) < it.col + it.col_span)
                used_[r].resize(it.col + it.col_span, false);
            for (int c = it.col; c < it.col + it.col_span; ++c) used_[r][c] = true;
        }
    }

    void place_items() {
        int ncols = std::max<int>(1, int(el_.style.grid_columns.size()));
        int nrows_explicit = std::max<int>(1, int(el_.style.grid_rows.size()));
        bool column_flow = el_.style.grid_flow_column;
        // Explicitly placed items first, then the rest in order (CSS Grid §8.5).
        for (auto& c : el_.children) {
            if (!in_flow(c)) continue;
            GridItem it;
            it.el = &c;
            it.col_span = std::max(1, c.style.grid_column.span);
            it.row_span = std::max(1, c.style.grid_row.span);
            items_.push_back(it);
        }
        for (auto& it : items_) {
            const Style& s = it.el->style;
            if (s.grid_column.start > 0 && s.grid_row.start > 0) {
                it.col = s.grid_column.start - 1;
                it.row = s.grid_row.start - 1;
                occupy(it);
            }
        }
        int cursor_col = 0, cursor_row = 0;
        for (auto& it : items_) {
            const Style& s = it.el->style;
            if (s.grid_column.start > 0 && s.grid_row.start > 0) continue;
            if (s.grid_row.start > 0) {
                it.row = s.grid_row.start - 1;
                int c = 0;
                while (!free_area(c, it.row, it.col_span, it.row_span)) ++c;
                it.col = c;
            } else if (s.grid_column.start > 0 && !column_flow) {
                it.col = s.grid_column.start - 1;
                if (it.col < cursor_col) ++cursor_row;
                int r = cursor_row;
                while (!free_area(it.col, r, it.col_span, it.row_span)) ++r;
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
                    if (free_area(cursor_col, cursor_row, span, it.row_span)) break;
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
                    if (free_area(cursor_col, cursor_row, it.col_span, it.row_span)) break;
                    ++cursor_row;
                }
                it.col = cursor_col;
                it.row = cursor_row;
                cursor_row += it.row_span;
            }
            occupy(it);
        }
        int cols = ncols, rows = int(el_.style.grid_rows.size());
        for (const auto& it : items_) {
            cols = std::max(cols, it.col + it.col_span);
            rows = std::max(rows, it.row + it.row_span);
        }
        for (int i = 0; i < cols; ++i) cols_.push_back({track_for(true, i)});
        for (int i = 0; i < rows; ++i) rows_.push_back({track_for(false, i)});
        for (auto& it : items_) {
            const Style& s = it.el->style;
            it.margin_l = resolve_or(s.margin.left, inner_w_, 0);
            it.margin_r = resolve_or(s.margin.right, inner_w_, 0);
            it.margin_t = resolve_or(s.margin.top, inner_w_, 0);
            it.margin_b = resolve_or(s.margin.bottom, inner_w_, 0);
        }
    }

    Size measure(GridItem& it, float known_w, float known_h, float avail_w, bool perform = false) {
        SizingInput in;
        in.known_w = known_w;
        in.known_h = known_h;
        in.avail_w = avail_w;
        in.avail_h = kInfinity;
        in.parent_w = inner_w_;
        in.parent_h = inner_h_;
        in.perform = perform;
        return compute_node(e_, *it.el, ts_, in);
    }

    static float span_size(const std::vector<TrackSize>& t, int from, int span, float gap) {
        float s = 0;
        for (int i = from; i < from + span; ++i) s += t[i].base;
        return s + gap * float(span - 1);
    }

    // Contributions: sizes[0] is the min-content, sizes[1] the max-content contribution.
    using Contribution = std::function<std::pair<float, float>(GridItem&)>;

    void size_tracks(std::vector<TrackSize>& tracks, float space, float gap, bool column,
                     const Contribution& contribution) {
        float basis = space;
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
        for (GridItem* it : order) {
            int from = column ? it->col : it->row, span = column ? it->col_span : it->row_span;
            std::vector<TrackSize*> grow;
            bool crosses_flexible = false;
            for (int i = from; i < from + span; ++i) {
                if (intrinsic(tracks[i].spec)) grow.push_back(&tracks[i]);
                crosses_flexible = crosses_flexible || tracks[i].flexible();
            }
            if (grow.empty() || (span > 1 && crosses_flexible)) continue;
            auto [min_c, max_c] = contribution(*it);
            float have_base = span_size(tracks, from, span, gap);
            if (min_c > have_base) {
                float each = (min_c - have_base) / float(grow.size());
                for (auto* t : grow) t->base += each;
            }
            float have_limit = gap * float(span - 1);
            for (int i = from; i < from + span; ++i)
                have_limit += std::max(tracks[i].limit, tracks[i].base);
            if (max_c > have_limit) {
                float each = (max_c - have_limit) / float(grow.size());
                for (auto* t : grow) t->limit = std::max(t->limit, t->base) + each;
            }
        }
        for (auto& t : tracks) t.limit = std::max(t.limit, t.base);
        float gaps = tracks.size() > 1 ? gap * float(tracks.size() - 1) : 0.f;
        bool has_flex = std::any_of(tracks.begin(), tracks.end(),
                                    [](const TrackSize& t) { return t.flexible(); });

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
        if (has_flex)
            expand_flexible_tracks(tracks, space, gaps);
        else if (definite(space)) {
            // Auto tracks stretch over what is left (justify-content: normal).
            float free = space - gaps;
            int autos = 0;
            for (const auto& t : tracks) {
                free -= t.base;
                autos += t.spec.kind == Track::Kind::Auto;
            }
            if (free > 0 && autos > 0)
                for (auto& t : tracks)
                    if (t.spec.kind == Track::Kind::Auto) t.base += free / float(autos);
        }
        float pos = 0;
        for (auto& t : tracks) {
            t.pos = pos;
            pos += t.base + gap;
        }
    }

    // CSS Grid §12.7: find the size of an fr, dropping tracks whose base exceeds their share.
    static void expand_flexible_tracks(std::vector<TrackSize>& tracks, float space, float gaps) {
        float fr = 0;
        if (definite(space)) {
            std::vector<bool> inflexible(tracks.size(), false);
            for (int guard = 0; guard < 32; ++guard) {
                float leftover = space - gaps, flex = 0;
                for (std::size_t i = 0; i < tracks.size(); ++i) {
                    if (tracks[i].flexible() && !inflexible[i])
                        flex += tracks[i].spec.value;
                    else
                        leftover -= tracks[i].base;
                }
                fr = flex > 0 ? std::max(0.f, leftover) / std::max(flex, 1.f) : 0;
                bool changed = false;
                for (std::size_t i = 0; i < tracks.size(); ++i) {
                    if (tracks[i].flexible() && !inflexible[i] &&
                        tracks[i].spec.value * fr < tracks[i].base) {
                        inflexible[i] = true;
                        changed = true;
                    }
                }
                if (!changed) break;
            }
        } else {
            for (const auto& t : tracks)
                if (t.flexible() && t.spec.value > 0)
                    fr = std::max(fr, t.limit / std::max(t.spec.value, 1.f));
        }
        for (auto& t : tracks)
            if (t.flexible()) t.base = std::max(t.base, t.spec.value * fr);
    }

    // An item's size on one axis of its grid area: its own size, else stretched, else its content.
    template <class Measure>
    static float size_in_area(const Length& own, Align self, Align items, float area, float margins,
                              Measure&& content) {
        Align a = self == Align::Auto ? items : self;
        if (auto v = own.resolve(area)) return *v;
        if (a == Align::Stretch) return std::max(0.f, area - margins);
        return content(area);
    }

    void size_columns() {
        float space = definite(inner_w_) ? inner_w_ : kNone;
        size_tracks(cols_, space, col_gap_, true, [&](GridItem& it) {
            float margins = it.margin_l + it.margin_r;
            float min_c = measure(it, kNone, kNone, 0).width + margins;
            float max_c = measure(it, kNone, kNone, kInfinity).width + margins;
            return std::pair{min_c, max_c};
        });
        for (auto& it : items_) {
            const Style& s = it.el->style;
            it.width = size_in_area(
                s.width, s.justify_self, el_.style.justify_items,
                span_size(cols_, it.col, it.col_span, col_gap_), it.margin_l + it.margin_r,
                [&](float area) { return measure(it, kNone, kNone, area).width; });
        }
    }

    void size_rows() {
        float space = definite(inner_h_) ? inner_h_ : kNone;
        size_tracks(rows_, space, row_gap_, false, [&](GridItem& it) {
            float h = measure(it, it.width, kNone, it.width).height + it.margin_t + it.margin_b;
            return std::pair{h, h};
        });
        for (auto& it : items_) {
            const Style& s = it.el->style;
            it.height = size_in_area(
                s.height, s.align_self, el_.style.align_items,
                span_size(rows_, it.row, it.row_span, row_gap_), it.margin_t + it.margin_b,
                [&](float) { return measure(it, it.width, kNone, it.width).height; });
        }
    }

    static float align_offset(Align a, float free) {
        if (a == Align::Center) return free / 2;
        if (a == Align::End) return free;
        return 0;
    }

    void layout_items() {
        for (auto& it : items_) {
            const Style& s = it.el->style;
            measure(it, it.width, it.height, it.width, true);
            float area_w = span_size(cols_, it.col, it.col_span, col_gap_);
            float area_h = span_size(rows_, it.row, it.row_span, row_gap_);
            Align js = s.justify_self == Align::Auto ? el_.style.justify_items : s.justify_self;
            Align as = s.align_self == Align::Auto ? el_.style.align_items : s.align_self;
            it.el->layout.x = cols_[it.col].pos + it.margin_l +
                              align_offset(js, area_w - it.width - it.margin_l - it.margin_r);
            it.el->layout.y = rows_[it.row].pos + it.margin_t +
                              align_offset(as, area_h - it.height - it.margin_t - it.margin_b);
        }
    }

    Engine& e_;
    Element& el_;
    const TextStyle& ts_;
    float inner_w_, inner_h_;
    float col_gap_ = 0, row_gap_ = 0;
    std::vector<GridItem> items_;
    std::vector<std::vector<bool>> used_;
    std::vector<TrackSize> cols_, rows_;
};

}  // namespace

Size grid_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform) {
    return GridContext(e, el, ts, inner_w, inner_h, avail_inner_w, avail_inner_h).run(perform);
}

}  // namespace ui::layout_detail
