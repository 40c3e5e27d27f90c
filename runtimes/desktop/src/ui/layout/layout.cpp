/*
 * Sizes an element tree and then turns the sizes into window positions, in two passes. The first
 * pass recurses through compute_node, which works out one box and hands its content to text
 * measuring, grid or flex layout; a measuring call returns a size and may be answered from the
 * element's cache, while a performing call also writes positions relative to the parent's border
 * box. The second pass, place, adds up those positions from the root down and takes off scroll
 * offsets. It depends on the first pass having run, and it can be repeated alone when nothing but
 * scrolling has changed.
 */
#include "ui/layout/layout.hpp"

#include <algorithm>
#include <cmath>

#include "ui/layout/internal.hpp"
#include "ui/scroll.hpp"

namespace ui {
namespace layout_detail {

// A length that yields no value against the basis takes the fallback, which is how a missing
// maximum becomes infinity and a missing margin becomes 0.
float resolve_or(const Length& l, float basis, float fallback) {
    auto v = l.resolve(basis);
    return v ? *v : fallback;
}

BoxEdges resolve_box_edges(const Style& s, float parent_w) {
    // Percent padding resolves against the containing block's width on both axes, as in CSS.
    BoxEdges b;
    b.padding = {resolve_or(s.padding.top, parent_w, 0), resolve_or(s.padding.right, parent_w, 0),
                 resolve_or(s.padding.bottom, parent_w, 0),
                 resolve_or(s.padding.left, parent_w, 0)};
    b.border = s.border_width;
    return b;
}

// With v 100, max 60, min 80 and a floor of 20, the cap gives 60 and the minimum then raises it to
// 80.
float clamp_size(float v, const Length& min, const Length& max, float basis, float floor_value) {
    float hi = resolve_or(max, basis, kInfinity);
    float lo = resolve_or(min, basis, 0);
    // min wins over max, and a border box never gets smaller than its padding and border.
    return std::max({std::min(v, hi), lo, floor_value});
}

namespace {

bool cache_lookup(const Element& el, const SizingInput& in, Size& out) {
    for (const auto& c : el.layout.cache) {
        if (!c.valid) continue;
        // NaN compares unequal to itself, so a plain == would make a query with a NaN field miss
        // its own entry.
        auto same = [](float a, float b) { return a == b || (a != a && b != b); };
        // Available height never changes a size here (heights come from content), and available
        // width only matters while the width is unknown.
        if (c.content_width == in.content_width && same(c.known_w, in.known_w) &&
            same(c.known_h, in.known_h) && (definite(in.known_w) || same(c.avail_w, in.avail_w))) {
            out = c.result;
            return true;
        }
    }
    return false;
}

// Text leaves size to fit their content: at most the available width, never below the widest word.
Size measure_text_leaf(Engine& e, const Element& el, const TextStyle& ts, float inner_w,
                       float avail_inner_w) {
    // A width fixed by the caller is kept as it is, even when a word is wider; the measurement
    // supplies just the height.
    if (definite(inner_w))
        return {inner_w, e.text.measure(el.runs, ts, std::max(0.f, inner_w)).height};
    Size max_content = e.text.measure(el.runs, ts, kInfinity);
    // Text 300 wide with 200 available wraps at 200. With 50 available and a widest word of 80 it
    // takes 80, and the height is measured again at that final width because wrapping changes it.
    if (max_content.width <= avail_inner_w) return max_content;
    float min_w = e.text.measure(el.runs, ts, 0).width;
    float w = std::max(std::max(0.f, avail_inner_w), min_w);
    return {w, e.text.measure(el.runs, ts, w).height};
}

void layout_absolute_children(Engine& e, Element& el, const TextStyle& ts, Size border_box,
                              const BoxEdges& box);

}  // namespace

// Returns the border-box size. Each axis takes the first source that gives a value: the size known
// to the parent, the style's own length, the aspect ratio, and last the content.
Size compute_node(Engine& e, Element& el, const TextStyle& inherited, const SizingInput& in) {
    const Style& s = el.style;
    if (s.display == Display::None) {
        el.layout.size = {};
        el.layout.performed = in.perform;
        return {};
    }
    // The cache key does not hold the unclamped flags, so such calls neither read nor write
    // entries; otherwise a size without its limits could answer a normal query.
    const bool cacheable = !in.unclamped_w && !in.unclamped_h;
    // A performing call cannot stop at a cached size, since the positions below this element still
    // have to be written.
    if (!in.perform && cacheable) {
        Size cached;
        if (cache_lookup(el, in, cached)) return cached;
    }

    const TextStyle* ts = &inherited;
    // Holds this element's merged text style for the whole call, because ts points into it while
    // the children inherit from it.
    std::optional<TextStyle> own;
    if (!s.text.empty()) {
        own.emplace(inherited);
        s.text.apply_to(*own);
        ts = &*own;
    }

    BoxEdges box = resolve_box_edges(s, in.parent_w);
    float w = in.known_w, h = in.known_h;
    // A content_width query passes over the style's width so that the content decides it.
    if (!definite(w) && !in.content_width) {
        if (auto v = s.width.resolve(in.parent_w))
            w = clamp_size(*v, s.min_width, s.max_width, in.parent_w, box.horizontal());
    }
    if (!definite(h)) {
        if (auto v = s.height.resolve(in.parent_h))
            h = clamp_size(*v, s.min_height, s.max_height, in.parent_h, box.vertical());
    }
    // The ratio is width over height: a width of 200 with ratio 2 gives a height of 100.
    if (s.aspect_ratio && *s.aspect_ratio > 0 && !in.content_width) {
        if (definite(w) && !definite(h))
            h = w / *s.aspect_ratio;
        else if (definite(h) && !definite(w))
            w = h * *s.aspect_ratio;
    }
    // With both sizes settled the content cannot change the answer, so a measurement ends here; a
    // performing call goes on to lay out the children.
    if (definite(w) && definite(h) && !in.perform) return {w, h};

    float inner_w = definite(w) ? std::max(0.f, w - box.horizontal()) : kNone;
    float inner_h = definite(h) ? std::max(0.f, h - box.vertical()) : kNone;
    float margin_x =
        resolve_or(s.margin.left, in.parent_w, 0) + resolve_or(s.margin.right, in.parent_w, 0);
    float margin_y =
        resolve_or(s.margin.top, in.parent_w, 0) + resolve_or(s.margin.bottom, in.parent_w, 0);
    // The available space is for the margin box: 300 available, margins of 10 on both sides and 20
    // of padding and border leave 260 for the content.
    float avail_inner_w = std::max(0.f, in.avail_w - margin_x - box.horizontal());
    float avail_inner_h = std::max(0.f, in.avail_h - margin_y - box.vertical());
    // A maximum size caps the space content may take.
    if (auto mx = s.max_width.resolve(in.parent_w))
        avail_inner_w = std::min(avail_inner_w, std::max(0.f, *mx - box.horizontal()));

    Size content;
    if (el.has_text()) {
        content = measure_text_leaf(e, el, *ts, inner_w, avail_inner_w);
    } else if (el.children.empty()) {
        content = {};  // an empty box: only padding, border and its own sizes
    } else if (s.display == Display::Grid) {
        content =
            grid_layout(e, el, *ts, inner_w, inner_h, avail_inner_w, avail_inner_h, in.perform);
    } else {
        content =
            flex_layout(e, el, *ts, inner_w, inner_h, avail_inner_w, avail_inner_h, in.perform);
    }

    // An automatic length sets no limit, so passing it to clamp_size leaves just the padding and
    // border floor.
    static const Length kNoLimit = Length::automatic();
    if (!definite(w)) {
        w = in.unclamped_w ? std::max(content.width + box.horizontal(), box.horizontal())
                           : clamp_size(content.width + box.horizontal(), s.min_width, s.max_width,
                                        in.parent_w, box.horizontal());
    }
    if (!definite(h)) {
        // Reached when the width became known from the content, or when content_width held back
        // the earlier ratio step.
        if (s.aspect_ratio && *s.aspect_ratio > 0)
            h = w / *s.aspect_ratio;
        else if (in.unclamped_h)
            h = clamp_size(content.height + box.vertical(), kNoLimit, kNoLimit, in.parent_h,
                           box.vertical());
        else
            h = clamp_size(content.height + box.vertical(), s.min_height, s.max_height, in.parent_h,
                           box.vertical());
    }
    Size result{w, h};

    if (in.perform) {
        // The formatting contexts place in-flow children relative to the content box.
        for (auto& c : el.children) {
            if (!in_flow(c)) continue;
            c.layout.x += box.border.left + box.padding.left;
            c.layout.y += box.border.top + box.padding.top;
        }
        el.layout.size = result;
        el.layout.content_inset = {
            box.border.top + box.padding.top, box.border.right + box.padding.right,
            box.border.bottom + box.padding.bottom, box.border.left + box.padding.left};
        el.layout.performed = true;
        // Runs once the border box is final, since insets resolve against it, and before the
        // extent is gathered, so that absolute children count towards the scroll range.
        layout_absolute_children(e, el, *ts, result, box);
        // The scroll range covers the children's margin boxes plus the end padding.
        Size extent{0, 0};
        for (const auto& c : el.children) {
            if (c.style.display == Display::None) continue;
            float mr = resolve_or(c.style.margin.right, inner_w, 0),
                  mb = resolve_or(c.style.margin.bottom, inner_w, 0);
            // Child positions start at the border box while the extent starts at the padding box,
            // hence the border taken off. With border 1, padding 10 and a child 100 wide at x 11,
            // the extent is 11 + 100 + 10 - 1 = 120.
            extent.width = std::max(extent.width, c.layout.x + c.layout.size.width + mr +
                                                      box.padding.right - box.border.left);
            extent.height = std::max(extent.height, c.layout.y + c.layout.size.height + mb +
                                                        box.padding.bottom - box.border.top);
        }
        el.layout.content = extent;
        if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) {
            Size viewport{std::max(0.f, w - box.border.left - box.border.right),
                          std::max(0.f, h - box.border.top - box.border.bottom)};
            if (el.scroll_handle) el.scroll_handle->update_extent(viewport, extent);
        }
    } else if (cacheable) {
        // A few entries, newest first: a parent asks for max-content, min-content, the flexed size
        // and the stretched size of the same child.
        auto& cache = el.layout.cache;
        // Shifting from the end copies each entry before it is overwritten, and the oldest one
        // drops out.
        for (std::size_t i = std::size(cache) - 1; i > 0; --i) cache[i] = cache[i - 1];
        cache[0] = {in.known_w, in.known_h, in.avail_w, in.avail_h, result, true, in.content_width};
    }
    return result;
}

namespace {

void layout_absolute_children(Engine& e, Element& el, const TextStyle& ts, Size border_box,
                              const BoxEdges& box) {
    // The containing block is the parent's padding box.
    float cb_x = box.border.left, cb_y = box.border.top;
    float cb_w = std::max(0.f, border_box.width - box.border.left - box.border.right);
    float cb_h = std::max(0.f, border_box.height - box.border.top - box.border.bottom);
    for (auto& c : el.children) {
        if (c.style.position != Position::Absolute || c.style.display == Display::None) continue;
        const Style& cs = c.style;
        // Insets resolve per axis, but the margins below use the containing block's width on both,
        // like the padding.
        auto left = cs.inset.left.resolve(cb_w), right = cs.inset.right.resolve(cb_w);
        auto top = cs.inset.top.resolve(cb_h), bottom = cs.inset.bottom.resolve(cb_h);
        float ml = resolve_or(cs.margin.left, cb_w, 0), mr = resolve_or(cs.margin.right, cb_w, 0);
        float mt = resolve_or(cs.margin.top, cb_w, 0), mb = resolve_or(cs.margin.bottom, cb_w, 0);
        SizingInput in;
        in.parent_w = cb_w;
        in.parent_h = cb_h;
        in.perform = true;
        // Opposite insets stretch an auto width: a block 400 wide with insets 20 and 30 and
        // margins of 5 gives 340. A width set in the style is left for compute_node to resolve.
        if (left && right && cs.width.is_auto())
            in.known_w = std::max(0.f, cb_w - *left - *right - ml - mr);
        if (top && bottom && cs.height.is_auto())
            in.known_h = std::max(0.f, cb_h - *top - *bottom - mt - mb);
        // Margins are not taken off here because compute_node subtracts them from the available
        // space itself.
        in.avail_w = std::max(0.f, cb_w - left.value_or(0) - right.value_or(0));
        in.avail_h = std::max(0.f, cb_h - top.value_or(0) - bottom.value_or(0));
        // Sizing comes before placing, as a box held by its right or bottom inset is positioned
        // back from its own size.
        Size sz = compute_node(e, c, ts, in);
        // The left inset wins when both are set. With only a right inset of 30, margin 5, width
        // 100 and a block 400 wide starting at 1, x is 1 + 400 - 30 - 5 - 100 = 266. With neither,
        // the box starts at the parent's padding corner.
        if (left)
            c.layout.x = cb_x + *left + ml;
        else if (right)
            c.layout.x = cb_x + cb_w - *right - mr - sz.width;
        else
            c.layout.x = cb_x + box.padding.left + ml;
        if (top)
            c.layout.y = cb_y + *top + mt;
        else if (bottom)
            c.layout.y = cb_y + cb_h - *bottom - mb - sz.height;
        else
            c.layout.y = cb_y + box.padding.top + mt;
    }
}

// The origin is the parent's window position less the parent's scroll offset. An element's own
// offset moves its children and not itself: at origin 100 with y 20 and a scroll of 50, its bounds
// start at 120 and its children count from 70.
void place(Element& el, float origin_x, float origin_y) {
    el.layout.bounds = {origin_x + el.layout.x, origin_y + el.layout.y, el.layout.size.width,
                        el.layout.size.height};
    el.layout.scroll = el.scroll_handle ? el.scroll_handle->offset() : Point{};
    float cx = el.layout.bounds.x - el.layout.scroll.x,
          cy = el.layout.bounds.y - el.layout.scroll.y;
    for (auto& c : el.children) {
        if (c.style.display == Display::None) continue;
        // Absolute children of a scroll container scroll with it, as in CSS.
        place(c, cx, cy);
    }
}

// Cache entries are keyed by the sizes asked for and not by style or text, so those of an earlier
// layout must be dropped before the tree is measured again.
void reset_caches(Element& el) {
    for (auto& c : el.layout.cache) c.valid = false;
    el.layout.performed = false;
    for (auto& c : el.children) reset_caches(c);
}

}  // namespace
}  // namespace layout_detail

