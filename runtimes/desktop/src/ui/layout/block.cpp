// Block flow (CSS 2 §9.4.1 https://www.w3.org/TR/CSS2/visuren.html#block-formatting): in-flow
// children stacked from the top, their vertical margins collapsed (CSS 2 §8.3.1
// https://www.w3.org/TR/CSS2/box.html#collapsing-margins). A block's children are laid out by the
// flex code as a single column whose items neither shrink nor lose their stretch; what makes it
// block flow is here: where each child's border box goes along the column.

#include "ui/layout/internal.hpp"

namespace ui::layout_detail {
namespace {

bool zero_edge(const Length& padding, float border) {
    return border == 0 && padding.value == 0;
}

// A block whose own formatting context is its parent's: margins may pass its top or bottom edge.
bool block_in_flow(const Element& c) {
    const Style& s = c.style;
    return s.display == Display::Block && s.overflow_x == Overflow::Visible &&
           s.overflow_y == Overflow::Visible && !c.has_text();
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

}  // namespace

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

}  // namespace ui::layout_detail
