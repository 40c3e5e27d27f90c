// Flex formatting context, following the steps of CSS Flexbox §9.

#include <algorithm>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/layout/layout_internal.hpp"
#include "ui/scroll.hpp"

namespace ui::layout_detail {
namespace {

struct FlexItem {
    Element* el = nullptr;
    float base = 0, hyp = 0, target = 0;
    float min_main = 0, max_main = kInfinity, floor_main = 0;
    float floor_cross = 0;  // padding plus border on the cross axis
    bool min_pending = false;  // automatic minimum not computed yet
    bool base_from_content = false;  // no definite flex-basis or main size: measured
    // A column item whose percentage flex-basis counted as `content`: its height, whatever its
    // own, is not one its content sizes against.
    bool height_from_content_basis = false;
    // AD-HOC: browsers take a definite basis as a definite height in any column.
    // A definite flex-basis: in a column, the height it flexes from it is as definite, whatever
    // the column's own height (as browsers treat it; the text asks the column's to be too).
    bool basis_definite = false;
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false,
         auto_cross_end = false;
    Align align = Align::Stretch;
    bool safe = false;       // safe alignment on the cross axis
    bool baseline = false;   // aligned by its first baseline with the line's other such items
    float baseline_pos = 0;  // its baseline below its cross-start margin edge
    bool stretch = false;
    float cross = 0;
    float content_cross = kNone;  // cross size measured with the base size, when content decided it
    // A column item of auto height measured for its base size as its content asks: that height,
    // which is also its content height for its automatic minimum (the same measurement).
    float measured_height = kNone;
    float main_pos = 0, cross_pos = 0;
    bool frozen = false;
    float violation = 0;

