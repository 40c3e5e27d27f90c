// Grid formatting context: tracks of lengths, percentages, fr, content sizes, minmax() and
// fit-content(), auto repeats, gaps, spans, numbered and named lines, areas, and row-major (or
// column-major) auto placement. The grid layout algorithm
// (CSS Grid §11 https://www.w3.org/TR/css-grid-1/#layout-algorithm): the items are placed
// (layout_grid_placement.cpp), the columns sized (layout_grid_tracks.cpp), then the rows, each
// item sized in its area and aligned there. Items of one row may share a first baseline (CSS Box
// Alignment §9 https://www.w3.org/TR/css-align-3/#baseline-rules).

#include <algorithm>
#include <functional>
#include <vector>

#include "ui/layout/layout_grid.hpp"

namespace ui::layout_detail {
namespace {

class GridContext {
public:
    GridContext(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                float avail_w, float avail_h, bool height_definite, bool ratio_sized)
        : ratio_sized_(ratio_sized),
          e_(e),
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

    // The steps of the grid layout algorithm, numbered as in CSS Grid §11
    // (https://www.w3.org/TR/css-grid-1/#layout-algorithm) and its grid sizing algorithm §12.1
    // (https://www.w3.org/TR/css-grid-1/#algo-overview).
    Size run(bool perform) {
        if (e_.percents) [[unlikely]]
            write_percents();
        place_items();  // 11.1 grid item placement
        // 11.2 the grid container's size is its parent's business (compute_node); 12.1.1 columns.
        size_columns();
        // Sized by its content in less space than its max-content width: the grid takes the
        // space, but no less than its min-content width, and sizes its columns again in it.
        if (!definite(inner_w_) && avail_w_ < kInfinity &&
            track_extent(cols_, col_gap_) > avail_w_ + 0.01f) {
            inner_w_ = std::max(min_content_w_, avail_w_);
            size_columns();
        }
        find_row_baselines();
        // 12.1.3, 12.1.4: an item whose ratio carries the height of its rows to its width
        // contributes that width once the rows are sized (as its content asks, not stretched to
        // a height found from the content before): the columns are sized again with it, then the
        // rows, once.
        const bool again = std::any_of(items_.begin(), items_.end(),
                                       [&](const GridItem& it) { return width_follows_rows(it); });
        const float final_h = final_h_;
        if (again) final_h_ = inner_h_;
        size_rows();  // 12.1.2 rows
        final_h_ = final_h;
        Size content{0, track_extent(rows_, row_gap_)};
        if (again) {
            rows_sized_ = true;
            size_columns();
            find_row_baselines();
            size_rows();
        }
        // The grid's height comes from its rows as first sized: rows that grow in the columns
        // sized again overflow it.
        // AD-HOC: as browsers size the grid; the text takes the rows as finally sized.
        content.width = track_extent(cols_, col_gap_);
        // A percentage row gap of a grid sized by its content counts as 0 while sizing, then
        // resolves against the height found (the rows may overflow it).
        if (!definite(inner_h_) && el_.style.row_gap.unit == Length::Unit::Percent) {
            row_gap_ =
                el_.style.row_gap.value * (definite(final_h_) ? final_h_ : content.height) / 100.f;
            position_grid_tracks(el_.style, rows_, final_h_, row_gap_, false);
        }
        if (ratio_sized_) spread_rows_again();
        if (perform) {
            layout_items();  // 11.4 lay the items out in their areas
            name_absolute_areas();
        }
        return content;
    }

private:
    // A grid whose height its aspect ratio gives spreads its rows by space-around or space-evenly
    // twice: the space the first spreading put between them counts as gap the second time.
    // AD-HOC: as browsers place them (the rows then sit further apart); the text spreads once.
    void spread_rows_again() {
        if (rows_.size() < 2) return;
        const float spread = rows_[1].pos - rows_[0].pos - rows_[0].base - row_gap_;
        if (spread > 0.01f)
            position_grid_tracks(el_.style, rows_, final_h_, row_gap_ + spread, false);
    }

