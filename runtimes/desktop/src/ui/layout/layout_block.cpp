// Block flow (CSS 2 §9.4.1 https://www.w3.org/TR/CSS2/visuren.html#block-formatting): in-flow
// children stacked from the top, each as wide as the block unless its width says otherwise, their
// vertical margins collapsed (CSS 2 §8.3.1 https://www.w3.org/TR/CSS2/box.html#collapsing-margins).

#include <vector>

#include "ui/layout/layout_internal.hpp"

namespace ui::layout_detail {
namespace {

// Vertical margins of block flow: adjoining margins collapse to the largest positive plus the most
// negative.
struct MarginSet {
    float pos = 0, neg = 0;
    void add(float m) { pos = std::max(pos, m), neg = std::min(neg, m); }
    void add(const MarginSet& o) { pos = std::max(pos, o.pos), neg = std::min(neg, o.neg); }
    float value() const { return pos + neg; }
};

// Stacks a block's in-flow children from the top, one at a time in order, their vertical margins
// collapsed. `in_block_flow`: the block is itself a block's child, so its first and last
// children's margins may pass out through it.
class BlockFlow {
public:
    BlockFlow(const Element& block, bool in_block_flow, float inner_w);
    // Top of the child's border box in the block's content box, given its border-box height.
    float place(const Element& child, float height);
    // Where the content ends: the height of a block of auto height.
    float end() const;
    // Where a box of no height and no margins placed next would have its top: after the margins
    // collapsed so far, the static position of an absolutely placed box.
    float static_top() const;

private:
    float inner_w_;
    bool top_out_, bottom_out_;
    MarginSet pending_;
    float pos_ = 0;
    bool leading_ = true;
};

bool zero_edge(const Length& padding, float border) {
    return border == 0 && padding.value == 0;
}

// A block whose own formatting context is its parent's: margins may pass its top or bottom edge.
bool block_in_flow(const Element& c) {
    const Style& s = c.style;
    return s.display == Display::Block && lays_out_visible(s.overflow_x) &&
           lays_out_visible(s.overflow_y) && !c.has_text();
}
bool top_open(const Element& c) {
    return block_in_flow(c) && zero_edge(c.style.padding.top, c.style.border_width.top);
}
// `min_height_applies`: a min-height closes the bottom only where it made the box taller than its
// content; unsure (a box not laid out yet), it does.
bool bottom_open(const Element& c, bool min_height_applies = true) {
    const Style& s = c.style;
    return block_in_flow(c) && zero_edge(s.padding.bottom, s.border_width.bottom) &&
           s.height.is_auto() &&
           (!min_height_applies || s.min_height.is_auto() || s.min_height.value == 0);
}
// No content, no height: its top and bottom margins collapse together.
bool collapses_through(const Element& c) {
    const Style& s = c.style;
    if (!top_open(c) || !zero_edge(s.padding.bottom, s.border_width.bottom) || s.aspect_ratio)
        return false;
    if (!(s.height.is_auto() || (s.height.unit == Length::Unit::Px && s.height.value == 0)))
        return false;
    if (!(s.min_height.is_auto() || s.min_height.value == 0)) return false;
    for (const auto& k : c.children)
        if (in_flow(k) && !collapses_through(k)) return false;
    return true;
}
// Width children of c resolve percentages against: its width (a block's auto width fills the
// basis beside its margins) within its min and max width.
float inner_basis(const Element& c, float basis) {
    const Style& s = c.style;
    BoxEdges b = resolve_box_edges(s, basis);
    float w = resolve_size(s.width, basis, b.horizontal(), s.box_sizing)
                  .value_or(basis - resolve_or(s.margin.left, basis, 0) -
                            resolve_or(s.margin.right, basis, 0));
    if (!definite(w)) return w;
    w = clamp_size(w, s.min_width, s.max_width, basis, b.horizontal(), s.box_sizing);
    return std::max(0.f, w - b.horizontal());
}
MarginSet bottom_chain(const Element& c, float basis, bool min_height_applies = true);
// c's top margin with the margins of the first children that collapse through its top edge.
MarginSet top_chain(const Element& c, float basis) {
    MarginSet m;
    m.add(resolve_or(c.style.margin.top, basis, 0));
    if (!top_open(c)) return m;
    float inner = inner_basis(c, basis);
    for (const auto& k : c.children) {
        if (!in_flow(k)) continue;
        m.add(top_chain(k, inner));
        if (!collapses_through(k)) break;
        m.add(bottom_chain(k, inner));
    }
    return m;
}
MarginSet bottom_chain(const Element& c, float basis, bool min_height_applies) {
    MarginSet m;
    m.add(resolve_or(c.style.margin.bottom, basis, 0));
    if (!bottom_open(c, min_height_applies)) return m;
    float inner = inner_basis(c, basis);
    for (auto k = c.children.rbegin(); k != c.children.rend(); ++k) {
        if (!in_flow(*k)) continue;
        m.add(bottom_chain(*k, inner));
        if (!collapses_through(*k)) break;
        m.add(top_chain(*k, inner));
    }
    return m;
}

// §8.3.1: the leading and trailing margins pass out through this box when nothing separates them
// from its own margins (its top or bottom padding and border, a height, `overflow` other than
// visible, text), and a child with no content and no height lets its own top and bottom margins
// collapse together with those around it.
BlockFlow::BlockFlow(const Element& block, bool in_block_flow, float inner_w)
    : inner_w_(inner_w),
      top_out_(in_block_flow && top_open(block)),
      bottom_out_(in_block_flow && bottom_open(block, false)) {}

float BlockFlow::place(const Element& child, float height) {
    pending_.add(top_chain(child, inner_w_));
    float y = pos_ + (leading_ && top_out_ ? 0.f : pending_.value());
    if (collapses_through(child)) {
        pending_.add(bottom_chain(child, inner_w_));
        return y;
    }
    pos_ = y + height;
    // Its min-height applied unless its content made it taller (a percentage of a height not
    // known here counts as none).
    BoxEdges b = resolve_box_edges(child.style, inner_w_);
    auto min_h = resolve_size(child.style.min_height, kNone, b.vertical(), child.style.box_sizing);
    pending_ = bottom_chain(child, inner_w_, min_h && height <= *min_h + 0.01f);
    leading_ = false;
    return y;
}

float BlockFlow::static_top() const {
    return pos_ + (leading_ && top_out_ ? 0.f : pending_.value());
}

float BlockFlow::end() const {
    return pos_ + (bottom_out_ || (leading_ && top_out_) ? 0.f : pending_.value());
}

struct BlockChild {
    Element* el = nullptr;
    float margin_left = 0, margin_right = 0;
    bool auto_left = false, auto_right = false;
    bool stretch = false;  // an auto width: it fills the block beside its margins
    float base = 0;        // the height its content or its own height gives
    float height = 0, width = 0;
    // The width measured with the base height, when content decided it.
    float content_width = kNone;
    float x = 0, y = 0;