    float margins_main() const { return margin_main_start + margin_main_end; }
    float margins_cross() const { return margin_cross_start + margin_cross_end; }
};

struct FlexLine {
    std::size_t begin = 0, end = 0;
    float cross = 0, cross_pos = 0;
    float content_cross = 0;  // what its items alone ask for, whatever the container's size
    // Of its items aligned by baseline: the deepest baseline below their margin boxes' tops, and
    // the deepest part of one below its baseline.
    float baseline = 0, below_baseline = 0;
};

// What placing an item reads of it.
struct PlannedItem {
    Element* el;
    float target, cross, main_pos, cross_pos;
    bool stretch, basis_definite, height_from_content_basis;
};

// Working storage of one flex run. Runs nest (a run measures its children, which run their own),
// so each nesting depth keeps its own vectors, reused from layout to layout without allocating.
class Scratch {
public:
    Scratch() {
        if (pool().size() <= depth()) pool().push_back(std::make_unique<Buffers>());
        buffers_ = pool()[depth()++].get();
        buffers_->items.clear();
        buffers_->lines.clear();
    }
    ~Scratch() { --depth(); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<FlexItem>& items() { return buffers_->items; }
    std::vector<FlexLine>& lines() { return buffers_->lines; }

private:
    struct Buffers {
        std::vector<FlexItem> items;
        std::vector<FlexLine> lines;
    };
    static std::vector<std::unique_ptr<Buffers>>& pool() {
        thread_local std::vector<std::unique_ptr<Buffers>> p;
        return p;
    }
    static std::size_t& depth() {
        thread_local std::size_t d = 0;
        return d;
    }
    Buffers* buffers_;
};


// What a measuring run of a container found, kept for the run that places its items in the same
// layout: a container is measured first and placed afterwards at the size it asked for, which
// runs the algorithm again to the same answer. Keyed by the inputs the answer depends on.
struct FlexPlan {
    std::uint64_t run = 0;
    float inner_w, inner_h, avail_w, line_break_h, ratio_h;
    float pct_h;  // the percentage basis of heights inside
    // A row whose stretched items' content sizes were measured without their stretched height,
    // which a run at a known height measures with it.
    bool cross_dependent;
    // Something in the run that a percentage basis of heights would change: a percentage gap or
    // item size, a flex-basis, an item sized afresh at each measurement, a ratio or a grid.
    bool reads_pct_h;
    float used_main, used_cross;
    // The line drawn first, by its items (all placing reads of it), and the items in the store's
    // items: indices kept short, so that a plan fills little more than a cache line.
    std::uint32_t first_begin, first_end;
    std::uint32_t begin, end;
};

// Open addressing on the element's address: entries of other layout runs count as free, so a run
// starts without clearing anything and, once the table has grown, allocates nothing.
class PlanStore {
public:
    static PlanStore& of(std::uint64_t run) {
        thread_local PlanStore store;
        if (store.run_ != run) {
            store.run_ = run;
            store.used_ = 0;
            store.items_.clear();
        }
        return store;
    }
    const FlexPlan* find(const Element* el) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = slot_of(el);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.plan.run != run_) return nullptr;
            if (slot.el == el) return &slot.plan;
        }
    }
    FlexPlan& put(const Element* el, const std::vector<FlexItem>& items) {
        auto planned = [](const FlexItem& it) {
            return PlannedItem{
                it.el,        it.target,  it.cross,          it.main_pos,
                it.cross_pos, it.stretch, it.basis_definite, it.height_from_content_basis};
        };
        if (2 * (used_ + 1) > slots_.size()) grow();
        std::size_t i = slot_of(el);
        while (slots_[i].plan.run == run_ && slots_[i].el != el) i = (i + 1) & (slots_.size() - 1);
        Slot& slot = slots_[i];
        FlexPlan& plan = slot.plan;
        // A container measured again at other inputs keeps its place when it has no more items.
        if (plan.run == run_ && plan.end - plan.begin >= items.size()) {
            std::ranges::transform(items, items_.begin() + std::ptrdiff_t(plan.begin), planned);
        } else {
            if (plan.run != run_) ++used_;
            plan.begin = std::uint32_t(items_.size());
            for (const FlexItem& it : items) items_.push_back(planned(it));
        }
        slot.el = el;
        plan.end = plan.begin + std::uint32_t(items.size());
        plan.run = run_;
        return plan;
    }
    PlannedItem item(std::size_t at) const { return items_[at]; }

private:
    struct Slot {
        const Element* el = nullptr;
        FlexPlan plan;
    };
    std::size_t slot_of(const Element* el) const {
        return (std::uintptr_t(el) / alignof(Element) * 0x9E3779B97F4A7C15ull >> 20) &
               (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
        for (const Slot& slot : old) {
            if (slot.plan.run != run_) continue;
            std::size_t i = slot_of(slot.el);
            while (slots_[i].plan.run == run_) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::uint64_t run_ = 0;
    std::size_t used_ = 0;  // entries of this run
    std::vector<Slot> slots_;
    std::vector<PlannedItem> items_;
};

class FlexContext {
public:
    FlexContext(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                float avail_w, float avail_h, bool height_definite, bool content_at_height,
                float line_break_h, float ratio_h)
        : content_at_height_(content_at_height),
          e_(e),
          el_(el),
          ts_(ts),
          inner_w_(inner_w),
          inner_h_(inner_h),
          avail_w_(avail_w),
          line_break_h_(line_break_h),
          ratio_h_(ratio_h),
          items_(scratch_.items()),
          lines_(scratch_.lines()) {
        const Style& s = el.style;
        row_ = s.direction == FlexDirection::Row || s.direction == FlexDirection::RowReverse;
        reverse_ =
            s.direction == FlexDirection::RowReverse || s.direction == FlexDirection::ColumnReverse;
        wrap_ = s.wrap != FlexWrap::NoWrap;
        main_size_ = row_ ? inner_w : inner_h;
        cross_size_ = row_ ? inner_h : inner_w;
        base_cross_size_ = row_ && definite(ratio_h) ? ratio_h : cross_size_;
        // A column its content made taller than its ratio's height breaks its lines at that
        // height, as browsers do; the growth only lengthens the lines.
        line_break_main_ = !row_ && definite(ratio_h) ? ratio_h : main_size_;
        pct_h_ = height_definite ? inner_h : kNone;
        column_heights_from_content_ = !definite(pct_h_);
        // A column grown past its ratio's height resolves a percentage flex-basis against that
        // height, as browsers do.
        main_pct_ = row_                 ? inner_w
                    : !definite(pct_h_)  ? kNone
                    : definite(ratio_h) ? ratio_h
                                        : pct_h_;
        cross_pct_ = row_ ? pct_h_ : inner_w;
        avail_main_ = row_                     ? avail_w
                      : definite(inner_h)      ? inner_h
                      : definite(line_break_h) ? line_break_h
                                               : kInfinity;
        avail_cross_ = row_ ? (definite(inner_h) ? inner_h : avail_h)
                            : (definite(inner_w) ? inner_w : avail_w);
        // A percentage row gap resolves against a definite height only: in a container whose
        // height its content gives it is 0, also once that height is known.
        main_gap_ = resolve_or(row_ ? s.column_gap : s.row_gap, row_ ? inner_w : pct_h_, 0);
        cross_gap_ = resolve_or(row_ ? s.row_gap : s.column_gap, row_ ? pct_h_ : inner_w, 0);
    }

    // The steps of the flex layout algorithm, numbered as in CSS Flexbox §9
    // (https://www.w3.org/TR/css-flexbox-1/#layout-algorithm).
    Size run(bool perform) {
        // Run 0 is no layout's own (an engine made apart), so nothing it finds is kept.
        if (perform && e_.run != 0)
            if (const FlexPlan* plan = PlanStore::of(e_.run).find(&el_); plan && answers(*plan))
                return place_as_planned(*plan);
        collect_flex_items();                  // 1, and 2 and 3 for each item
        collect_flex_items_into_flex_lines();  // 5
        // 4 after 5: a column without a definite height is as tall as its longest line.
        determine_main_size();
        for (auto& line : lines_) resolve_flexible_lengths(line);  // 6
        determine_hypothetical_cross_sizes();                      // 7
        calculate_line_cross_sizes();                              // 8
        if (content_at_height_) return content_extent();
        // 15 before 9: the lines share the container's cross size, found from them.
        determine_container_cross_size();
        align_content();  // 9 (align-content: stretch) and 16
        for (auto& line : lines_) lay_out_line(line);  // 11 to 14
        if (perform)
            place_items();
        else if (e_.run != 0)
            keep_plan();
        return row_ ? Size{used_main_, used_cross_} : Size{used_cross_, used_main_};
    }

    // Lays out rows [begin, end) of a long column as a layout of them all would, from `origin`
    // on, and answers where the last ends, gap included (see layout_detail::lay_out_rows).
    float lay_out_rows(std::size_t begin, std::size_t end, float origin) {
        rows_begin_ = begin;
        rows_end_ = end;
        main_origin_ = origin;
        collect_flex_items();
        collect_flex_items_into_flex_lines();
        determine_main_size();
        for (auto& line : lines_) resolve_flexible_lengths(line);
        determine_hypothetical_cross_sizes();
        calculate_line_cross_sizes();
        determine_container_cross_size();
        align_content();
        for (auto& line : lines_) lay_out_line(line);
        place_items();
        if (items_.empty()) return origin;
        const FlexItem& last = items_.back();
        return last.main_pos + last.target + last.margin_main_end + main_gap_;
    }

private:
    static bool reads_pct_h(const Style& s) {
        // Every container kept asks this of each item: the units are tested at once, a
        // percentage and max-content being the two with this bit.
        constexpr unsigned kSized = 2;
        static_assert((unsigned(Length::Unit::Percent) & kSized) &&
                      (unsigned(Length::Unit::MaxContent) & kSized) &&
                      !(unsigned(Length::Unit::Auto) & kSized) &&
                      !(unsigned(Length::Unit::Px) & kSized));
        auto u = [](const Length& l) { return unsigned(l.unit); };
        auto edges = [&](const Edges<Length>& e) {
            return u(e.top) | u(e.right) | u(e.bottom) | u(e.left);
        };
        const unsigned units = u(s.width) | u(s.height) | u(s.min_width) | u(s.min_height) |
                               u(s.max_width) | u(s.max_height) | u(s.basis) | edges(s.margin) |
                               edges(s.padding);
        return (units & kSized) || s.aspect_ratio || s.display == Display::Grid;
    }
    static bool same(float a, float b) { return a == b || (a != a && b != b); }

    void keep_plan() {
        FlexPlan& plan = PlanStore::of(e_.run).put(&el_, items_);
        plan.inner_w = inner_w_;
        plan.inner_h = inner_h_;
        plan.avail_w = avail_w_;
        plan.line_break_h = line_break_h_;
        plan.ratio_h = ratio_h_;
        plan.pct_h = pct_h_;
        plan.cross_dependent = cross_dependent_;
        plan.reads_pct_h = el_.style.row_gap.unit == Length::Unit::Percent ||
                           el_.style.column_gap.unit == Length::Unit::Percent ||
                           std::ranges::any_of(items_, [](const FlexItem& it) {
                               return reads_pct_h(it.el->style);
                           });
        plan.used_main = used_main_;
        plan.used_cross = used_cross_;
        const FlexLine& first =
            el_.style.wrap == FlexWrap::WrapReverse ? lines_.back() : lines_.front();
        plan.first_begin = std::uint32_t(first.begin);
        plan.first_end = std::uint32_t(first.end);
    }

    // Whether this run, which places the items, comes to the plan's answer. The same inputs do.
    // A height measured from the content (not known to the measuring run) does too where the
    // content's answer is that height, on a single line, with no percentage resolving against
    // it and no item measured at a height it is stretched to: the steps that read the known
    // height then meet the values the measuring run found.
    bool answers(const FlexPlan& plan) const {
        if (!same(plan.inner_w, inner_w_) || !same(plan.avail_w, avail_w_) ||
            !same(plan.line_break_h, line_break_h_) || !same(plan.ratio_h, ratio_h_))
            return false;
        if (same(plan.inner_h, inner_h_)) return true;
        return !definite(plan.inner_h) && !wrap_ && !definite(ratio_h_) && !plan.cross_dependent &&
               (same(plan.pct_h, pct_h_) || (!definite(plan.pct_h) && !plan.reads_pct_h)) &&
               inner_h_ == (row_ ? plan.used_cross : plan.used_main);
    }

    // Out of line: the measuring run's steps stay together in the code without it.
    [[gnu::noinline]] Size place_as_planned(const FlexPlan& plan) {
        if (e_.percents) [[unlikely]]
            write_percents();
        used_main_ = plan.used_main;
        used_cross_ = plan.used_cross;
        // The items' own layouts may grow the store as they are placed, moving the plan and its
        // items: what is read of the plan is read first, and each item afresh, as a copy.
        const std::size_t begin = plan.begin, count = plan.end - plan.begin;
        const std::size_t first_begin = plan.first_begin, first_end = plan.first_end;
        const PlanStore& store = PlanStore::of(e_.run);
        place(count, [&](std::size_t i) { return store.item(begin + i); }, first_begin, first_end);
        return row_ ? Size{used_main_, used_cross_} : Size{used_cross_, used_main_};
    }

    // Axis helpers: main and cross mapped onto width and height.
    const Length& main_length(const Style& s) const { return row_ ? s.width : s.height; }
    const Length& cross_length(const Style& s) const { return row_ ? s.height : s.width; }
    const Length& main_min(const Style& s) const { return row_ ? s.min_width : s.min_height; }
    const Length& main_max(const Style& s) const { return row_ ? s.max_width : s.max_height; }
    const Length& cross_min(const Style& s) const { return row_ ? s.min_height : s.min_width; }
    const Length& cross_max(const Style& s) const { return row_ ? s.max_height : s.max_width; }
    Overflow main_overflow(const Style& s) const { return row_ ? s.overflow_x : s.overflow_y; }
    // A main-axis size property of the item as a border-box size.
    std::optional<float> main_spec(const FlexItem& it, const Length& l) const {
        return resolve_size(l, main_pct_, it.floor_main, it.el->style.box_sizing);
    }

    // Border-box size of a child along one axis, given what is known on each axis.
    // `it`: a FlexItem, or a PlannedItem, which holds what placing reads of one.
    template <class Item>
    Size measure(const Item& it, float known_main, float known_cross, float avail_main,
                 bool perform = false, bool content_width = false, bool unclamped_main = false,
                 bool height_as_auto = false) {
        SizingInput in;
        in.height_as_auto = height_as_auto;
        in.content_width = content_width;
        in.in_flex_column = !row_;
        // An item of auto height that gets the height of its content (a row item that does not
        // stretch, a column item in a column sized by its content and flexed from no definite
        // basis): nothing inside it sizes against that height.
        in.height_from_content =
            row_ ? !it.stretch : column_heights_from_content_ && !it.basis_definite;
        in.height_indefinite = it.height_from_content_basis;
        (row_ ? in.unclamped_w : in.unclamped_h) = unclamped_main;
        in.parent_w = inner_w_;
        in.parent_h = pct_h_;
        in.perform = perform;
        in.known_w = row_ ? known_main : known_cross;
        in.known_h = row_ ? known_cross : known_main;
        float avail_cross = definite(avail_cross_) ? avail_cross_ : kInfinity;
        in.avail_w = row_ ? avail_main : avail_cross;
        in.avail_h = row_ ? avail_cross : avail_main;
        return compute_node(e_, *it.el, ts_, in);
    }
    float main_of(Size s) const { return row_ ? s.width : s.height; }
    float cross_of(Size s) const { return row_ ? s.height : s.width; }

    float stretched_cross(const FlexItem& it, float line_cross) const {
        const Style& s = it.el->style;
        float fill = std::max(0.f, line_cross - it.margins_cross());
        return clamp_size(fill, cross_min(s), cross_max(s), cross_pct_, it.floor_cross,
                          s.box_sizing);
    }

    // The cross size of an item whose own cross size is a length, within limits that are none
    // or lengths: what measuring it at any main size answers, found without the call. None where
    // its content or a percentage decides it (a measurement may answer for another basis).
    float own_cross(const FlexItem& it) const {
        const Style& s = it.el->style;
        const Length &size = cross_length(s), &lo = cross_min(s), &hi = cross_max(s);
        if (size.unit != Length::Unit::Px || lo.unit == Length::Unit::Percent ||
            hi.unit == Length::Unit::Percent)
            return kNone;
        const float v = s.box_sizing == BoxSizing::ContentBox ? size.value + it.floor_cross
                                                               : size.value;
        return clamp_size(v, lo, hi, cross_pct_, it.floor_cross, s.box_sizing);
    }

    // The items' expressions of percentages and the container's gaps', written against this
    // run's bases before anything reads them: the plan a placing run follows was made at them
    // too. Out of line, so that the steps keep their registers.
    [[gnu::cold, gnu::noinline]] void write_percents() {
        if (!percent_lengths_inside(el_.style)) return;
        write_percent_lengths_inside(el_, inner_w_, pct_h_, main_pct_, true);
        const Style& s = el_.style;
        main_gap_ = resolve_or(row_ ? s.column_gap : s.row_gap, row_ ? inner_w_ : pct_h_, 0);
        cross_gap_ = resolve_or(row_ ? s.row_gap : s.column_gap, row_ ? pct_h_ : inner_w_, 0);
    }

    // 1. Generate the flex items (https://www.w3.org/TR/css-flexbox-1/#algo-anon-box).
    void collect_flex_items() {
        if (e_.percents) [[unlikely]]
            write_percents();
        const bool continuing = rows_end_ != 0;
        const std::size_t stop_at = continuing ? kAllRows : rows_to_lay_out();
        const bool in_part = stop_at != kAllRows;
        std::span<Element> rows = el_.children;
        if (continuing)
            rows = rows.subspan(rows_begin_, rows_end_ - rows_begin_);
        else if (in_part)
            rows = rows.subspan(row_limit_.from);
        // Rows standing empty are built as they are reached: every row measured is built.
        PendingRows* pending =
            el_.rare && el_.rare->pending_rows ? &*el_.rare->pending_rows : nullptr;
        if (pending && pending->left() == 0) pending = nullptr;
        // A long column's rows have their texts measured ahead, as its first row's were.
        const std::size_t ahead_to = rows_measured_ahead_to(rows, in_part);
        std::vector<AskedText> asked;
        for (auto& c : rows) {
            if (in_part && !row_limit_.take(&c - el_.children.data(), items_)) break;
            if (pending) pending->build(el_, std::size_t(&c - el_.children.data()));
            if (!in_flow(c)) continue;
            // Copied from a fresh record: building one in place cleared it with a string
            // instruction slow to start, for every item.
            static constexpr FlexItem kFresh{};
            FlexItem& it = items_.emplace_back(kFresh);
            it.el = &c;
            const Style& s = c.style;
            // Percentage margins resolve against the container's width on both axes.
            auto m = [&](const Length& l, bool& is_auto) {
                is_auto = l.is_auto();
                return resolve_or(l, inner_w_, 0);
            };
            const Edges<Length>& mg = s.margin;
            if (row_) {
                it.margin_main_start = m(mg.left, it.auto_main_start);
                it.margin_main_end = m(mg.right, it.auto_main_end);
                it.margin_cross_start = m(mg.top, it.auto_cross_start);
                it.margin_cross_end = m(mg.bottom, it.auto_cross_end);
            } else {
                it.margin_main_start = m(mg.top, it.auto_main_start);
                it.margin_main_end = m(mg.bottom, it.auto_main_end);
                it.margin_cross_start = m(mg.left, it.auto_cross_start);
                it.margin_cross_end = m(mg.right, it.auto_cross_end);
            }
            bool own = s.align_self != Align::Auto;
            it.align = own ? s.align_self : el_.style.align_items;
            it.safe = own ? s.safe.align_self : el_.style.safe.align_items;
            bool auto_cross_margin = it.auto_cross_start || it.auto_cross_end;
            // Baselines are horizontal: a column's items line up by one synthesised at their left
            // edge, which is the start unless wrap-reverse puts the line's start on the right.
            it.baseline = it.align == Align::Baseline && !auto_cross_margin;
            if (it.align == Align::Baseline) it.align = Align::Start;
            // A percentage cross size with no definite basis behaves as auto for the item's own
            // size but does not stretch it, as browsers lay it out: it keeps its content's size.
            const Length::Unit cross_unit = cross_length(s).unit;
            it.stretch = it.align == Align::Stretch && cross_unit != Length::Unit::Px &&
                         cross_unit != Length::Unit::Percent && !auto_cross_margin;
            any_baseline_ = any_baseline_ || it.baseline;
            // An item's base size reads nothing of the others': found as it is collected, while
            // its style is at hand, where a walk of its own read every item again.
            if (ahead_to != 0 && items_.size() == 1) [[unlikely]] {
                std::vector<AskedText>* outer = std::exchange(e_.asked, &asked);
                determine_flex_base_size(it);
                e_.asked = outer;
                const std::size_t next = std::size_t(&c - el_.children.data()) + 1;
                if (ahead_to > next) {
                    // This run lays out the rows it measures ahead: built now, they have their
                    // texts to measure.
                    if (pending) pending->build(el_, next, ahead_to);
                    measure_rows_ahead(e_, ts_, c, asked,
                                       std::span<const Element>(el_.children)
                                           .subspan(next, ahead_to - next));
                }
                continue;
            }
            determine_flex_base_size(it);
        }
        if (in_part) finish_row_limit();
    }

    // Past which row the texts of a column's rows are measured ahead as this run collects them
    // from the first of `rows`, or 0: a column of many rows to lay out, once a layout (a long
    // column laid out in part lays out the rows it must, the rest as the view reaches them).
    std::size_t rows_measured_ahead_to(std::span<Element> rows, bool in_part) {
        if (row_ || rows.size() < kRowsMeasuredAhead) return 0;
        const std::size_t first = std::size_t(rows.data() - el_.children.data());
        std::size_t to = first + rows.size();
        if (in_part)
            to = row_limit_.exactly != kAllRows ? row_limit_.exactly : row_limit_.at_least;
        if (to < first + kRowsMeasuredAhead) return 0;
        const std::pair<const Element*, std::size_t> done{&el_, first};
        if (std::ranges::find(e_.measured_ahead, done) != e_.measured_ahead.end()) return 0;
        e_.measured_ahead.push_back(done);
        return to;
    }

    static constexpr std::size_t kAllRows = std::size_t(-1);

    // Whether a long column may be laid out from its top only: its rows' boxes then come out as
    // a layout of them all gives them. A scroll area of definite size shows a column not
    // reversed, unwrapped and packed at its start, so each row sits right after the one before;
    // each row, of auto height, not growing, visible, holds its measured height under any
    // shrinking (its automatic minimum), and its width depends on no other row.
    bool long_column() const {
        const Style& s = el_.style;
        if (!e_.in_part || row_ || reverse_ || wrap_ || content_at_height_ ||
            el_.children.size() < kLongColumnRows || !definite(inner_w_) ||
            !definite(inner_h_) || !definite(pct_h_) || s.overflow_y != Overflow::Scroll ||
            (s.justify != Justify::Start && s.justify != Justify::Normal) ||
            s.align_items == Align::Baseline)
            return false;
        if (el_.scroll_handle && el_.scroll_handle->pending_item()) return false;
        return std::ranges::all_of(el_.children, [](const Element& c) {
            const Style& cs = c.style;
            return in_flow(c) && cs.basis.is_auto() && cs.height.is_auto() &&
                   cs.min_height.is_auto() && cs.max_height.is_auto() && !cs.aspect_ratio &&
                   lays_out_visible(cs.overflow_y) && cs.grow == 0 && !cs.margin.top.is_auto() &&
                   !cs.margin.bottom.is_auto() && cs.align_self != Align::Baseline;
        });
    }

    // Which of its rows a long column lays out this time (kAllRows: every child, as for every
    // other container), set up for collect_flex_items to start and stop there.
    std::size_t rows_to_lay_out() {
        LayoutBox& box = el_.layout;
        if (!long_column()) {
            box.rows_from = box.rows_laid_out = 0;
            return kAllRows;
        }
        const std::size_t n = el_.children.size();
        RareContent& kept = el_.rare_mut();
        // Laid out already in this run (measured, now placed): the same rows again.
        if (kept.rows_run == e_.run && box.rows_laid_out != 0) {
            row_limit_ = {};
            row_limit_.from = box.rows_from;
            row_limit_.exactly = box.rows_laid_out;
            return box.rows_laid_out;
        }
        if (kept.rows_run != e_.run) {
            kept.rows_from_before = box.rows_from;
            kept.rows_before = box.rows_laid_out;
        }
        kept.rows_run = e_.run;
        const ScrollHandle* handle = el_.scroll_handle.get();
        const float offset = handle ? handle->offset().y : 0;
        row_limit_ = {};
        row_limit_.ahead = 4 * inner_h_;  // the view and three screens past it
        row_limit_.reach = offset + row_limit_.ahead;
        row_limit_.gap = main_gap_;
        kept.rows_anchor_top = kept.rows_end_top = kNone;
        kept.rows_at_end = false;
        // Where the rows stood when the area was last laid out (this tree or the one before it,
        // whose rows have the same places until measured otherwise): the row first in view keeps
        // its place, and the rows laid out start a screen above it.
        const std::vector<ScrollHandle::ItemMark> none;
        const auto& marks = handle ? handle->item_marks() : none;
        if (marks.empty()) {  // never placed: from the top, more rows each time
            row_limit_.at_least = std::min(n, std::size_t(kept.rows_before) + e_.more_rows);
            return n;
        }
        auto row_at = [&](float y) {
            return std::size_t(std::ranges::partition_point(marks, [&](const auto& m) {
                                   return m.bottom <= y;
                               }) - marks.begin());
        };
        const std::size_t shown = std::min(row_at(offset), std::min(n, marks.size()) - 1);
        std::size_t from = std::min(row_at(offset - inner_h_), shown);
        kept.rows_anchor = std::uint32_t(shown);
        kept.rows_anchor_top = marks[shown].top;
        if (marks.size() == n && handle->at_end()) {
            kept.rows_at_end = true;
            kept.rows_end_top = marks.back().top;
        }
        row_limit_.anchor = shown;
        row_limit_.view_below_anchor = offset - marks[shown].top;
        row_limit_.reach = 0;  // from the anchor, once its place is measured
        // The rows laid out before stay laid out where the view is among them or beside them,
        // and more of them each time, half above and half below while there are rows both ways.
        std::size_t at_least = 0;
        const std::size_t was_from = kept.rows_from_before, was_to = kept.rows_before;
        if (was_to != 0 && was_to <= marks.size() && was_from < was_to &&
            marks[was_from].top <= offset + row_limit_.ahead &&
            marks[was_to - 1].bottom >= offset - inner_h_) {
            from = std::min(from, std::size_t(was_from));
            at_least = was_to;
            const std::size_t more = e_.more_rows;
            std::size_t up = std::min(from, more / 2);
            const std::size_t down = std::min(n - at_least, more - up);
            up = std::min(from, more - down);
            from -= up;
            at_least += down;
        }
        row_limit_.from = from;
        row_limit_.at_least = at_least;
        return n;  // decided as the rows are collected
    }

    // Ends the rows of a long column laid out in part at the rows collected.
    void finish_row_limit() {
        LayoutBox& box = el_.layout;
        box.rows_from = std::uint32_t(row_limit_.from);
        box.rows_laid_out = std::uint32_t(row_limit_.from + items_.size());
        if (box.rows_from != 0 || box.rows_laid_out < el_.children.size()) e_.rows_left = true;
    }

    // Where a long column laid out in part starts and stops (see rows_to_lay_out).
    struct RowLimit {
        std::size_t from = 0, at_least = 0, exactly = kAllRows;
        // `reach` and `end` count from the top of row `from`.
        float reach = kInfinity, ahead = 0, gap = 0;
        std::size_t anchor = kAllRows;
        float view_below_anchor = 0;  // the view's top below the anchor's, as last laid out
        float end = 0;  // the margin box's bottom of the last row collected, plus the gap

        // Whether child i is laid out, given the rows collected before it.
        bool take(std::size_t i, const std::vector<FlexItem>& items) {
            if (exactly != kAllRows) return i < exactly;
            if (!items.empty()) {
                const FlexItem& last = items.back();
                end += last.margin_main_start + std::max(last.hyp, last.base) +
                       last.margin_main_end + gap;
            }
            // The view stands where it stood from the row first in it, whose place is known
            // once the rows before it are measured.
            if (i == anchor) reach = std::max(reach, end + view_below_anchor + ahead);
            return i < at_least || (anchor != kAllRows && i <= anchor) || end < reach;
        }
    };
    RowLimit row_limit_;

    // Cross size a stretched item gets when the container's cross size is already known, as its
    // main size is found.
    // AD-HOC: as browsers do, a row its content made taller than its aspect ratio's height still
    // stretches its items to that height for their base sizes and minimums; the text would take
    // the height the content gave.
    float known_cross_for_measure(const FlexItem& it) const {
        if (it.stretch && !wrap_ && definite(base_cross_size_))
            return stretched_cross(it, base_cross_size_);
        return kNone;
    }

    // 2, 3. Determine the available space and each item's flex base size and hypothetical main
    // size (https://www.w3.org/TR/css-flexbox-1/#algo-main-item).
    void determine_flex_base_size(FlexItem& it) {
        const Style& s = it.el->style;
        BoxEdges b = resolve_box_edges(s, inner_w_);
        it.floor_main = row_ ? b.horizontal() : b.vertical();
        it.floor_cross = row_ ? b.vertical() : b.horizontal();
        it.max_main = main_spec(it, main_max(s)).value_or(kInfinity);
        // A column item that grows no taller than its content: a share of the height it
        // would take past that is left to the others.
        if (!row_ && s.max_height.unit == Length::Unit::MaxContent)
            it.max_main = content_height(it);
        auto basis = main_spec(it, s.basis);
        bool from_basis = basis.has_value();
        it.basis_definite = from_basis;
        // A percentage flex-basis of a column whose height is not definite is `content`: the
        // item's height is its content's, whatever its own height says.
        const bool content_basis =
            !row_ && !basis && s.basis.unit == Length::Unit::Percent;
        it.height_from_content_basis = content_basis;
        if (!basis && !content_basis) basis = main_spec(it, main_length(s));
        bool from_content = !basis;
        it.base_from_content = from_content;
        bool base_through_ratio = false;
        if (basis) {
            it.base = *basis;
        } else if (auto ratio_h = stretched_ratio_height(it)) {
            it.base = *ratio_h;
        } else {
            // A width does not depend on the height it is stretched to (save for an aspect
            // ratio), so rows measure without it and reuse the result once the height is known.
            bool cross_matters = !row_ || s.aspect_ratio.has_value();
            float known_cross = cross_matters ? known_cross_for_measure(it) : kNone;
            // A height stretched to a row found from its content is no definite height for
            // the ratio to carry to the width.
            if (row_ && !definite(pct_h_)) known_cross = kNone;
            base_through_ratio = row_ && s.aspect_ratio && definite(known_cross);
            // The base size is the content's: the item's own min and max apply to the
            // hypothetical size only.
            // Measured as usual (cached); only a size that sits at a limit is measured again
            // without it.
            Size m = measure(it, kNone, known_cross, kInfinity, false, false, false,
                             content_basis);
            float lo = std::max(main_spec(it, main_min(s)).value_or(0), it.floor_main);
            float hi = it.max_main;
            bool at_limit = (!main_min(s).is_auto() && main_of(m) <= lo + 0.01f) ||
                            (!main_max(s).is_auto() && main_of(m) >= hi - 0.01f);
            if (at_limit)
                m = measure(it, kNone, known_cross, kInfinity, false, false, true,
                            content_basis);
            it.base = main_of(m);
            // Without a cross size imposed, the measured cross size is the one at the base
            // size.
            if (!definite(known_cross)) it.content_cross = cross_of(m);
            if (!row_ && !at_limit && !content_basis && !s.aspect_ratio && s.height.is_auto())
                it.measured_height = m.height;
        }
        // Sizes are border-box, but a content box never goes below zero: nor does the base.
        it.base = std::max(it.base, it.floor_main);
        if (!main_min(s).is_auto()) {
            it.min_main = main_spec(it, main_min(s)).value_or(0);
        } else if (!lays_out_visible(main_overflow(s))) {
            it.min_main = 0;
        } else if ((from_basis && !from_content) || base_through_ratio) {
            // A definite flex-basis, or a width its ratio carries from the height it is
            // stretched to, can sit below the content: the automatic minimum matters now.
            resolve_automatic_minimum(it);
        } else {
            it.min_pending = true;  // only needed if the line has to shrink
        }
        it.hyp = hypothetical(it);
    }

    float hypothetical(const FlexItem& it) const {
        float lo = it.min_pending ? 0.f : it.min_main;
        return std::max({std::min(it.base, it.max_main), lo, it.floor_main});
    }

    // A column item with an aspect ratio stretched to a definite width, itself a block or a
    // single-line flex row: the height the ratio gives that width is its content height, for its
    // flex base size and its automatic minimum alike, and its content overflows it. An item of a
    // width of its own keeps its content's height; other kinds of item are sized by their content.
    // AD-HOC: as browsers size it; the text's automatic minimum would hold the content.
    std::optional<float> stretched_ratio_height(const FlexItem& it) const {
        const Style& s = it.el->style;
        const bool single_line_row =
            s.display == Display::Flex && s.wrap == FlexWrap::NoWrap &&
            (s.direction == FlexDirection::Row || s.direction == FlexDirection::RowReverse);
        if (row_ || !s.aspect_ratio || !(*s.aspect_ratio > 0) || !s.width.is_auto() ||
            !(single_line_row || s.display == Display::Block))
            return std::nullopt;
        float cross = known_cross_for_measure(it);
        if (!definite(cross)) return std::nullopt;
        if (s.box_sizing == BoxSizing::BorderBox) return cross / *s.aspect_ratio;
        BoxEdges b = resolve_box_edges(s, inner_w_);
        return std::max(0.f, cross - b.horizontal()) / *s.aspect_ratio + b.vertical();
    }

    // Content-based minimum size (CSS Flexbox §4.5), capped by a definite specified size.
    void resolve_automatic_minimum(FlexItem& it) {
        const Style& s = it.el->style;
        // For a column the content height at the item's width, which its base size may have
        // measured already; for a row the min-content width.
        float content_min;
        if (row_)
            content_min = row_min_content_width(it);
        else if (definite(it.measured_height))
            content_min = it.measured_height;
        else
            content_min = stretched_ratio_height(it).value_or(content_height(it));
        if (auto spec = main_spec(it, main_length(s))) content_min = std::min(content_min, *spec);
        it.min_main = std::min(content_min, it.max_main);
        it.min_pending = false;
    }

    // A row item's min-content width. With a ratio, the limits on its height bound it through
    // the ratio, and a definite height gives a width its content only widens.
    float row_min_content_width(FlexItem& it) {
        const Style& s = it.el->style;
        cross_dependent_ = cross_dependent_ || it.stretch;
        float w = main_of(measure(it, kNone, known_cross_for_measure(it), 0, false, true));
        if (!s.aspect_ratio || !(*s.aspect_ratio > 0)) return w;
        float ratio = *s.aspect_ratio;
        auto cross = [&](const Length& l) { return l.resolve(pct_h_); };
        // A height it is stretched to counts as its own, where the container's height is
        // definite (not one found from its content).
        float stretched = definite(pct_h_) ? known_cross_for_measure(it) : kNone;
        if (auto h = cross(s.height))
            w = std::max(w, *h * ratio);
        else if (definite(stretched))
            w = std::max(w, stretched * ratio);
        if (auto lo = cross(s.min_height)) w = std::max(w, *lo * ratio);
        if (auto hi = cross(s.max_height)) w = std::min(w, *hi * ratio);
        return w;
    }

    // The item's size under a min-content constraint (CSS Sizing §5.1): its specified size, else
    // its min-content size, kept within its minimum and maximum. On a single line it is held by
    // its flexibility like the max-content one (a multi-line row breaks between items instead).
    // The rare steps (a container squeezed below its items' max-content sizes, a multi-line
    // column, a box whose ratio gives its height) stay out of line, so that the common run is
    // short in the code.
    [[gnu::cold]] float min_content_contribution(FlexItem& it) {
        const Style& s = it.el->style;
        float c;
        if (auto spec = main_spec(it, main_length(s)))
            c = *spec;
        else if (row_)
            c = row_min_content_width(it);
        else
            c = main_of(measure(it, kNone, known_cross_for_measure(it), 0, false, true));
        float lo = main_spec(it, main_min(s)).value_or(0);
        c = std::max({std::min(c, it.max_main), lo, it.floor_main});
        return wrap_ ? c : held_by_flexibility(it, c);
    }

    // An item whose flex base size is definite and that cannot grow contributes no more than its
    // hypothetical main size (its base within its limits, the automatic minimum too), one that
    // cannot shrink no less. A base measured from content is left alone: the contribution is its
    // own measure.
    // AD-HOC: the browser's intrinsic flex sizes, not the text's (CSS Flexbox §9.9.1).
    float held_by_flexibility(FlexItem& it, float contribution) {
        const Style& s = it.el->style;
        bool cannot_move =
            (contribution > it.base && s.grow == 0) || (contribution < it.base && s.shrink == 0);
        if (!cannot_move || it.base_from_content) return contribution;
        if (it.min_pending) resolve_automatic_minimum(it);
        it.hyp = hypothetical(it);
        return it.hyp;
    }

    // The item's height as if its own height were auto: its content's, within its limits.
    float content_height(FlexItem& it) {
        SizingInput in;
        in.height_as_auto = true;
        in.in_flex_column = !row_;
        in.parent_w = inner_w_;
        in.parent_h = pct_h_;
        in.known_w = known_cross_for_measure(it);
        in.avail_w = definite(avail_cross_) ? avail_cross_ : kInfinity;
        return compute_node(e_, *it.el, ts_, in).height;
    }

    float line_hyp_sum(std::size_t b, std::size_t e) const {
        float sum = 0;
        for (std::size_t i = b; i < e; ++i) sum += items_[i].hyp + items_[i].margins_main();
        return sum + (e > b ? main_gap_ * float(e - b - 1) : 0.f);
    }

    // 5. Collect flex items into flex lines (https://www.w3.org/TR/css-flexbox-1/#algo-line-break).
    void collect_flex_items_into_flex_lines() {
        if (!wrap_) {
            lines_.push_back(FlexLine{0, items_.size()});
            return;
        }
        float limit = definite(line_break_main_) ? line_break_main_ : avail_main_;
        FlexLine line;
        float used = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            float outer = items_[i].hyp + items_[i].margins_main();
            bool first = i == line.begin;
            if (wrap_ && !first && used + main_gap_ + outer > limit + 0.01f) {
                line.end = i;
                lines_.push_back(line);
                line = FlexLine{i, i};
                used = outer;
                continue;
            }
            used += (first ? 0 : main_gap_) + outer;
        }
        line.end = items_.size();
        lines_.push_back(line);
    }

    // 4. Determine the main size of the flex container:
    // https://www.w3.org/TR/css-flexbox-1/#algo-main-container
    // Without a definite width a row is as wide as its items' max-content contributions, shrunk
    // to the available space but not below their min-content contributions.
    void determine_main_size() {
        if (definite(main_size_)) {
            used_main_ = main_size_;
            return;
        }
        if (!row_) {
            float tallest = 0;
            for (const auto& l : lines_) tallest = std::max(tallest, line_hyp_sum(l.begin, l.end));
            used_main_ = tallest;
            return;
        }
        float gaps = items_.size() > 1 ? main_gap_ * float(items_.size() - 1) : 0.f;
        float max_sum = gaps;
        for (auto& it : items_) max_sum += max_content_contribution(it) + it.margins_main();
        // A multi-line row is at least as wide as any item at its own max-content size, which a
        // line of its own would give it, whatever its flexibility.
        // AD-HOC: as browsers size it; the text holds every item by its flexibility.
        if (wrap_)
            for (auto& it : items_)
                max_sum = std::max(max_sum, own_max_content_contribution(it) + it.margins_main());
        if (max_sum <= avail_main_) {
            used_main_ = max_sum;
            return;
        }
        float lower = wrap_ ? 0.f : gaps;
        for (auto& it : items_) {
            float outer_min = min_content_contribution(it) + it.margins_main();
            lower = wrap_ ? std::max(lower, outer_min) : lower + outer_min;
        }
        used_main_ = std::min(max_sum, std::max(avail_main_, lower));
    }

    float max_content_contribution(FlexItem& it) {
        return held_by_flexibility(it, own_max_content_contribution(it));
    }

    // The item's max-content size within its limits, whatever its flexibility.
    float own_max_content_contribution(FlexItem& it) {
        const Style& s = it.el->style;
        float c;
        if (auto spec = main_spec(it, main_length(s)))
            c = *spec;
        else if (it.base_from_content)
            c = it.base;  // measured from content
        else {
            cross_dependent_ = cross_dependent_ || (row_ && it.stretch);
            c = main_of(measure(it, kNone, known_cross_for_measure(it), kInfinity));
        }
        float lo = main_spec(it, main_min(s)).value_or(0);
        return std::max({std::min(c, it.max_main), lo, it.floor_main});
    }

    // 6. Resolve the flexible lengths:
    // https://www.w3.org/TR/css-flexbox-1/#resolve-flexible-lengths
    void resolve_flexible_lengths(FlexLine& line) {
        FlexItem* const first = items_.data() + line.begin;
        FlexItem* const last = items_.data() + line.end;
        float gaps = line.end > line.begin ? main_gap_ * float(line.end - line.begin - 1) : 0.f;
        bool growing = line_hyp_sum(line.begin, line.end) < used_main_;
        if (!growing) {
            bool resolved = false;
            for (FlexItem* it = first; it != last; ++it)
                if (it->min_pending && it->el->style.shrink > 0) {
                    resolve_automatic_minimum(*it);
                    it->hyp = hypothetical(*it);
                    resolved = true;
                }
            // Only a minimum found now can make the line grow after all.
            if (resolved) growing = line_hyp_sum(line.begin, line.end) < used_main_;
        }
        auto factor_of = [growing](const FlexItem& it) {
            return growing ? it.el->style.grow : it.el->style.shrink;
        };
        // Shrinking is weighted by the inner (content-box) base size, as in CSS.
        auto scaled = [](const FlexItem& it) {
            return it.el->style.shrink * std::max(0.f, it.base - it.floor_main);
        };
        // What a pass over the items needs of them, summed as the pass before froze them: one
        // walk of the line per pass, where each sum had its own.
        bool any = false;
        float used = gaps, sum_factors = 0, sum_scaled = 0;
        auto add = [&](const FlexItem& it) {
            used += (it.frozen ? it.target : it.base) + it.margins_main();
            if (it.frozen) return;
            any = true;
            sum_factors += factor_of(it);
            if (!growing) sum_scaled += scaled(it);
        };
        for (FlexItem* it = first; it != last; ++it) {
            it->target = it->hyp;
            const float factor = factor_of(*it);
            it->frozen = factor == 0 || (growing && it->base > it->hyp) ||
                         (!growing && it->base < it->hyp);
            add(*it);
        }
        // Most lines hold no item that may flex: each keeps its hypothetical size.
        if (!any) return;
        const float initial_free = used_main_ - used;
        for (int guard = 0; guard < 64 && any; ++guard) {
            float remaining = used_main_ - used;
            if (sum_factors < 1) {
                float scaled_free = initial_free * sum_factors;
                if (std::abs(scaled_free) < std::abs(remaining)) remaining = scaled_free;
            }
            float total_violation = 0;
            for (FlexItem* it = first; it != last; ++it) {
                if (it->frozen) continue;
                if (remaining == 0)
                    it->target = it->base;
                else if (growing)
                    it->target = it->base + remaining * it->el->style.grow / sum_factors;
                else
                    it->target = it->base - std::abs(remaining) *
                                                (sum_scaled > 0 ? scaled(*it) / sum_scaled : 0);
                float clamped =
                    std::max({std::min(it->target, it->max_main), it->min_main, it->floor_main});
                it->violation = clamped - it->target;
                it->target = clamped;
                total_violation += it->violation;
            }
            any = false;
            used = gaps, sum_factors = 0, sum_scaled = 0;
            for (FlexItem* it = first; it != last; ++it) {
                if (!it->frozen &&
                    (std::abs(total_violation) < 1e-4f ||
                     (total_violation > 0 && it->violation > 0) ||
                     (total_violation < 0 && it->violation < 0)))
                    it->frozen = true;
                add(*it);
            }
        }
    }

    // 7. Determine the hypothetical cross size of each item:
    // https://www.w3.org/TR/css-flexbox-1/#algo-cross-item
    void determine_hypothetical_cross_sizes() {
        for (auto& it : items_) {
            float known = known_cross_for_measure(it);
            if (definite(known)) {
                it.cross = known;
                continue;
            }
            if (const float own = own_cross(it); definite(own)) {
                it.cross = own;
                continue;
            }
            // Unflexed content-sized items already know their cross size from the base measure,
            // save a column item whose auto width its ratio carries from the height it now has
            // (at least its content's, which the base measure may not have given it).
            const Style& s = it.el->style;
            const bool width_from_ratio =
                !row_ && s.aspect_ratio && *s.aspect_ratio > 0 && cross_length(s).is_auto();
            // A grid in a column sized by its height: its rows stretch down that height, and an
            // item's ratio carries their height to its column's width.
            const bool width_from_rows = !row_ && !column_heights_from_content_ &&
                                         s.display == Display::Grid && cross_length(s).is_auto();
            if (definite(it.content_cross) && it.target == it.base && !width_from_ratio &&
                !width_from_rows) {
                it.cross = it.content_cross;
                continue;
            }
            it.cross = cross_of(measure(it, it.target, kNone, it.target));
        }
    }

    // 8. Calculate the cross size of each flex line:
    // https://www.w3.org/TR/css-flexbox-1/#algo-cross-line
    void calculate_line_cross_sizes() {
        // A single line of a container with a definite cross size is that thick; without items
        // aligned by baseline, what its items ask for is read only by the content's extent.
        if (!wrap_ && definite(cross_size_) && !any_baseline_ && !content_at_height_) {
            FlexLine& line = lines_.front();
            line.baseline = line.below_baseline = -kInfinity;
            line.cross = cross_size_;
            return;
        }
        for (auto& line : lines_) {
            // Items aligned by baseline: laid out to find it, their baselines lined up under the
            // deepest one. A baseline may lie above its item or below it (content overflowing).
            float above = -kInfinity, below = -kInfinity;
            bool any = false;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                auto& it = items_[i];
                if (!it.baseline) continue;
                any = true;
                it.baseline_pos = it.margin_cross_start;
                if (row_) {
                    measure(it, it.target, it.cross, it.target, true);
                    it.baseline_pos += laid_out_baseline(e_, *it.el, ts_).value_or(it.cross);
                }
                above = std::max(above, it.baseline_pos);
                below = std::max(below, it.cross + it.margins_cross() - it.baseline_pos);
            }
            line.baseline = above;
            line.below_baseline = below;
            // A line is never thinner than nothing, even where negative margins pull its
            // baseline-aligned items' margin boxes inside out.
            float c = any ? std::max(0.f, above + below) : 0.f;
            for (std::size_t i = line.begin; i < line.end; ++i)
                if (!items_[i].baseline)
                    c = std::max(c, items_[i].cross + items_[i].margins_cross());
            line.content_cross = c;
            line.cross = !wrap_ && definite(cross_size_) ? cross_size_ : c;
        }
    }

    // The content's own size where the container's size is given: the items laid out in it, each
    // line as long as its items and as thick as they ask (a single line does not fill the cross
    // size here). A box whose height its aspect ratio gives is at least this tall.
    [[gnu::cold]] Size content_extent() const {
        float main = 0, cross = 0;
        for (const auto& l : lines_) {
            main = std::max(main, line_hyp_sum(l.begin, l.end));
            cross += l.content_cross;
        }
        if (lines_.size() > 1) cross += cross_gap_ * float(lines_.size() - 1);
        return row_ ? Size{used_main_, cross} : Size{cross, main};
    }

    // 15. Determine the flex container's used cross size:
    // https://www.w3.org/TR/css-flexbox-1/#algo-cross-container
    void determine_container_cross_size() {
        if (definite(cross_size_)) {
            used_cross_ = cross_size_;
            return;
        }
        float sum = 0;
        for (const auto& l : lines_) sum += l.cross;
        used_cross_ = sum + (lines_.size() > 1 ? cross_gap_ * float(lines_.size() - 1) : 0.f);
        // A single-line column's width is its widest item's contribution: lining items up by
        // their baselines moves them in that width but does not widen it.
        if (!wrap_ && !row_) {
            used_cross_ = 0;
            for (const auto& it : items_)
                used_cross_ = std::max(used_cross_, it.cross + it.margins_cross());
        }
        // A multi-line column's min-content width is its widest item's min-content contribution,
        // not the sum of its lines: in less space than the lines take, it takes the space, but no
        // less than that.
        if (wrap_ && !row_ && used_cross_ > avail_cross_ + 0.01f) {
            float widest = 0;
            for (auto& it : items_) {
                SizingInput in;
                in.parent_w = inner_w_;
                in.parent_h = pct_h_;
                in.avail_w = 0;
                widest =
                    std::max(widest, compute_node(e_, *it.el, ts_, in).width + it.margins_cross());
            }
            used_cross_ = std::max(avail_cross_, widest);
        }
        // A single line of a container sized by its parent fills that size.
        if (!wrap_ && lines_.size() == 1) lines_[0].cross = used_cross_;
    }

    // 9, 16. align-content: stretch grows the lines, the others place them:
    // https://www.w3.org/TR/css-flexbox-1/#algo-line-align
    void align_content() {
        float total = 0;
        for (const auto& l : lines_) total += l.cross;
        total += lines_.size() > 1 ? cross_gap_ * float(lines_.size() - 1) : 0.f;
        float free = used_cross_ - total;
        std::size_t n = lines_.size();
        float offset = 0, between = cross_gap_;
        if (wrap_) {
            Align a = el_.style.align_content;
            static constexpr std::pair<Align, Justify> distributed[] = {
                {Align::SpaceBetween, Justify::SpaceBetween},
                {Align::SpaceAround, Justify::SpaceAround},
                {Align::SpaceEvenly, Justify::SpaceEvenly}};
            Justify j = Justify::Start;
            for (auto [from, to] : distributed)
                if (a == from) j = to;
            if (a == Align::Stretch) {
                if (free > 0)
                    for (auto& l : lines_) l.cross += free / float(n);
            } else if (distributes(j)) {
                std::tie(offset, between) = distribute_free_space(
                    j, free, n, cross_gap_, el_.style.wrap == FlexWrap::WrapReverse, !row_);
            } else {
                offset = flow_offset(a, free, el_.style.wrap == FlexWrap::WrapReverse, !row_,
                                     el_.style.safe.align_content);
            }
        }
        float pos = offset;
        for (auto& l : lines_) {
            l.cross_pos = pos;
            pos += l.cross + between;
        }
        if (el_.style.wrap == FlexWrap::WrapReverse)
            for (auto& l : lines_) l.cross_pos = used_cross_ - l.cross_pos - l.cross;
    }

    // 11 to 14 for one line, in one walk of its items once the free space is known: each item's
    // cross size, its place along the line and its place across it.
    void lay_out_line(FlexLine& line) {
        const auto [offset, between] = main_axis_spacing(line);
        float pos = offset + main_origin_;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items_[i];
            // 11. Determine the used cross size of each item:
            // https://www.w3.org/TR/css-flexbox-1/#algo-stretch
            if (it.stretch)
                it.cross = stretched_cross(it, line.cross);
            else if (wrap_ && !row_)
                fit_width_to_line(it, line.cross);
            // 12, the items placed along the line in the free space.
            it.main_pos = pos + it.margin_main_start;
            pos = it.main_pos + it.target + it.margin_main_end + between;
            if (reverse_) it.main_pos = used_main_ - it.main_pos - it.target;
            align_along_cross_axis(it, line);
        }
    }