    // Rows that share the grid's height (flexible or percentage rows, percentage gaps) are sized
    // again in the height the grid found from its content and its limits: that height is then the
    // rows' space.
    // AD-HOC: as browsers do; the text sizes such rows as auto against an indefinite height.
    static bool rows_follow_height(const Style& s) {
        auto shares = [](const Track& t) {
            return t.min.kind == Track::Kind::Percent || t.max.kind == Track::Kind::Percent ||
                   t.flexible();
        };
        auto any = [&](const std::vector<Track>& l) {
            return std::any_of(l.begin(), l.end(), shares);
        };
        const GridExtras* x = s.grid_extras().get();
        return s.row_gap.unit == Length::Unit::Percent || any(s.tracks().rows) ||
               shares(s.tracks().auto_rows) || (x && (any(x->row_repeat.tracks) || any(x->auto_rows)));
    }

    // The track at `index` of the implicit grid: an explicit one, else the grid-auto-* list's,
    // taken in order after the tracks the template sizes (areas may add explicit ones before the
    // implicit) and in reverse before the explicit grid.
    Track track_for(bool column, int index) const {
        const GridAxis& axis = column ? axes_.columns : axes_.rows;
        const int lead = column ? shape_.lead_columns : shape_.lead_rows;
        const int i = index - lead, n = int(axis.tracks.size());
        if (i >= 0 && i < n) return axis.tracks[std::size_t(i)];
        const GridExtras* x = el_.style.grid_extras().get();
        const std::vector<Track>* list = x ? (column ? &x->auto_columns : &x->auto_rows) : nullptr;
        if (!list || list->empty())
            return column ? el_.style.tracks().auto_columns : el_.style.tracks().auto_rows;
        const int k = int(list->size());
        return (*list)[std::size_t(i >= n ? (i - axis.template_count) % k : (k - (-i) % k) % k)];
    }

    void place_items() {
        axes_ = explicit_grid(el_.style, inner_w_, inner_h_, col_gap_, row_gap_);
        shape_ = place_grid_items(el_, axes_, items_);
        int cols = shape_.columns;
        int rows = shape_.lead_rows + int(axes_.rows.tracks.size());
        for (auto& it : items_) {
            it.el = &el_.children[it.child];
            cols = std::max(cols, it.col + it.col_span);
            rows = std::max(rows, it.row + it.row_span);
        }
        std::vector<bool> col_used, row_used;
        collapsed_tracks(true, cols, col_used, col_collapsed_before_);
        collapsed_tracks(false, rows, row_used, row_collapsed_before_);
        for (int i = 0; i < cols; ++i)
            if (col_used[std::size_t(i)]) cols_.push_back({track_for(true, i)});
        for (int i = 0; i < rows; ++i)
            if (row_used[std::size_t(i)]) rows_.push_back({track_for(false, i)});
        for (auto& it : items_) {
            it.baseline = aligned_by_baseline(el_.style, it.el->style);
            has_baseline_ = has_baseline_ || it.baseline;
        }
    }

    // auto-fit: the repeated tracks no item is in collapse, the gaps on either side with them
    // (CSS Grid §7.2.3.2). They leave the track list, and the items after them move up.
    // `before`: how many collapsed tracks come before each line of the implicit grid.
    void collapsed_tracks(bool column, int count, std::vector<bool>& used,
                          std::vector<int>& before) {
        const GridAxis& axis = column ? axes_.columns : axes_.rows;
        used.assign(std::size_t(count), true);
        before.assign(std::size_t(count) + 1, 0);
        if (axis.fit_count == 0) return;
        const int from = (column ? shape_.lead_columns : shape_.lead_rows) + axis.fit_from;
        for (int i = from; i < from + axis.fit_count; ++i) used[std::size_t(i)] = false;
        for (const auto& it : items_) {
            int start = column ? it.col : it.row, span = column ? it.col_span : it.row_span;
            for (int i = start; i < start + span; ++i) used[std::size_t(i)] = true;
        }
        for (int i = 0; i < count; ++i)
            before[std::size_t(i) + 1] = before[std::size_t(i)] + !used[std::size_t(i)];
        for (auto& it : items_)
            (column ? it.col : it.row) -= before[std::size_t(column ? it.col : it.row)];
    }