    float margins() const { return margin_left + margin_right; }
};

class BlockContext {
public:
    BlockContext(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                 float avail_w, bool in_block_flow, bool height_definite)
        : e_(e),
          el_(el),
          ts_(ts),
          inner_w_(inner_w),
          inner_h_(inner_h),
          pct_h_(height_definite ? inner_h : kNone),
          avail_w_(definite(inner_w) ? inner_w : avail_w),
          in_block_flow_(in_block_flow) {}

    // The steps of block layout: widths (CSS 2 §10.3.3
    // https://www.w3.org/TR/CSS2/visudet.html#blockwidth), heights (§10.6.3
    // https://www.w3.org/TR/CSS2/visudet.html#normal-block) and the stacking of §9.4.1.
    Size run(bool perform) {
        if (e_.percents) [[unlikely]]
            write_percents();
        collect_block_children();
        determine_heights();           // §10.6.3
        determine_widths();            // §10.3.3
        stack_children();              // §9.4.1, §8.3.1
        align_content_as_a_whole();    // CSS Box Alignment, block containers
        resolve_horizontal_margins();  // §10.3.3
        if (perform) place_children();
        return {used_w_, used_h_};
    }

private:
    // The children's expressions of percentages, written against this block's content box before
    // anything reads them. Out of line, so that the steps keep their registers.
    [[gnu::cold, gnu::noinline]] void write_percents() {
        if (percent_lengths_inside(el_.style))
            write_percent_lengths_inside(el_, inner_w_, pct_h_, kNone, true);
    }