    // In a multi-line column an item that does not stretch takes its fit-content width in its
    // line, which a wider item may have made wider than the container; its height stays the one
    // found in the container's width.
    // AD-HOC: as browsers do; the text lays the item out again in its line.
    [[gnu::cold]] void fit_width_to_line(FlexItem& it, float line_cross) {
        if (!cross_length(it.el->style).is_auto() || line_cross <= it.cross + it.margins_cross())
            return;
        SizingInput in;
        in.parent_w = inner_w_;
        in.parent_h = pct_h_;
        in.known_h = it.target;
        in.avail_w = line_cross - it.margins_cross();
        it.cross = std::max(it.cross, compute_node(e_, *it.el, ts_, in).width);
    }

    // 12. Distribute any remaining free space
    // (https://www.w3.org/TR/css-flexbox-1/#algo-main-align): auto margins take it, else
    // justify-content gives where the first item starts and the space between items.
    std::pair<float, float> main_axis_spacing(FlexLine& line) {
        std::size_t n = line.end - line.begin;
        float used = line.end > line.begin ? main_gap_ * float(n - 1) : 0.f;
        int auto_margins = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            used += items_[i].target + items_[i].margins_main();
            auto_margins += int(items_[i].auto_main_start) + int(items_[i].auto_main_end);
        }
        float free = used_main_ - used;
        float offset = 0, between = main_gap_;
        if (free > 0 && auto_margins > 0) {
            float each = free / float(auto_margins);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (items_[i].auto_main_start) items_[i].margin_main_start += each;
                if (items_[i].auto_main_end) items_[i].margin_main_end += each;
            }
        } else {
            Justify j = el_.style.justify;
            if (distributes(j))
                std::tie(offset, between) =
                    distribute_free_space(j, free, n, main_gap_, reverse_, row_);
            else
                offset =
                    flow_offset(as_align(j), free, reverse_, row_, el_.style.safe.justify_content);
        }
        return {offset, between};
    }

    // 13, 14. Resolve cross-axis auto margins and align the item by align-self
    // (https://www.w3.org/TR/css-flexbox-1/#algo-cross-margins).
    void align_along_cross_axis(FlexItem& it, const FlexLine& line) const {
        float free = line.cross - it.cross - it.margins_cross();
        float off = 0;
        if (it.auto_cross_start && it.auto_cross_end)
            off = std::max(0.f, free) / 2;
        else if (it.auto_cross_start)
            off = std::max(0.f, free);
        else if (it.auto_cross_end)
            off = 0;
        else if (it.baseline)
            // wrap-reverse lines the baselines up from the bottom, where the line starts
            off = el_.style.wrap == FlexWrap::WrapReverse
                      ? line.cross - line.below_baseline - it.baseline_pos
                      : line.baseline - it.baseline_pos;
        else  // wrap-reverse swaps cross-start and cross-end
            off = alignment_offset(it.align, free, el_.style.wrap == FlexWrap::WrapReverse, !row_,
                                   it.safe);
        it.cross_pos = line.cross_pos + off + it.margin_cross_start;
    }

    void place_items() {
        // The container's baseline comes from the line drawn first.
        const FlexLine& first =
            el_.style.wrap == FlexWrap::WrapReverse ? lines_.back() : lines_.front();
        place(items_.size(), [&](std::size_t i) -> const FlexItem& { return items_[i]; },
              first.begin, first.end);
    }

    // `item_at(i)`: a FlexItem, or a PlannedItem, which holds what placing reads of one.
    template <class ItemAt>
    void place(std::size_t n, ItemAt item_at, std::size_t first_begin, std::size_t first_end) {
        for (std::size_t i = 0; i < n; ++i) {
            decltype(auto) it = item_at(i);
            // Most items are leaves whose box is decided: placed without a sizing request.
            if (is_empty_box(*it.el) && definite(it.target) && definite(it.cross))
                place_empty_box(e_, *it.el, ts_,
                                row_ ? Size{it.target, it.cross} : Size{it.cross, it.target},
                                inner_w_);
            else
                measure(it, it.target, it.cross, it.target, true);
            it.el->layout.x = row_ ? it.main_pos : it.cross_pos;
            it.el->layout.y = row_ ? it.cross_pos : it.main_pos;
        }
        // More rows of a long column: the column's own record is its continuation's to keep.
        if (rows_end_ != 0) return;
        LayoutBox& out = el_.layout;
        out.first_line_begin = out.first_line_end = 0;
        if (n == 0) return;
        auto index = [&](std::size_t i) {
            return std::uint32_t(item_at(i).el - el_.children.data());
        };
        out.first_line_begin = index(first_begin);
        out.first_line_end = index(first_end - 1) + 1;
        if (out.rows_laid_out != 0 &&
            (out.rows_from != 0 || out.rows_laid_out < el_.children.size())) {
            decltype(auto) last = item_at(n - 1);
            place_estimated_rows(last.main_pos + last.target);
        }
    }

    // The rows of a long column left for later (every child in flow, on one line), around those
    // laid out, whose last ends at `end` (its border box's bottom in the content box, counted
    // from the first's margin box): the rows laid out move down to keep their anchor in place,
    // the rows above them share the space left there, and those after stand each as tall as the
    // mean of those laid out, margins and gap included; each as wide as the column's stretch.
    void place_estimated_rows(float end) {
        LayoutBox& out = el_.layout;
        const std::size_t from = out.rows_from, to = out.rows_laid_out, n = el_.children.size();
        out.first_line_end = std::uint32_t(n);
        const Element& last = el_.children[to - 1];
        const float laid = end + resolve_or(last.style.margin.bottom, inner_w_, 0) + main_gap_;
        const float step = laid / float(to - from);
        const float shift = from == 0 ? 0 : window_shift(step);
        if (shift != 0)
            for (std::size_t i = from; i < to; ++i) el_.children[i].layout.y += shift;
        // Rows measured above the view at the end move it: it stays at the end.
        if (el_.rare_or_default().rows_at_end && to == n) el_.scroll_handle->keep_end_next_layout();
        estimate_rows(0, from, 0, from == 0 ? 0 : shift / float(from));
        estimate_rows(to, n, laid + shift, step);
        if (e_.partly && std::ranges::find(*e_.partly, &el_) == e_.partly->end())
            e_.partly->push_back(&el_);
        keep_continuation(shift, laid + shift);
    }

    // What the next slice of rows needs of this run; the column's box edges are kept as it is
    // finished (finish_box).
    void keep_continuation(float start, float end) {
        auto& kept = el_.rare_mut().rows_continuation;
        if (!kept) kept = std::make_shared<RowsContinuation>();
        kept->children = el_.children.data();
        kept->count = el_.children.size();
        kept->run = e_.run;
        kept->text = ts_;
        kept->inner_w = inner_w_;
        kept->inner_h = inner_h_;
        kept->avail_w = avail_w_;
        kept->line_break_h = line_break_h_;
        kept->ratio_h = ratio_h_;
        kept->gap = main_gap_;
        kept->start = start;
        kept->end = end;
        kept->laid_extent_known = kept->laid_reach_known = false;
    }

    // How far below the column's top the rows laid out start, which are laid out from row
    // `from` (not the first): where the anchor stood, or the column's end where the view did,
    // stays; `step` is the rows' mean height where neither was placed.
    float window_shift(float step) const {
        const LayoutBox& out = el_.layout;
        const RareContent& kept = el_.rare_or_default();
        const std::size_t from = out.rows_from, to = out.rows_laid_out;
        std::size_t anchor = kept.rows_anchor;
        float top = kept.rows_anchor_top;
        if (kept.rows_at_end && to == el_.children.size()) {
            anchor = to - 1;
            top = kept.rows_end_top;
        }
        if (!definite(top) || anchor < from || anchor >= to) return float(from) * step;
        return std::max(0.f, top - el_.children[anchor].layout.y);
    }

    void estimate_rows(std::size_t begin, std::size_t end, float y, float step) {
        layout_detail::estimate_rows(el_, begin, end, y, step, inner_w_, main_gap_);
    }

    bool content_at_height_ = false;
    Engine& e_;
    Element& el_;
    const TextStyle& ts_;
    float inner_w_, inner_h_, avail_w_, line_break_h_, ratio_h_;
    bool cross_dependent_ = false;  // see FlexPlan
    bool any_baseline_ = false;     // an item aligned by its baseline
    bool row_ = true, reverse_ = false, wrap_ = false;
    bool column_heights_from_content_ = false;  // a column's items are as tall as their content
    float pct_h_ = kNone, main_pct_ = kNone, cross_pct_ = kNone;  // percentage bases
    float line_break_main_ = kNone;  // the main size lines break at, where it is definite
    float main_size_ = kNone, cross_size_ = kNone, avail_main_ = kInfinity,
          avail_cross_ = kInfinity;
    float base_cross_size_ = kNone;  // the cross size stretched items are measured in
    float main_gap_ = 0, cross_gap_ = 0;
    float used_main_ = 0, used_cross_ = 0;
    // A continuation's rows (lay_out_rows): [rows_begin_, rows_end_), from main_origin_ on.
    std::size_t rows_begin_ = 0, rows_end_ = 0;
    float main_origin_ = 0;
    Scratch scratch_;
    std::vector<FlexItem>& items_;
    std::vector<FlexLine>& lines_;
};

}  // namespace