    // The gaps' expressions of percentages, written against the grid's content box; an item's
    // are written as its area is known (write_item_percents). Out of line, so that the
    // steps keep their registers.
    [[gnu::cold, gnu::noinline]] void write_percents() {
        item_percents_ = percent_lengths_inside(el_.style);
        if (!item_percents_) return;
        write_percent_lengths_inside(el_, inner_w_, inner_h_, kNone, false);
        col_gap_ = resolve_or(el_.style.column_gap, inner_w_, 0);
        row_gap_ = resolve_or(el_.style.row_gap, inner_h_, 0);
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
        if (item_percents_) [[unlikely]]
            write_item_percents(it, area_w, area_h);
        return compute_node(e_, *it.el, ts_, in);
    }
    // Out of line: the grid's steps pay only the test of the grid's flag.
    [[gnu::noinline]] static void write_item_percents(GridItem& it, float area_w, float area_h) {
        if (holds_percent_lengths(it.el->style))
            write_percent_lengths(*it.el, area_w, area_h, kNone);
    }

    // Whether an item of auto width stretches across its area: items with an aspect ratio too,
    // save one told to stretch down its area and not told to stretch across, whose ratio then
    // carries its height to its width.
    // AD-HOC: as browsers size it, `stretch` apart from `normal`; the text treats both alike.
    bool stretches_across(const Style& s) const {
        const bool own = s.justify_self != Align::Auto;
        Align a = own ? s.justify_self : el_.style.justify_items;
        return s.width.is_auto() && a == Align::Stretch && !s.margin.left.is_auto() &&
               !s.margin.right.is_auto() && (told_to_stretch_across(s) || !told_to_stretch_down(s));
    }
    // Whether the item is told to stretch across its area by a written `stretch`, not `normal`.
    bool told_to_stretch_across(const Style& s) const {
        return s.justify_self != Align::Auto ? s.written_stretch.justify_self
                                             : el_.style.written_stretch.justify_items;
    }
    // Whether an item with an aspect ratio and an auto height is told to stretch down its area
    // (a written `stretch`, not `normal`).
    bool told_to_stretch_down(const Style& s) const {
        const bool own = s.align_self != Align::Auto;
        Align a = own ? s.align_self : el_.style.align_items;
        const bool written =
            own ? s.written_stretch.align_self : el_.style.written_stretch.align_items;
        return s.aspect_ratio && s.height.is_auto() && a == Align::Stretch && written &&
               !s.margin.top.is_auto() && !s.margin.bottom.is_auto();
    }

    // An item's border-box size on one axis of its grid area: its own size, else stretched, else
    // its content; within its min and max. Auto margins keep it from stretching, and so does an
    // aspect ratio in the block axis when the item has a width or already stretches across: one
    // stretched axis gives the other its size through the ratio. Percentage padding resolves
    // against the area's width (`area_w`) on both axes.
    // `ratio_limits`: stretched, the size keeps within the limits the ratio carries from the
    // other axis' (a width stretched by `normal`).
    template <class Measure>
    static float size_in_area(const Style& s, bool horizontal, Align self, Align items, float area,
                              float area_w, float margins, bool auto_margin, bool ratio_decides,
                              bool ratio_limits, Measure&& content) {
        Align a = self == Align::Auto ? items : self;
        BoxEdges b = resolve_box_edges(s, area_w);
        float edges = horizontal ? b.horizontal() : b.vertical();
        const Length& own = horizontal ? s.width : s.height;
        const Length& min = horizontal ? s.min_width : s.min_height;
        const Length& max = horizontal ? s.max_width : s.max_height;
        if (auto v = resolve_size(own, area, edges, s.box_sizing))
            return clamp_size(*v, min, max, area, edges, s.box_sizing);
        if (a == Align::Stretch && !auto_margin && !ratio_decides) {
            float fill = std::max(0.f, area - margins);
            if (ratio_limits) fill = within_transferred_limits(s, fill, kNone, b);
            return clamp_size(fill, min, max, area, edges, s.box_sizing);
        }
        return content(area);
    }

    // Whether the item has an aspect ratio and stretches down its rows, so their height gives its
    // width (`normal` counts, as browsers size the columns).
    bool width_follows_rows(const GridItem& it) const {
        const Style& s = it.el->style;
        Align a = s.align_self == Align::Auto ? el_.style.align_items : s.align_self;
        return s.aspect_ratio && *s.aspect_ratio > 0 && s.width.is_auto() && s.height.is_auto() &&
               a == Align::Stretch && !s.margin.top.is_auto() && !s.margin.bottom.is_auto();
    }