    Size measure(BlockChild& c, float known_w, float known_h, float avail_h, bool perform = false,
                 bool unclamped_h = false) {
        SizingInput in;
        in.in_block_flow = true;
        // A child of auto height gets the height of its content: nothing inside it sizes against
        // that height.
        in.height_from_content = true;
        in.unclamped_h = unclamped_h;
        in.parent_w = inner_w_;
        in.parent_h = pct_h_;
        in.perform = perform;
        in.known_w = known_w;
        in.known_h = known_h;
        in.avail_w = definite(avail_w_) ? avail_w_ : kInfinity;
        in.avail_h = avail_h;
        return compute_node(e_, *c.el, ts_, in);
    }

    // The width an auto-width child fills in `line_w`: beside its margins, within its limits
    // (its height limits too, through an aspect ratio).
    float stretched_width(const BlockChild& c, float line_w) const {
        const Style& s = c.el->style;
        BoxEdges b = resolve_box_edges(s, inner_w_);
        float fill = within_transferred_limits(s, std::max(0.f, line_w - c.margins()), pct_h_, b);
        return clamp_size(fill, s.min_width, s.max_width, inner_w_, b.horizontal(), s.box_sizing);
    }
    float known_width(const BlockChild& c) const {
        return c.stretch && definite(inner_w_) ? stretched_width(c, inner_w_) : kNone;
    }

    void collect_block_children() {
        for (auto& k : el_.children) {
            if (!in_flow(k)) continue;
            BlockChild& c = children_.emplace_back();
            c.el = &k;
            const Style& s = k.style;
            // Percentage margins resolve against the block's width.
            c.auto_left = s.margin.left.is_auto();
            c.auto_right = s.margin.right.is_auto();
            c.margin_left = resolve_or(s.margin.left, inner_w_, 0);
            c.margin_right = resolve_or(s.margin.right, inner_w_, 0);
            // It fills the block whatever its side margins; auto margins then share what a
            // maximum width leaves over. A ratio carries a height of its own to its width instead.
            c.stretch = s.width.resolve(inner_w_) == std::nullopt &&
                        !(s.aspect_ratio && *s.aspect_ratio > 0 && s.height.resolve(pct_h_));
        }
    }

    // A child's height: its own, else its content's at its width, within its min and max height.
    void determine_heights() {
        for (auto& c : children_) {
            const Style& s = c.el->style;
            const float floor = resolve_box_edges(s, inner_w_).vertical();
            auto spec = [&](const Length& l) {
                return resolve_size(l, pct_h_, floor, s.box_sizing);
            };
            const float max_h = spec(s.max_height).value_or(kInfinity);
            if (auto h = spec(s.height)) {
                c.base = *h;
            } else {
                float known_w = known_width(c);
                // The content's own height is wanted, which the block then keeps within the
                // child's limits: a child with limits is measured without them.
                const bool limited = !s.min_height.is_auto() || !s.max_height.is_auto();
                Size m = measure(c, known_w, kNone, kInfinity, false, limited);
                c.base = m.height;
                if (!definite(known_w)) c.content_width = m.width;
            }
            // A content box never goes below zero.
            c.base = std::max(c.base, floor);
            const float min_h = s.min_height.is_auto() ? 0.f : spec(s.min_height).value_or(0);
            c.height = std::max({std::min(c.base, max_h), min_h, floor});
        }
    }

