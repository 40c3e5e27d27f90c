// Absolutely positioned boxes (CSS Position §4
// https://www.w3.org/TR/css-position-3/#abspos-layout): sized and placed in their containing block,
// the parent's padding box, by their insets, margins and size, or at the static position the
// parent's formatting context gives them.

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/layout/layout_internal.hpp"

namespace ui::layout_detail {
namespace {

// One axis of an absolutely positioned box (CSS Position §4): the insets, margins and size.
struct AbsAxis {
    std::optional<float> start, end;  // insets
    float margin_start = 0, margin_end = 0;
    bool auto_start = false, auto_end = false;

    AbsAxis(const Length& inset_start, const Length& inset_end, const Length& m_start,
            const Length& m_end, float cb, float margin_basis)
        : start(inset_start.resolve(cb)),
          end(inset_end.resolve(cb)),
          margin_start(resolve_or(m_start, margin_basis, 0)),
          margin_end(resolve_or(m_end, margin_basis, 0)),
          auto_start(m_start.is_auto()),
          auto_end(m_end.is_auto()) {}

    // The size the insets stretch an auto-sized box to, before its limits.
    float stretched(float cb) const {
        return std::max(0.f, cb - *start - *end - margin_start - margin_end);
    }
    // Offset of the border box from the containing block's start. Auto margins share what the
    // insets leave; overflowing, the start margin stays 0 on the inline axis. Insets that overlap
    // leave an empty space at the start inset, the end inset giving way (CSS Position 3 §3.5.1
    // https://www.w3.org/TR/css-position-3/#resolving-insets, which browsers follow).
    float place(float cb, float size, float static_pos, bool inline_axis) const {
        if (start && end) {
            float space = std::max(0.f, cb - *start - *end);
            float free = space - size - margin_start - margin_end;
            if (auto_start && auto_end) {
                if (free < 0 && inline_axis) return *start;
                return *start + free / 2;
            }
            if (auto_start) return *start + free + margin_start;
            return *start + margin_start;
        }
        if (start) return *start + margin_start;
        if (end) return cb - *end - margin_end - size;
        return static_pos + margin_start;
    }
};

// The height a box sized by its content takes once its min or max height clamps that content's
// height (CSS Position 3, automatic sizes https://www.w3.org/TR/css-position-3/#abspos-auto-size:
// the used height is decided before the content is laid out in it, so a centred child centres in
// the clamped box). None where the limits leave the content's height as it is, or another rule
// decides the height (a height, both insets, a ratio).
std::optional<float> clamped_content_height(Engine& e, Element& c, const TextStyle& ts,
                                            const SizingInput& in, float cb_h,
                                            const BoxEdges& own) {
    const Style& cs = c.style;
    if (!cs.height.is_auto() || definite(in.known_h) || cs.aspect_ratio ||
        (cs.min_height.is_auto() && cs.max_height.is_auto()))
        return std::nullopt;
    SizingInput measure = in;
    measure.perform = false;
    measure.unclamped_h = true;
    const float natural = compute_node(e, c, ts, measure).height;
    const float clamped =
        clamp_size(natural, cs.min_height, cs.max_height, cb_h, own.vertical(), cs.box_sizing);
    if (std::abs(clamped - natural) <= 0.01f) return std::nullopt;
    return clamped;
}

// An absolutely placed child's containing block: the grid area its grid parent named for it
// (taken off the engine's list), else the padding box.
Rect containing_block(Engine& e, const Element& c, const Rect& padding_box, const BoxEdges& box) {
    auto it = std::find_if(e.grid_areas.begin(), e.grid_areas.end(),
                           [&](const AbsoluteGridArea& a) { return a.child == &c; });
    if (it == e.grid_areas.end()) return padding_box;
    const AbsoluteGridArea area = *it;
    e.grid_areas.erase(it);
    const float content_x = box.border.left + box.padding.left,
                content_y = box.border.top + box.padding.top;
    const float left = definite(area.left) ? content_x + area.left : padding_box.x;
    const float top = definite(area.top) ? content_y + area.top : padding_box.y;
    const float right = definite(area.right) ? content_x + area.right : padding_box.right();
    const float bottom = definite(area.bottom) ? content_y + area.bottom : padding_box.bottom();
    return {left, top, std::max(0.f, right - left), std::max(0.f, bottom - top)};
}

}  // namespace

void layout_absolute_children(Engine& e, Element& el, const TextStyle& ts, Size border_box,
                              const BoxEdges& box) {
    // Most boxes have none: they are looked for before anything is worked out for them.
    auto placed = [](const Element& c) {
        return c.style.position == Position::Absolute && c.style.display != Display::None;
    };
    if (std::ranges::none_of(el.children, placed)) return;
    // The containing block is the parent's padding box, or the grid area a grid child's lines
    // name, whose other edges are the padding box's.
    const Rect padding_box{box.border.left, box.border.top,
                           std::max(0.f, border_box.width - box.border.left - box.border.right),
                           std::max(0.f, border_box.height - box.border.top - box.border.bottom)};
    for (auto& c : el.children) {
        if (!placed(c)) continue;
        const Rect cb = containing_block(e, c, padding_box, box);
        const float cb_x = cb.x, cb_y = cb.y, cb_w = cb.width, cb_h = cb.height;
        if (e.percents && holds_percent_lengths(c.style)) [[unlikely]]
            write_percent_lengths(c, cb_w, cb_h, kNone);
        // In a block the static position is below the in-flow boxes before the element, where
        // the block flow left it in layout.y.
        const float static_y = box.padding.top + (el.style.display == Display::Block ? c.layout.y : 0.f);
        const Style& cs = c.style;
        // Margins resolve against the containing block's width on both axes.
        AbsAxis h(cs.inset().left, cs.inset().right, cs.margin.left, cs.margin.right, cb_w, cb_w);
        AbsAxis v(cs.inset().top, cs.inset().bottom, cs.margin.top, cs.margin.bottom, cb_h, cb_w);
        BoxEdges own = resolve_box_edges(cs, cb_w);
        SizingInput in;
        in.parent_w = cb_w;
        in.parent_h = cb_h;
        in.perform = true;
        // A size stretched between the insets is within the box's limits, and with a ratio
        // within the other axis' limits carried through it.
        if (h.start && h.end && cs.width.is_auto())
            in.known_w = clamp_size(within_transferred_limits(cs, h.stretched(cb_w), cb_h, own),
                                    cs.min_width, cs.max_width, cb_w, own.horizontal(),
                                    cs.box_sizing);
        // With a ratio and a width, the height follows the width rather than the insets.
        bool ratio_decides_h = cs.aspect_ratio && (!cs.width.is_auto() || definite(in.known_w));
        if (v.start && v.end && cs.height.is_auto() && !ratio_decides_h)
            in.known_h =
                clamp_size(within_transferred_height_limits(cs, v.stretched(cb_h), cb_w, own),
                           cs.min_height, cs.max_height, cb_h, own.vertical(), cs.box_sizing);
        in.avail_w = std::max(0.f, cb_w - h.start.value_or(0) - h.end.value_or(0));
        in.avail_h = std::max(0.f, cb_h - v.start.value_or(0) - v.end.value_or(0));
        if (auto clamped = clamped_content_height(e, c, ts, in, cb_h, own)) {
            in.known_h = *clamped;
            in.height_from_content = true;
        }
        Size sz = compute_node(e, c, ts, in);
        // Where the box would sit in the flow, from the padding box's corner (auto margins 0).
        Size margin_box{sz.width + h.margin_start + h.margin_end,
                        sz.height + v.margin_start + v.margin_end};
        Point at{box.padding.left, static_y};
        if (el.style.display == Display::Flex) {
            Size content{std::max(0.f, cb_w - box.padding.left - box.padding.right),
                         std::max(0.f, cb_h - box.padding.top - box.padding.bottom)};
            Point p = flex_static_position(el.style, cs, content, margin_box);
            at = {box.padding.left + p.x, box.padding.top + p.y};
        } else if (el.style.display == Display::Grid) {
            // A grid aligns it in the padding box as its own grid area, by its self alignment.
            bool own_j = cs.justify_self != Align::Auto, own_a = cs.align_self != Align::Auto;
            Align js = own_j ? cs.justify_self : el.style.justify_items;
            Align as = own_a ? cs.align_self : el.style.align_items;
            at = {alignment_offset(js, cb_w - margin_box.width, false, true,
                                   own_j ? cs.safe.justify_self : el.style.safe.justify_items),
                  alignment_offset(as, cb_h - margin_box.height, false, false,
                                   own_a ? cs.safe.align_self : el.style.safe.align_items)};
        }
        c.layout.x = cb_x + h.place(cb_w, sz.width, at.x, true);
        c.layout.y = cb_y + v.place(cb_h, sz.height, at.y, false);
    }
}

}  // namespace ui::layout_detail