void layout(Element& root, Size viewport, TextMeasurer& text, const TextStyle& base) {
    using namespace layout_detail;
    reset_caches(root);
    Engine e{text};
    SizingInput in;
    // An infinite side becomes an unknown parent size, while the available size below stays
    // infinite so that text need not wrap.
    in.parent_w = std::isfinite(viewport.width) ? viewport.width : kNone;
    in.parent_h = std::isfinite(viewport.height) ? viewport.height : kNone;
    in.avail_w = viewport.width;
    in.avail_h = viewport.height;
    // An unbounded viewport (a drag ghost, a measurement) lets the root take its natural size.
    in.known_w =
        root.style.width.is_auto() && std::isfinite(viewport.width) ? viewport.width : kNone;
    // The axes are independent: a viewport 800 wide and unbounded in height fixes an auto-sized
    // root's width at 800 and takes its height from the content.
    in.known_h =
        root.style.height.is_auto() && std::isfinite(viewport.height) ? viewport.height : kNone;
    in.perform = true;
    compute_node(e, root, base, in);
    // No parent positions the root, so its margins do; the top one also resolves against the
    // width.
    root.layout.x = resolve_or(root.style.margin.left, viewport.width, 0);
    root.layout.y = resolve_or(root.style.margin.top, viewport.width, 0);
    place(root, 0, 0);
}

// Bounds are origin plus relative position, so subtracting gives back the origin used last time:
// bounds at 120 with x 20 mean an origin of 100. This needs an earlier layout to have filled both
// in.
void update_bounds(Element& root) {
    layout_detail::place(root, root.layout.bounds.x - root.layout.x,
                         root.layout.bounds.y - root.layout.y);
}

}  // namespace ui