    // A child's width: filling the block (known once the block's width is), else its own, else
    // its content's at its height; a block of unknown width is as wide as its widest child.
    void determine_widths() {
        for (auto& c : children_) {
            float known = known_width(c);
            if (definite(known))
                c.width = known;
            else if (definite(c.content_width) && c.height == c.base)
                c.width = c.content_width;
            else
                c.width = measure(c, kNone, c.height, c.height).width;
        }
        if (definite(inner_w_)) {
            used_w_ = inner_w_;
        } else {
            used_w_ = 0;
            for (const auto& c : children_) used_w_ = std::max(used_w_, c.width + c.margins());
        }
        for (auto& c : children_)
            if (c.stretch) c.width = stretched_width(c, used_w_);
    }

    // An absolutely placed child keeps its static position in the flow's content box (its
    // layout.y until it is placed, layout_absolute.cpp).
    void stack_children() {
        BlockFlow flow(el_, in_block_flow_, inner_w_);
        std::size_t next = 0;
        for (auto& k : el_.children) {
            if (in_flow(k)) {
                BlockChild& c = children_[next++];
                c.y = flow.place(k, c.height);
            } else if (k.style.position == Position::Absolute) {
                k.layout.y = flow.static_top();
            }
        }
        content_h_ = flow.end();
        used_h_ = definite(inner_h_) ? inner_h_ : content_h_;
    }

    // # [Aligning in block containers](https://www.w3.org/TR/css-align-3/#align-block)
    // The children, absolutely placed ones' static positions too, move together within a height
    // the block's content does not fill. A distribution falls back as for a single alignment
    // subject: space-between to start, space-around and space-evenly to a safe centre.
    // AD-HOC: overflowing content stays at the start whatever the keyword, as browsers keep it.
    // FIXME: a value other than normal also makes the block a formatting context root, so that
    // its children's margins no longer collapse through it.
    void align_content_as_a_whole() {
        const float free = used_h_ - content_h_;
        if (free <= 0) return;
        Align a = el_.style.align_content;
        if (a == Align::SpaceAround || a == Align::SpaceEvenly) a = Align::Center;
        if (a == Align::Stretch || a == Align::SpaceBetween || a == Align::Baseline) return;
        const float shift = alignment_offset(a, free, false, false, true);
        if (shift == 0) return;
        for (auto& c : children_) c.y += shift;
        for (auto& k : el_.children)
            if (k.style.position == Position::Absolute) k.layout.y += shift;
    }

    // Auto side margins share the space a narrower child leaves: both centre it, one alone
    // pushes it to the other side. Overflowing, it stays at the left.
    void resolve_horizontal_margins() {
        for (auto& c : children_) {
            float free = std::max(0.f, used_w_ - c.width - c.margins());
            float off = 0;
            if (c.auto_left && c.auto_right)
                off = free / 2;
            else if (c.auto_left)
                off = free;
            c.x = off + c.margin_left;
        }
    }

    void place_children() {
        for (auto& c : children_) {
            measure(c, c.width, c.height, c.height, true);
            c.el->layout.x = c.x;
            c.el->layout.y = c.y;
        }
    }

    Engine& e_;
    Element& el_;
    const TextStyle& ts_;
    float inner_w_, inner_h_;
    float pct_h_;  // percentage basis of the children's heights
    float avail_w_;
    bool in_block_flow_;
    float used_w_ = 0, used_h_ = 0;
    float content_h_ = 0;  // the flow's height, its last margin included
    std::vector<BlockChild> children_;
};

}  // namespace

Size block_layout(Engine& e, Element& el, const TextStyle& ts, float inner_w, float inner_h,
                  float avail_inner_w, bool perform, bool in_block_flow, bool height_definite) {
    return BlockContext(e, el, ts, inner_w, inner_h, avail_inner_w, in_block_flow, height_definite)
        .run(perform);
}

}  // namespace ui::layout_detail