    // While the columns are sized, a row whose maximum is a length (or a percentage of a definite
    // height) has that size and the others are infinite (CSS Grid §12.1 step 1): an item with an
    // aspect ratio stretched down rows all of that kind has their height, which gives its width
    // through the ratio; once the rows are sized, any rows' height does. None for other items.
    float height_stretched_before_rows(const GridItem& it) const {
        const Style& s = it.el->style;
        if (!width_follows_rows(it)) return kNone;
        if (rows_sized_)
            return clamp_size(std::max(0.f, area_size(rows_, it.row, it.row_span) - it.margin_t -
                                                it.margin_b),
                              s.min_height, s.max_height, inner_h_,
                              resolve_box_edges(s, kNone).vertical(), s.box_sizing);
        float h = row_gap_ * float(it.row_span - 1);
        for (int r = it.row; r < it.row + it.row_span; ++r) {
            const Track& spec = rows_[std::size_t(r)].spec;
            const bool fixed = spec.max.kind == Track::Kind::Px ||
                               (spec.max.kind == Track::Kind::Percent && definite(inner_h_));
            if (!fixed || spec.fit_content) return kNone;
            h += spec.max.kind == Track::Kind::Px ? spec.max.value
                                                  : spec.max.value * inner_h_ / 100.f;
        }
        BoxEdges b = resolve_box_edges(s, kNone);
        h -= resolve_or(s.margin.top, kNone, 0) + resolve_or(s.margin.bottom, kNone, 0);
        return clamp_size(std::max(0.f, h), s.min_height, s.max_height, inner_h_, b.vertical(),
                          s.box_sizing);
    }

    // The width an item's ratio carries from the height its content has at its min-content width
    // (`size`), where the ratio sizes it and its height is not known; none otherwise. Narrower than
    // its content at that height, its content wraps onto more lines and holds it taller than the
    // ratio makes its min-content width.
    static float ratio_min_content_width(const Style& s, Size size, float h) {
        if (definite(h) || !s.aspect_ratio || !(*s.aspect_ratio > 0) || !s.width.is_auto() ||
            !s.height.is_auto())
            return kNone;
        const BoxEdges b = resolve_box_edges(s, kNone);
        const float w =
            s.box_sizing == BoxSizing::ContentBox
                ? std::max(0.f, size.height - b.vertical()) * *s.aspect_ratio + b.horizontal()
                : size.height * *s.aspect_ratio;
        return clamp_size(w, s.min_width, s.max_width, kNone, b.horizontal(), s.box_sizing);
    }