Point flex_static_position(const Style& container, const Style& child, Size content_box,
                           Size margin_box) {
    bool row = container.direction == FlexDirection::Row ||
               container.direction == FlexDirection::RowReverse;
    bool reversed = container.direction == FlexDirection::RowReverse ||
                    container.direction == FlexDirection::ColumnReverse;
    float main_free =
        row ? content_box.width - margin_box.width : content_box.height - margin_box.height;
    float cross_free =
        row ? content_box.height - margin_box.height : content_box.width - margin_box.width;
    // The sole item of its line: distributed justification falls back to centring it.
    // AD-HOC: as browsers do, a `safe` of the container's (justify-content, align-items) does not
    // keep an overflowing static position at the start, nor does the centring space-around and
    // space-evenly fall back to; the child's own `align-self: safe` does.
    float main = 0;
    Justify j = container.justify;
    if (j == Justify::SpaceAround || j == Justify::SpaceEvenly)
        main = main_free / 2;
    else if (j != Justify::SpaceBetween)
        main = alignment_offset(as_align(j), main_free, reversed, row, false);
    else if (reversed)
        main = main_free;
    bool own = child.align_self != Align::Auto;
    Align a = own ? child.align_self : container.align_items;
    if (a == Align::Baseline) a = Align::WritingStart;  // even where wrap-reverse flips the start
    float cross = alignment_offset(a, cross_free, container.wrap == FlexWrap::WrapReverse, !row,
                                   own && child.safe.align_self);
    return row ? Point{main, cross} : Point{cross, main};
}

void estimate_rows(Element& column, std::size_t begin, std::size_t end, float y, float step,
                   float inner_w, float gap) {
    for (std::size_t i = begin; i < end; ++i, y += step)
        estimate_row(column.children[i], y, step, inner_w, gap);
}

float lay_out_rows(Engine& e, Element& column, const RowsContinuation& kept, std::size_t begin,
                   std::size_t end, float origin) {
    // The column's height is definite (long_column): so is the percentage basis inside.
    return FlexContext(e, column, kept.text, kept.inner_w, kept.inner_h, kept.avail_w,
                       kept.inner_h, true, false, kept.line_break_h, kept.ratio_h)
        .lay_out_rows(begin, end, origin);
}

Size flex_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_inner_w, float avail_inner_h, bool perform, bool height_definite,
                 bool content_at_height, float line_break_h, float ratio_h) {
    return FlexContext(e, el, ts, inner_w, inner_h, avail_inner_w, avail_inner_h, height_definite,
                       content_at_height, line_break_h, ratio_h)
        .run(perform);
}

}  // namespace ui::layout_detail