    void size_columns() {
        float space = definite(inner_w_) ? inner_w_ : kNone;
        // Sizing the columns, the areas' widths are not known: percentage margins count as 0, also
        // when the columns are sized again in less space.
        for (auto& it : items_) resolve_margins(it, kNone);
        auto contribution = [&](GridItem& it) {
            float margins = it.margin_l + it.margin_r;
            const float h = height_stretched_before_rows(it);
            const Size min_size = measure(it, kNone, h, 0, kNone, kNone);
            float min_c = min_size.width + margins;
            // Under a min-content constraint the grid's columns take the items' min-content
            // widths as they are.
            // AD-HOC: as browsers size them; the text carries the height through the ratio alike.
            // Sized again after the rows, the columns keep that width: an item not stretched
            // across its column has, at its rows' height, the narrower width its content gives.
            // AD-HOC: as browsers size them.
            if (!rows_sized_)
                it.ratio_min_w = avail_w_ > 0
                                     ? ratio_min_content_width(it.el->style, min_size, h) + margins
                                     : kNone;
            float max_c = measure(it, kNone, h, kInfinity, kNone, kNone).width + margins;
            return std::pair{min_c, max_c};
        };
        size_grid_tracks(el_, items_, min_content_w_, cols_, space, space, col_gap_, true,
                         contribution);
        for (auto& it : items_) {
            const Style& s = it.el->style;
            float area = area_size(cols_, it.col, it.col_span);
            it.area_w = area;
            if (item_percents_) [[unlikely]]
                write_item_percents(it, area, kNone);
            resolve_margins(it, area);
            bool auto_margin = s.margin.left.is_auto() || s.margin.right.is_auto();
            // Stretched across by `normal`, a width keeps within the limits its ratio carries
            // from the height's; a written `stretch` fills the area whatever they say.
            // AD-HOC: as browsers size it; the text applies the limits to both alike.
            it.width = size_in_area(s, true, s.justify_self, el_.style.justify_items, area, area,
                                    it.margin_l + it.margin_r, auto_margin, false,
                                    !told_to_stretch_across(s), [&](float w) {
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
        auto contribution = [&](GridItem& it) {
            float area_w = area_size(cols_, it.col, it.col_span);
            float h = measure(it, it.width, kNone, it.width, area_w, kNone).height + it.margin_t +
                      it.margin_b + baseline_shim(it);
            return std::pair{h, h};
        };
        size_grid_tracks(el_, items_, min_content_w_, rows_, space, final_h_, row_gap_, false,
                         contribution);
        for (auto& it : items_) {
            const Style& s = it.el->style;
            float area_w = area_size(cols_, it.col, it.col_span);
            float area_h = area_size(rows_, it.row, it.row_span);
            if (item_percents_) [[unlikely]]
                write_item_percents(it, area_w, area_h);
            bool auto_margin = s.margin.top.is_auto() || s.margin.bottom.is_auto();
            // Stretched both ways when told to stretch both ways, ratio or not. Told to stretch
            // down its area, an item with a width of its own stretches too: the stretched height
            // is as definite as the width, so the ratio gives neither.
            const bool across = stretches_across(s);
            bool ratio_from_width =
                s.aspect_ratio && !told_to_stretch_down(s) && (!s.width.is_auto() || across);
            it.height_from_content = false;
            it.height = size_in_area(
                s, false, s.align_self, el_.style.align_items, area_h, area_w,
                it.margin_t + it.margin_b,
                auto_margin, ratio_from_width, false, [&](float h) {
                    it.height_from_content = true;
                    return measure(it, it.width, kNone, it.width, area_w, h).height;
                });
            // Stretched down its area instead, an item with a ratio takes its width from its
            // height.
            Align as = s.align_self == Align::Auto ? el_.style.align_items : s.align_self;
            if (s.aspect_ratio && !ratio_from_width && !across && s.height.is_auto() &&
                as == Align::Stretch && !auto_margin)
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

    // Hands the areas absolutely placed children name by their lines to their placing (CSS Grid
    // §9.1): a start line is where the track after it starts, an end line where the track before
    // it ends (a gap between tracks belongs to neither).
    void name_absolute_areas() {
        const int ncols = int(col_collapsed_before_.size()) - 1,
                  nrows = int(row_collapsed_before_.size()) - 1;
        auto edge = [](const std::vector<TrackSize>& tracks, const std::vector<int>& before,
                       std::optional<int> line, bool start) {
            if (!line || tracks.empty()) return kNone;
            const int k = *line - before[std::size_t(*line)];
            const int n = int(tracks.size());
            if (start ? k < n : k == 0) return tracks[std::size_t(std::min(k, n - 1))].pos;
            const TrackSize& t = tracks[std::size_t(std::min(k, n) - 1)];
            return t.pos + t.base;
        };
        for (const Element& c : el_.children) {
            if (c.style.position != Position::Absolute || c.style.display == Display::None)
                continue;
            auto [l, r] = absolute_grid_lines(el_, c, axes_.columns, shape_.lead_columns, ncols,
                                              true);
            auto [t, b] =
                absolute_grid_lines(el_, c, axes_.rows, shape_.lead_rows, nrows, false);
            if (!l && !r && !t && !b) continue;
            AbsoluteGridArea area{&c, edge(cols_, col_collapsed_before_, l, true),
                                  edge(rows_, row_collapsed_before_, t, true),
                                  edge(cols_, col_collapsed_before_, r, false),
                                  edge(rows_, row_collapsed_before_, b, false)};
            auto same = std::find_if(e_.grid_areas.begin(), e_.grid_areas.end(),
                                     [&](const AbsoluteGridArea& a) { return a.child == &c; });
            if (same != e_.grid_areas.end())
                *same = area;
            else
                e_.grid_areas.push_back(area);
        }
    }

    bool ratio_sized_;
    bool item_percents_ = false;  // some item may hold expressions of percentages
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
    bool rows_sized_ = false;          // the columns are sized again after the rows
    std::vector<float> row_baseline_;  // below each row's top, where it has such items
    GridAxes axes_;
    GridShape shape_;
    std::vector<GridItem> items_;
    std::vector<TrackSize> cols_, rows_;
    std::vector<int> col_collapsed_before_, row_collapsed_before_;
};

}  // namespace

Size grid_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform, bool height_definite,
                 bool ratio_sized) {
    return GridContext(e, el, ts, inner_w, inner_h, avail_inner_w, avail_inner_h, height_definite,
                       ratio_sized)
        .run(perform);
}

}  // namespace ui::layout_detail
