#include "ui/layout/layout.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/image.hpp"
#include "ui/layout/layout_internal.hpp"
#include "ui/lengths.hpp"
#include "ui/paint/paint.hpp"
#include "ui/scroll.hpp"

namespace ui {
namespace layout_detail {

float clamp_to_limits(float v, const Length& min, const Length& max, float basis, float floor_value,
                      BoxSizing sizing) {
    float hi = resolve_size(max, basis, floor_value, sizing).value_or(kInfinity);
    float lo = resolve_size(min, basis, floor_value, sizing).value_or(0);
    // min wins over max, and a border box never gets smaller than its padding and border.
    return std::max({std::min(v, hi), lo, floor_value});
}

namespace {

// Keeps `size` (a border box on one axis) within the other axis' min and max carried through the
// ratio: `basis` is their percentage basis, `from_edges` and `to_edges` the padding and border on
// the other axis and on this one, `ratio` this axis' size per the other's. The ratio holds between
// the boxes box-sizing names.
float within_limits_across(const Style& s, float size, const Length& min, const Length& max,
                           float basis, float from_edges, float to_edges, float ratio) {
    if (!s.aspect_ratio || !(*s.aspect_ratio > 0) || !s.width.is_auto() || !s.height.is_auto())
        return size;
    auto across = [&](const Length& l) -> std::optional<float> {
        auto v = resolve_size(l, basis, from_edges, s.box_sizing);
        if (!v) return std::nullopt;
        return s.box_sizing == BoxSizing::ContentBox
                   ? std::max(0.f, *v - from_edges) * ratio + to_edges
                   : *v * ratio;
    };
    if (auto hi = across(max)) size = std::min(size, *hi);
    if (auto lo = across(min)) size = std::max(size, *lo);
    return size;
}

}  // namespace

float within_transferred_limits(const Style& s, float width, float parent_h, const BoxEdges& box) {
    return within_limits_across(s, width, s.min_height, s.max_height, parent_h, box.vertical(),
                                box.horizontal(), s.aspect_ratio.value_or(0.f));
}

float within_transferred_height_limits(const Style& s, float height, float parent_w,
                                       const BoxEdges& box) {
    return within_limits_across(s, height, s.min_width, s.max_width, parent_w, box.horizontal(),
                                box.vertical(),
                                s.aspect_ratio && *s.aspect_ratio > 0 ? 1.f / *s.aspect_ratio : 0.f);
}

namespace {

bool percent(const Length& l) {
    return l.unit == Length::Unit::Percent;
}
bool has_percent_edges(const Style& s) {
    for (const Edges<Length>* e : {&s.margin, &s.padding})
        if (percent(e->top) || percent(e->right) || percent(e->bottom) || percent(e->left))
            return true;
    return false;
}
bool percent_width(const Style& s) {
    return percent(s.width) || percent(s.min_width) || percent(s.max_width);
}
// Whether an in-flow child has a width, limit, margins or padding that are a share of this box's
// width, or its own grid tracks are.
bool content_resolves_against_width(const Element& el) {
    // A grid's percentage columns and column gap too.
    if (el.style.display == Display::Grid) {
        auto pct_track = [](const Track& t) {
            return t.min.kind == Track::Kind::Percent || t.max.kind == Track::Kind::Percent;
        };
        const Style& g = el.style;
        const GridExtras* x = g.grid_extras().get();
        if (percent(g.column_gap) ||
            std::ranges::any_of(g.tracks().columns, pct_track) ||
            pct_track(g.tracks().auto_columns) ||
            (x && (std::any_of(x->column_repeat.tracks.begin(), x->column_repeat.tracks.end(),
                               pct_track) ||
                   std::any_of(x->auto_columns.begin(), x->auto_columns.end(), pct_track))))
            return true;
    }
    for (const auto& c : el.children) {
        if (!in_flow(c)) continue;
        const Style& s = c.style;
        if (has_percent_edges(s) || percent(s.width) || percent(s.min_width) ||
            percent(s.max_width))
            return true;
    }
    return false;
}

bool cache_lookup(const Engine& e, const Element& el, const SizingInput& in, Size& out) {
    if (el.layout.cache_run != e.run) return false;
    for (const auto& c : el.layout.cache) {
        if (!c.valid) continue;
        auto same = [](float a, float b) { return a == b || (a != a && b != b); };
        // Available height never changes a size here (heights come from content), and available
        // width only matters while the width is unknown.
        if (c.content_width == in.content_width && c.height_as_auto == in.height_as_auto &&
            c.unclamped_w == in.unclamped_w && c.unclamped_h == in.unclamped_h &&
            same(c.known_w, in.known_w) && same(c.known_h, in.known_h) &&
            (definite(in.known_w) || same(c.avail_w, in.avail_w))) {
            out = c.result;
            return true;
        }
    }
    return false;
}

// A few entries, newest first: a parent asks for max-content, min-content, the flexed size and the
// stretched size of the same child.
void cache_store(const Engine& e, Element& el, const SizingInput& in, Size result) {
    auto& cache = el.layout.cache;
    if (el.layout.cache_run != e.run) {
        for (auto& c : cache) c.valid = false;
        el.layout.cache_run = e.run;
    }
    for (std::size_t i = std::size(cache) - 1; i > 0; --i) cache[i] = cache[i - 1];
    cache[0] = {in.known_w,      in.known_h,        in.avail_w,      result,
                true,            in.content_width,  in.height_as_auto, in.unclamped_w,
                in.unclamped_h};
}

// Text leaves size to fit their content: at most the available width, never below the widest word.
Size measure_text_leaf(Engine& e, const Element& el, const TextStyle& ts, float inner_w,
                       float avail_inner_w) {
    if (definite(inner_w))
        return {inner_w, e.measure_text(el, ts, std::max(0.f, inner_w)).height};
    Size max_content = e.measure_text(el, ts, kInfinity);
    if (max_content.width <= avail_inner_w) return max_content;
    float min_w = e.measure_text(el, ts, 0).width;
    float w = std::max(std::max(0.f, avail_inner_w), min_w);
    return {w, e.measure_text(el, ts, w).height};
}

// Scrolls a laid-out container so that the item's top edge meets the top of its content box.
void scroll_to_item(const Element& container, std::size_t index) {
    const Element* list = &container;
    float y = 0;  // relative to the container's border box, before scrolling
    while (list->children.size() == 1) {
        list = &list->children.front();
        y += list->layout.y;
    }
    if (list->children.empty()) return;
    const Element& item = list->children[std::min(index, list->children.size() - 1)];
    y += item.layout.y;
    Point now = container.scroll_handle->offset();
    container.scroll_handle->set_offset({now.x, y - container.layout.content_inset.top});
}

// An image is a replaced box: a width or height left auto comes from the raster's size and
// ratio (a raster not decoded yet has the placeholder size), and when both are auto the limits
// scale it with its ratio kept before each side is clamped on its own.
void size_image_leaf(const Element& el, const Style& s, const BoxEdges& box,
                     const SizingInput& in, float& w, float& h) {
    Size natural = el.image().image->natural_size();
    if (!(natural.width > 0 && natural.height > 0)) natural = kImagePlaceholderSize;
    const float ratio = natural.width / natural.height;
    const float ex = box.horizontal(), ey = box.vertical();
    auto clamp_w = [&](float v) {
        return in.unclamped_w ? std::max(v, ex)
                              : clamp_size(v, s.min_width, s.max_width, in.parent_w, ex,
                                           s.box_sizing);
    };
    auto clamp_h = [&](float v) {
        return in.unclamped_h ? std::max(v, ey)
                              : clamp_size(v, s.min_height, s.max_height, in.parent_h, ey,
                                           s.box_sizing);
    };
    if (definite(w)) {
        h = clamp_h(std::max(0.f, w - ex) / ratio + ey);
        return;
    }
    if (definite(h)) {
        w = clamp_w(std::max(0.f, h - ey) * ratio + ex);
        return;
    }
    auto content_limit = [&](const Length& l, float basis, float edges) -> std::optional<float> {
        auto v = resolve_size(l, basis, edges, s.box_sizing);
        if (!v) return std::nullopt;
        return std::max(0.f, *v - edges);
    };
    float k = 1;
    if (!in.unclamped_w)
        if (auto mx = content_limit(s.max_width, in.parent_w, ex)) k = std::min(k, *mx / natural.width);
    if (!in.unclamped_h)
        if (auto my = content_limit(s.max_height, in.parent_h, ey))
            k = std::min(k, *my / natural.height);
    if (k >= 1) {
        if (auto mn = content_limit(s.min_width, in.parent_w, ex)) k = std::max(k, *mn / natural.width);
        if (auto mn = content_limit(s.min_height, in.parent_h, ey))
            k = std::max(k, *mn / natural.height);
    }
    w = clamp_w(natural.width * k + ex);
    h = clamp_h(natural.height * k + ey);
}

// The items of a scroll container as `ScrollHandle::scroll_to_item` counts them, each with where
// it lies in the container's offsets.
std::vector<ScrollHandle::ItemMark> item_marks(const Element& container) {
    const Element* list = &container;
    float y = -container.layout.content_inset.top;
    while (list->children.size() == 1) {
        list = &list->children.front();
        y += list->layout.y;
    }
    std::vector<ScrollHandle::ItemMark> marks;
    marks.reserve(list->children.size());
    for (std::size_t i = 0; i < list->children.size(); ++i) {
        const Element& c = list->children[i];
        if (c.style.display == Display::None) continue;
        const std::size_t key = c.id.empty() ? i : std::hash<std::string_view>{}(c.id);
        marks.push_back({key, y + c.layout.y, y + c.layout.y + c.layout.size.height});
    }
    return marks;
}

// How far the content reaches from the padding box's corner, the scroll range of a scroll
// container: every child's margin box plus the end padding, and whatever a child that does not
// clip lets overflow out of it (so a page nested in wrappers sized to the viewport still counts).
// Grows `extent` to take in one laid-out child.
void extend_by_child(Size& extent, const Element& c, const BoxEdges& box, float inner_w) {
    float left = c.layout.x - box.border.left, top = c.layout.y - box.border.top;
    float mr = resolve_or(c.style.margin.right, inner_w, 0),
          mb = resolve_or(c.style.margin.bottom, inner_w, 0);
    extent.width =
        std::max(extent.width, left + c.layout.size.width + mr + box.padding.right);
    extent.height =
        std::max(extent.height, top + c.layout.size.height + mb + box.padding.bottom);
    const Style& cs = c.style;
    if (cs.overflow_x == Overflow::Visible && cs.overflow_y == Overflow::Visible) {
        extent.width = std::max(extent.width,
                                left + cs.border_width.left + c.layout.content.width);
        extent.height =
            std::max(extent.height, top + cs.border_width.top + c.layout.content.height);
    }
}

// An empty box (is_empty_box) is its own size or, on an axis where it has none, its padding and
// border, within its limits. Sized directly: cheaper than a look into the cache, and most boxes
// are such leaves.
Size size_empty_box(const Style& s, const SizingInput& in, const BoxEdges& box) {
    const float ex = box.horizontal(), ey = box.vertical();
    float w = in.known_w, h = in.known_h;
    if (!definite(w)) {
        std::optional<float> own;
        if (!in.content_width) own = resolve_size(s.width, in.parent_w, ex, s.box_sizing);
        if (own || !in.unclamped_w)
            w = clamp_size(own.value_or(ex), s.min_width, s.max_width, in.parent_w, ex,
                           s.box_sizing);
        else
            w = ex;
    }
    if (!definite(h)) {
        std::optional<float> own;
        if (!in.height_as_auto) own = resolve_size(s.height, in.parent_h, ey, s.box_sizing);
        if (own || !in.unclamped_h)
            h = clamp_size(own.value_or(ey), s.min_height, s.max_height, in.parent_h, ey,
                           s.box_sizing);
        else
            h = ey;
    }
    return {w, h};
}

// The content height at which a wrapping flex column breaks its lines while its own height is
// not known: that height where it is measured as if it were auto (its content's height is then
// that of the lines it breaks into there), else its max-height; none for other boxes.
// AD-HOC: as browsers break them; the text breaks lines at the inner main size, left open here.
float column_line_break_height(const Style& s, const SizingInput& in, const BoxEdges& box) {
    if (s.display != Display::Flex || s.wrap == FlexWrap::NoWrap ||
        s.direction == FlexDirection::Row || s.direction == FlexDirection::RowReverse)
        return kNone;
    std::optional<float> h;
    if (in.height_as_auto)
        if (auto own = resolve_size(s.height, in.parent_h, box.vertical(), s.box_sizing))
            h = clamp_size(*own, s.min_height, s.max_height, in.parent_h, box.vertical(),
                           s.box_sizing);
    if (!h) h = resolve_size(s.max_height, in.parent_h, box.vertical(), s.box_sizing);
    return h ? std::max(0.f, *h - box.vertical()) : kNone;
}

// Whether the content of a box whose height its aspect ratio gives depends on that height: a
// flex row's items are sized in it where the content grew the box, a flex column breaks its lines
// at it and resolves its items' percentage flex-basis against it, and a grid spreads its rows
// over it by space-around or space-evenly.
bool content_sees_ratio_height(const Element& el) {
    const Style& s = el.style;
    if (el.children.empty() || !s.aspect_ratio || !(*s.aspect_ratio > 0)) return false;
    if (s.display == Display::Grid)
        return s.align_content == Align::SpaceAround || s.align_content == Align::SpaceEvenly;
    return s.display == Display::Flex;
}

// A box whose height its aspect ratio gives (its content may grow it), placed at the height it
// asks for (not one its parent imposed): the content height that ratio gives, which its content
// sees as it is laid out (content_sees_ratio_height). None for other boxes.
float placed_ratio_height(Engine& e, Element& el, const TextStyle& inherited, const SizingInput& in,
                          float w, float h) {
    const Style& s = el.style;
    if (!in.perform || !content_sees_ratio_height(el) || !s.height.is_auto() ||
        !s.min_height.is_auto() || !lays_out_visible(s.overflow_y) || !definite(w) ||
        !definite(h))
        return kNone;
    const BoxEdges box = resolve_box_edges(s, in.parent_w);
    const float border_h =
        clamp_size(s.box_sizing == BoxSizing::ContentBox
                       ? std::max(0.f, w - box.horizontal()) / *s.aspect_ratio + box.vertical()
                       : w / *s.aspect_ratio,
                   s.min_height, s.max_height, in.parent_h, box.vertical(), s.box_sizing);
    // A flex row's items only see it where the content made the box taller.
    if (s.display == Display::Flex && !(border_h < h - 0.01f)) return kNone;
    SizingInput natural = in;
    natural.perform = false;
    natural.known_w = w;
    natural.known_h = kNone;
    return std::abs(compute_node(e, el, inherited, natural).height - h) < 0.01f
               ? border_h - box.vertical()
               : kNone;
}

// Records a box laid out at its size: its children moved into its content box, its absolutely
// placed children placed, its content's extent and the scroll range.
void finish_box(Engine& e, Element& el, const TextStyle& ts, Size result, const BoxEdges& box,
                float inner_w) {
    const Style& s = el.style;
    // The formatting contexts place in-flow children relative to the content box. One walk moves
    // them, finds how far they reach and whether any child is placed absolutely, which only
    // then are placed and reach further: the extent is a maximum, whatever the order.
    const float dx = box.border.left + box.padding.left, dy = box.border.top + box.padding.top;
    Size extent{0, 0};
    bool absolute = false;
    for (auto& c : el.children) {
        if (c.style.display == Display::None) continue;
        if (c.style.position == Position::Absolute) {
            absolute = true;
            continue;
        }
        c.layout.x += dx;
        c.layout.y += dy;
        extend_by_child(extent, c, box, inner_w);
    }
    el.layout.size = result;
    el.layout.content_inset = {
        box.border.top + box.padding.top, box.border.right + box.padding.right,
        box.border.bottom + box.padding.bottom, box.border.left + box.padding.left};
    if (absolute) {
        layout_absolute_children(e, el, ts, result, box);
        for (const auto& c : el.children)
            if (c.style.display != Display::None && c.style.position == Position::Absolute)
                extend_by_child(extent, c, box, inner_w);
    }
    el.layout.content = extent;
    if (el.layout.rows_laid_out != 0 && el.rare && el.rare->rows_continuation &&
        el.rare->rows_continuation->run == e.run)
        el.rare->rows_continuation->box = box;
    if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) {
        Size viewport{std::max(0.f, result.width - box.border.left - box.border.right),
                      std::max(0.f, result.height - box.border.top - box.border.bottom)};
        if (el.scroll_handle) {
            el.scroll_handle->update_extent(viewport, el.layout.content, item_marks(el));
            if (auto item = el.scroll_handle->take_pending_item()) scroll_to_item(el, *item);
        }
    }
}

// Records an empty box laid out at its size. Without children or a scroll range to keep,
// finishing one is recording its box.
void finish_empty_box(Engine& e, Element& el, const TextStyle& ts, Size result,
                      const BoxEdges& box) {
    const Style& s = el.style;
    if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) {
        finish_box(e, el, ts, result, box, kNone);
        return;
    }
    el.layout.size = result;
    el.layout.content_inset = {
        box.border.top + box.padding.top, box.border.right + box.padding.right,
        box.border.bottom + box.padding.bottom, box.border.left + box.padding.left};
    el.layout.content = {0, 0};
}

}  // namespace

namespace {

// compute_node past its quick answers (hidden, empty and placed text boxes, the cache): kept out
// of line, so that those answers pay for none of its registers and code.
[[gnu::noinline]] Size size_box(Engine& e, Element& el, const TextStyle& inherited,
                                const SizingInput& in, bool cacheable) {
    const Style& s = el.style;
    BoxEdges box = resolve_box_edges(s, in.parent_w);
    float w = in.known_w, h = in.known_h;
    if (!definite(w) && !in.content_width) {
        if (auto v = resolve_size(s.width, in.parent_w, box.horizontal(), s.box_sizing))
            w = clamp_size(*v, s.min_width, s.max_width, in.parent_w, box.horizontal(),
                           s.box_sizing);
    }
    if (!definite(h) && !in.height_as_auto) {
        if (auto v = resolve_size(s.height, in.parent_h, box.vertical(), s.box_sizing))
            h = clamp_size(*v, s.min_height, s.max_height, in.parent_h, box.vertical(),
                           s.box_sizing);
    }
    if (el.image().image && el.children.empty() && !el.has_text() && !s.aspect_ratio &&
        !(definite(w) && definite(h)))
        size_image_leaf(el, s, box, in, w, h);
    // The ratio holds between the boxes box-sizing names.
    const bool content_box = s.box_sizing == BoxSizing::ContentBox;
    // The size the ratio gives is still within the element's own limits on that axis.
    auto height_for = [&](float width) {
        float h = content_box
                      ? std::max(0.f, width - box.horizontal()) / *s.aspect_ratio + box.vertical()
                      : width / *s.aspect_ratio;
        return clamp_size(h, s.min_height, s.max_height, in.parent_h, box.vertical(), s.box_sizing);
    };
    // A box with a ratio still holds its content: while its minimum height is automatic and its
    // content visible, the content's height is that minimum (CSS Sizing 4, automatic minimum).
    const bool ratio_keeps_content = s.aspect_ratio && s.min_height.is_auto() &&
                                     lays_out_visible(s.overflow_y) &&
                                     (el.has_text() || !el.children.empty() ||
                                      s.display == Display::Grid);
    bool h_from_ratio = false;
    if (s.aspect_ratio && *s.aspect_ratio > 0 && !in.content_width) {
        if (definite(w) && !definite(h)) {
            h = height_for(w);
            h_from_ratio = true;
        } else if (definite(h) && !definite(w))
            w = clamp_size(
                content_box ? std::max(0.f, h - box.vertical()) * *s.aspect_ratio + box.horizontal()
                            : h * *s.aspect_ratio,
                s.min_width, s.max_width, in.parent_w, box.horizontal(), s.box_sizing);
    }
    if (definite(w) && definite(h) && !in.perform && !(h_from_ratio && ratio_keeps_content))
        return {w, h};

    // A text leaf placed in a box already decided reads no text style: it measures nothing and
    // has no children to hand one to.
    const bool decided_leaf = el.has_text() && el.children.empty() && definite(w) &&
                              definite(h) && !(h_from_ratio && ratio_keeps_content);
    const TextStyle* ts = &inherited;
    std::optional<TextStyle> own;
    if (!s.text.empty() && !decided_leaf) {
        own.emplace(inherited);
        s.text.apply_to(*own);
        ts = &*own;
    }

    float inner_w = definite(w) ? std::max(0.f, w - box.horizontal()) : kNone;
    float inner_h = definite(h) ? std::max(0.f, h - box.vertical()) : kNone;
    float margin_x =
        resolve_or(s.margin.left, in.parent_w, 0) + resolve_or(s.margin.right, in.parent_w, 0);
    float margin_y =
        resolve_or(s.margin.top, in.parent_w, 0) + resolve_or(s.margin.bottom, in.parent_w, 0);
    float avail_inner_w = std::max(0.f, in.avail_w - margin_x - box.horizontal());
    float avail_inner_h = std::max(0.f, in.avail_h - margin_y - box.vertical());
    // A maximum size caps the space content may take (not the content size a flex base size asks
    // for, which the limits only clamp afterwards).
    if (auto mx = resolve_size(s.max_width, in.parent_w, box.horizontal(), s.box_sizing);
        mx && !in.unclamped_w)
        avail_inner_w = std::min(avail_inner_w, std::max(0.f, *mx - box.horizontal()));

    auto lay_out_content = [&](float content_h, bool perform, float ratio_h = kNone) -> Size {
        if (el.has_text()) return measure_text_leaf(e, el, *ts, inner_w, avail_inner_w);
        // An empty box has only padding, border and its own sizes; an empty grid still has its
        // explicit tracks.
        if (el.children.empty() && s.display != Display::Grid) return {};
        // A height an aspect ratio carries from a definite width is definite, however the
        // parent sizes the box.
        const bool ratio_height = s.aspect_ratio && *s.aspect_ratio > 0 && definite(w);
        const bool height_definite =
            (!(in.height_from_content && s.height.is_auto()) || ratio_height) &&
            !in.height_indefinite;
        if (s.display == Display::Grid)
            return grid_layout(e, el, *ts, inner_w, content_h, avail_inner_w, avail_inner_h,
                               perform, height_definite, definite(ratio_h));
        if (s.display == Display::Block)
            return block_layout(e, el, *ts, inner_w, content_h, avail_inner_w, perform,
                                in.in_block_flow, height_definite);
        return flex_layout(e, el, *ts, inner_w, content_h, avail_inner_w, avail_inner_h, perform,
                           height_definite, false, column_line_break_height(s, in, box), ratio_h);
    };
    // The content a ratio's height holds: a flex container's items or a grid's tracks are laid
    // out in the border box the ratio gives first (stretched to its height on a single line,
    // wrapped at it in a column, flexible rows and percentage gaps sharing it), and only what
    // they still ask for grows the box. An item of a flex column holds
    // its content as laid out at no height instead, the items unstretched.
    // AD-HOC: as browsers find the minimum; the text lays the content out at no height.
    auto content_within_ratio = [&](float width, float height) -> std::optional<Size> {
        if (el.has_text() || in.in_flex_column) return std::nullopt;
        const float iw = std::max(0.f, width - box.horizontal()),
                    ih = std::max(0.f, height - box.vertical());
        if (s.display == Display::Grid)
            return grid_layout(e, el, *ts, iw, ih, avail_inner_w, avail_inner_h, false, true);
        if (s.display != Display::Flex) return std::nullopt;
        return flex_layout(e, el, *ts, iw, ih, avail_inner_w, avail_inner_h, false, true, true);
    };
    // How far the content may grow a box whose height its ratio gives: its maximum height. As a
    // flex column's item, its content's height is its automatic minimum, which its maximum width
    // caps too, carried through the ratio (CSS Flexbox §4.5, the content size suggestion).
    auto content_height_cap = [&] {
        float cap = resolve_size(s.max_height, in.parent_h, box.vertical(), s.box_sizing)
                        .value_or(kInfinity);
        if (in.in_flex_column)
            if (auto mw = resolve_size(s.max_width, in.parent_w, box.horizontal(), s.box_sizing))
                cap = std::min(cap, height_for(*mw));
        return cap;
    };
    Size content;
    if (h_from_ratio && ratio_keeps_content) {
        auto within = content_within_ratio(w, h);
        Size natural = within ? *within : lay_out_content(kNone, false);
        const float cap = content_height_cap();
        const float ratio_inner_h = inner_h;
        h = std::max(h, std::min(natural.height + box.vertical(), cap));
        inner_h = std::max(0.f, h - box.vertical());
        content = in.perform ? lay_out_content(inner_h, true, ratio_inner_h) : natural;
    } else if (el.has_text() && definite(w) && definite(h)) {
        // A text leaf's measured size only feeds an undecided width or height: placing one whose
        // box is decided measures nothing.
    } else if (el.has_text()) {
        content = measure_text_leaf(e, el, *ts, inner_w, avail_inner_w);
    } else {
        content =
            lay_out_content(inner_h, in.perform, placed_ratio_height(e, el, inherited, in, w, h));
    }

    static const Length kNoLimit = Length::automatic();
    // An empty box with a ratio whose width and height both come from its content holds the
    // ratio between its border box's sides, padding and border its only content.
    // AD-HOC: as browsers size it, whatever its box-sizing; the text holds it on the content box.
    const bool empty_ratio_box = s.aspect_ratio && *s.aspect_ratio > 0 && !definite(w) &&
                                 !definite(h) && el.children.empty() && !el.has_text();
    if (!definite(w)) {
        float natural = content.width + box.horizontal();
        if (empty_ratio_box) natural = std::max(natural, box.vertical() * *s.aspect_ratio);
        const float transferred =
            s.aspect_ratio ? within_transferred_limits(s, natural, in.parent_h, box) : natural;
        w = in.unclamped_w ? std::max(natural, box.horizontal())
                           : clamp_size(transferred, s.min_width, s.max_width, in.parent_w,
                                        box.horizontal(), s.box_sizing);
        // The width is decided before the content is laid out in it: a min or max width that
        // moved it lays the content out again at the width the box has, and so do children
        // whose percentages counted as zero or auto while it was unknown (a 100% wide child
        // then wraps its siblings onto other lines).
        if (!in.content_width && (el.has_text() || !el.children.empty()) &&
            (std::abs(w - natural) > 0.01f || content_resolves_against_width(el))) {
            SizingInput again = in;
            again.known_w = w;
            Size r = compute_node(e, el, inherited, again);
            if (cacheable) cache_store(e, el, in, r);
            return r;
        }
    }
    if (!definite(h)) {
        if (empty_ratio_box) {
            h = clamp_size(w / *s.aspect_ratio, s.min_height, s.max_height, in.parent_h,
                           box.vertical(), s.box_sizing);
            // An empty grid still holds its explicit tracks and gaps.
            if (ratio_keeps_content)
                h = std::max(h, clamp_size(content.height + box.vertical(), kNoLimit, s.max_height,
                                           in.parent_h, box.vertical(), s.box_sizing));
        } else if (s.aspect_ratio && *s.aspect_ratio > 0) {
            h = height_for(w);
            if (ratio_keeps_content) {
                auto within = content_within_ratio(w, h);
                float content_h = within ? within->height : content.height;
                h = std::max(h, std::min(content_h + box.vertical(), content_height_cap()));
            }
        } else if (in.unclamped_h)
            h = clamp_size(content.height + box.vertical(), kNoLimit, kNoLimit, in.parent_h,
                           box.vertical());
        else
            h = clamp_size(content.height + box.vertical(), s.min_height, s.max_height, in.parent_h,
                           box.vertical(), s.box_sizing);
    }
    Size result{w, h};

    if (in.perform) {
        finish_box(e, el, *ts, result, box, inner_w);
    } else if (cacheable) {
        cache_store(e, el, in, result);
    }
    return result;
}

}  // namespace

void place_empty_box(Engine& e, Element& el, const TextStyle& inherited, Size size,
                     float parent_w) {
    finish_empty_box(e, el, inherited, size, resolve_box_edges(el.style, parent_w));
}

Size compute_node(Engine& e, Element& el, const TextStyle& inherited, const SizingInput& asked) {
    const Style& s = el.style;
    if (s.display == Display::None) {
        el.layout.size = {};
        return {};
    }
    if (is_empty_box(el)) {
        const BoxEdges box = resolve_box_edges(s, asked.parent_w);
        const Size r = size_empty_box(s, asked, box);
        if (asked.perform) finish_empty_box(e, el, inherited, r, box);
        return r;
    }
    // Its own height auto, it is measured as if it were anyway: the plain measurement's cache
    // entry serves both.
    if (asked.height_as_auto && s.height.is_auto()) {
        SizingInput plain = asked;
        plain.height_as_auto = false;
        return compute_node(e, el, inherited, plain);
    }
    const SizingInput& in = asked;
    // A text leaf placed in a box its parent decided (most of them, once measured) is that box:
    // it measures nothing, and has no children or text style to hand on.
    if (in.perform && definite(in.known_w) && definite(in.known_h) && el.has_text() &&
        el.children.empty()) {
        const BoxEdges box = resolve_box_edges(s, in.parent_w);
        const Size result{in.known_w, in.known_h};
        finish_box(e, el, inherited, result, box, std::max(0.f, result.width - box.horizontal()));
        return result;
    }
    // The cache does not know the percentage basis: a box whose margins or padding are a share
    // of it is sized afresh (its parent measures it at more than one width), and so is one whose
    // width is a share of a width not known yet (a size that holds only until it is known).
    // Placing reads and writes no entry.
    const bool cacheable = !in.perform && !has_percent_edges(s) &&
                           (definite(in.parent_w) || !percent_width(s));
    if (cacheable) {
        Size cached;
        if (cache_lookup(e, el, in, cached)) return cached;
    }

    return size_box(e, el, inherited, in, cacheable);
}

namespace {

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
    el.layout.reach = paint_reach(el);
    index_children(el);
}

// Numbered from 1, so that no element's entries (0 until it is first measured) belong to it.
std::uint64_t next_run() {
    static std::atomic<std::uint64_t> runs{0};
    return runs.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Whether more rows of a column its last layout left in part can be laid out on their own: what
// that layout kept is for these rows, no item waits to be brought into view, and the view stands
// among the rows laid out (else the rows there are laid out first, as a whole layout finds them).
bool continues(const Element& el) {
    if (!partly_laid_out(el) || !el.rare || !el.rare->rows_continuation) return false;
    const RowsContinuation& kept = *el.rare->rows_continuation;
    if (kept.children != el.children.data() || kept.count != el.children.size() ||
        kept.run != el.rare->rows_run)
        return false;
    const ScrollHandle* handle = el.scroll_handle.get();
    if (handle && handle->pending_item()) return false;
    // Its children indexed by where they reach, in tree order (see index_rows).
    const ChildIndex* index = el.children_index();
    if (!index || index->bottoms.size() != el.children.size() || !index->order.empty())
        return false;
    const float offset = handle ? handle->offset().y : 0;
    const LayoutBox& box = el.layout;
    const Element& last = el.children[box.rows_laid_out - 1];
    if (box.rows_laid_out < el.children.size() &&
        last.layout.y + last.layout.size.height - offset < box.size.height)
        return false;
    return box.rows_from == 0 || el.children[box.rows_from].layout.y - offset <= 0;
}

// Notes where rows [begin, end), laid out and placed, reach, relative to the origin each was
// placed at (see RowsContinuation); false where one reaches anywhere.
bool note_reach(const Element& el, RowsContinuation& kept, std::size_t begin, std::size_t end) {
    bool known = true;
    for (std::size_t i = begin; i < end; ++i) {
        const Element& c = el.children[i];
        if (c.style.display == Display::None) {
            kept.reach_top[i] = kInfinity;
            kept.reach_bottom[i] = -kInfinity;
            continue;
        }
        const LayoutBox& b = c.layout;
        known = known && b.reach.width >= 0;
        const float y = b.reach.y - (b.bounds.y - b.y), x = b.reach.x - (b.bounds.x - b.x);
        kept.reach_top[i] = y;
        kept.reach_bottom[i] = y + b.reach.height;
        kept.reach_left = std::min(kept.reach_left, x);
        kept.reach_right = std::max(kept.reach_right, x + b.reach.width);
    }
    return known;
}

// The rows of a long column after a slice, in one walk: the rows left stand at places estimated
// again (as place_estimated_rows stands them, moved into the content box), not placed, and every
// row is indexed (see ui::ChildIndex). A row laid out by where it reaches, relative to the origin
// it was placed at (a row placed before a scroll is placed again only as it is read), an
// estimated row by its box, which is its reach once placed save for shadows (such rows are laid
// out before they show). The index replaced gives its storage where no one else holds it.
// `known`: whether every row laid out reaches somewhere (note_reach). `marks`, where given, one
// for each row, get the estimated rows' places (see item_marks).
void index_rows(Element& el, RowsContinuation& kept, std::size_t laid_from, std::size_t laid_to,
                bool known, std::vector<ScrollHandle::ItemMark>* marks) {
    const float marks_y = -el.layout.content_inset.top;
    const std::size_t n = el.children.size();
    const float dx = kept.box.border.left + kept.box.padding.left,
                dy = kept.box.border.top + kept.box.padding.top;
    const bool partly = laid_from != 0 || laid_to != n;
    const float above_step = laid_from == 0 ? 0 : kept.start / float(laid_from),
                below_step = partly ? (kept.end - kept.start) / float(laid_to - laid_from) : 0;
    float above_y = 0, below_y = kept.end;
    auto index = std::make_shared<ChildIndex>();
    std::shared_ptr<const ChildIndex>& held = el.rare_mut().children_index;
    if (held && held.use_count() == 1) {
        // Made by the layout and read by no one now: its vectors are taken, not copied.
        auto& old = const_cast<ChildIndex&>(*held);
        index->bottoms = std::move(old.bottoms);
        index->tops = std::move(old.tops);
    }
    index->count = n;
    index->origin = {el.layout.bounds.x - el.layout.scroll.x,
                     el.layout.bounds.y - el.layout.scroll.y};
    index->bottoms.resize(n);
    index->tops.resize(n);
    float bottom = -kInfinity, left = kept.reach_left, right = kept.reach_right;
    // The tops go first into `tops`, then become the highest from each row to the last.
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= laid_from && i < laid_to) {
            bottom = std::max(bottom, kept.reach_bottom[i]);
            index->bottoms[i] = bottom;
            index->tops[i] = kept.reach_top[i];
            continue;
        }
        Element& c = el.children[i];
        LayoutBox& b = c.layout;
        const bool above = i < laid_from;
        float& y = above ? above_y : below_y;
        const float step = above ? above_step : below_step;
        if (kept.plain_rows)
            estimate_plain_row(c, y, step, kept.inner_w, kept.gap);
        else
            estimate_row(c, y, step, kept.inner_w, kept.gap);
        y += step;
        b.x += dx;
        b.y += dy;
        b.bounds.x = kNone;  // not where it stands: placed as it is read
        if (marks) {
            (*marks)[i].top = marks_y + b.y;
            (*marks)[i].bottom = marks_y + b.y + b.size.height;
        }
        if (!kept.plain_rows && c.style.display == Display::None) {
            index->bottoms[i] = bottom;
            index->tops[i] = kInfinity;
            continue;
        }
        const Rect r{b.x, b.y, b.size.width, b.size.height};
        bottom = std::max(bottom, r.bottom());
        index->bottoms[i] = bottom;
        index->tops[i] = r.y;
        left = std::min(left, r.x);
        right = std::max(right, r.right());
    }
    if (!known) {
        // A row reaching anywhere: every row is entered, and so placed where it stands now (the
        // index still held places them), the next slice a layout of the tree.
        kept.laid_reach_known = false;
        settle_children(el, 0, n);
        index_children(el);
        return;
    }
    float top = kInfinity;
    for (std::size_t i = n; i-- > 0;) {
        top = std::min(top, index->tops[i]);
        index->tops[i] = top;
    }
    if (left <= right && top <= bottom) index->reach = {left, top, right - left, bottom - top};
    held = std::move(index);
}

// Lays out `more_rows` more rows of a column that continues (above), half above and half below
// those laid out while there are rows both ways, as a layout of the whole tree lays them out in
// the next run: the rows laid out before stay where they are (the first row in view with them),
// the new ones are measured and placed beside them, and the rows left stand at places estimated
// again. Only the column's rows and extent change: its own box and everything outside it stay.
void continue_rows(Engine& e, Element& el, std::uint32_t more_rows) {
    RowsContinuation& kept = *el.rare->rows_continuation;
    LayoutBox& box = el.layout;
    const std::size_t n = el.children.size(), from = box.rows_from, to = box.rows_laid_out;
    std::size_t up = std::min<std::size_t>(from, more_rows / 2);
    const std::size_t down = std::min<std::size_t>(n - to, more_rows - up);
    up = std::min<std::size_t>(from, more_rows - down);
    const std::size_t new_from = from - up, new_to = to + down;
    const float dx = kept.box.border.left + kept.box.padding.left,
                dy = kept.box.border.top + kept.box.padding.top;
    const float inner_w = kept.inner_w;
    el.rare->rows_run = kept.run = e.run;
    ScrollHandle* handle = el.scroll_handle.get();
    const bool at_end = handle && handle->at_end();
    auto extend = [&](Size& extent, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (el.children[i].style.display != Display::None)
                extend_by_child(extent, el.children[i], kept.box, inner_w);
    };
    if (!kept.laid_extent_known) {
        kept.laid_extent = {0, 0};
        extend(kept.laid_extent, from, to);
        kept.laid_extent_known = true;
    }

    // The rows below follow the last laid out, as one run of them all places them.
    if (down != 0) {
        kept.end = lay_out_rows(e, el, kept, to, new_to, kept.end);
        for (std::size_t i = to; i < new_to; ++i) {
            el.children[i].layout.x += dx;
            el.children[i].layout.y += dy;
        }
        extend(kept.laid_extent, to, new_to);
    }
    // Those above end where the first laid out starts, which keeps its place, unless they need
    // more room than the rows estimated there had or reach the top: the rows then stand from
    // the top as they follow one another.
    std::size_t moved_from = n, moved_to = n;  // rows laid out before that moved
    if (up != 0) {
        const float block = lay_out_rows(e, el, kept, new_from, from, 0);
        const float shift = kept.start - block;
        const bool from_top = new_from == 0 || shift < 0;
        for (std::size_t i = new_from; i < from; ++i) {
            LayoutBox& c = el.children[i].layout;
            c.x += dx;
            c.y = (from_top ? c.y : c.y + shift) + dy;
        }
        if (from_top) {
            float pos = block;
            for (std::size_t i = from; i < new_to; ++i) {
                Element& c = el.children[i];
                const float main_pos = pos + resolve_or(c.style.margin.top, inner_w, 0);
                pos = main_pos + c.layout.size.height +
                      resolve_or(c.style.margin.bottom, inner_w, 0) + kept.gap;
                c.layout.y = main_pos + dy;
            }
            kept.start = 0;
            kept.end = pos;
            moved_from = from;
            moved_to = to;
            kept.laid_extent = {0, 0};
            extend(kept.laid_extent, new_from, new_to);
        } else {
            kept.start = shift;
            extend(kept.laid_extent, new_from, from);
        }
    }
    box.rows_from = std::uint32_t(new_from);
    box.rows_laid_out = std::uint32_t(new_to);
    box.first_line_begin = std::uint32_t(new_from);
    box.first_line_end = std::uint32_t(n);
    if (partly_laid_out(el)) e.rows_left = true;

    // The rows measured now are placed where the column stands. Those laid out before stay where
    // they were placed, and the rows left, standing at places estimated again, are placed as they
    // are read (their children too, as after a scroll), as are all where the scroll moves next.
    const float cx = box.bounds.x - box.scroll.x, cy = box.bounds.y - box.scroll.y;
    auto place_rows = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (el.children[i].style.display != Display::None) place(el.children[i], cx, cy);
    };
    place_rows(new_from, from);
    place_rows(to, new_to);
    if (moved_from < moved_to) place_rows(moved_from, moved_to);
    // Where the rows reach: those laid out before as noted (read once), those placed now anew.
    bool known = true;
    if (!kept.laid_reach_known) {
        kept.reach_top.assign(n, kInfinity);
        kept.reach_bottom.assign(n, -kInfinity);
        kept.reach_left = kInfinity;
        kept.reach_right = -kInfinity;
        known = note_reach(el, kept, from, to);
        kept.laid_reach_known = true;
        kept.plain_rows = std::ranges::all_of(el.children, [](const Element& c) {
            const Edges<Length>& m = c.style.margin;
            auto none = [](const Length& l) {
                return l.unit == Length::Unit::Px ? l.value == 0 : l.unit != Length::Unit::Percent;
            };
            return in_flow(c) && none(m.top) && none(m.right) && none(m.bottom) && none(m.left);
        });
    } else if (moved_from < moved_to) {
        known = note_reach(el, kept, moved_from, moved_to);
    }
    known = note_reach(el, kept, new_from, from) && known;
    known = note_reach(el, kept, to, new_to) && known;
    // The items' places for the scroll handle, as item_marks finds them: where it holds one for
    // each row (none hidden), those of the rows laid out before stand, the others change.
    std::vector<ScrollHandle::ItemMark> marks;
    const bool one_mark_a_row = handle && handle->item_marks().size() == n;
    if (one_mark_a_row) {
        marks = handle->take_spare_marks();
        marks.assign(handle->item_marks().begin(), handle->item_marks().end());
        const float y = -box.content_inset.top;
        auto mark = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const LayoutBox& c = el.children[i].layout;
                marks[i].top = y + c.y;
                marks[i].bottom = y + c.y + c.size.height;
            }
        };
        mark(new_from, from);
        mark(to, new_to);
        if (moved_from < moved_to) mark(moved_from, moved_to);
    }
    index_rows(el, kept, new_from, new_to, known, one_mark_a_row ? &marks : nullptr);

    // The extent and scroll range, as finish_box finds them: the rows laid out reach as far as
    // they did with those added, and the estimated rows, of one height each way and as wide as
    // the column, as far as the first and last of them.
    Size extent = kept.laid_extent;
    for (std::size_t i : {std::size_t(0), new_from - 1, new_to, n - 1})
        if (i < new_from || (i >= new_to && i < n)) extend(extent, i, i + 1);
    box.content = extent;
    if (handle) {
        // Rows measured above the view at the end move it: it stays at the end.
        if (at_end && up != 0 && new_to == n) handle->keep_end_next_layout();
        const Size viewport{
            std::max(0.f, box.size.width - kept.box.border.left - kept.box.border.right),
            std::max(0.f, box.size.height - kept.box.border.top - kept.box.border.bottom)};
        handle->update_extent(viewport, extent, one_mark_a_row ? std::move(marks) : item_marks(el));
        box.scroll = handle->offset();
    }
    box.reach = paint_reach(el);
}

}  // namespace
}  // namespace layout_detail

namespace {
bool run_layout(Element& root, Size viewport, TextMeasurer& text, const TextStyle& base,
                bool in_part, std::uint32_t more_rows,
                std::vector<const Element*>* partly = nullptr) {
    using namespace layout_detail;
    Engine e{text, next_run(), {}, in_part, more_rows};
    e.partly = partly;
    e.percents = relative_lengths_alive();
    SizingInput in;
    in.parent_w = std::isfinite(viewport.width) ? viewport.width : kNone;
    in.parent_h = std::isfinite(viewport.height) ? viewport.height : kNone;
    in.avail_w = viewport.width;
    in.avail_h = viewport.height;
    // An unbounded viewport (a drag ghost, a measurement) lets the root take its natural size.
    in.known_w =
        root.style.width.is_auto() && std::isfinite(viewport.width) ? viewport.width : kNone;
    in.known_h =
        root.style.height.is_auto() && std::isfinite(viewport.height) ? viewport.height : kNone;
    in.perform = true;
    compute_node(e, root, base, in);
    root.layout.x = resolve_or(root.style.margin.left, viewport.width, 0);
    root.layout.y = resolve_or(root.style.margin.top, viewport.width, 0);
    place(root, 0, 0);
    return e.rows_left;
}
}  // namespace

void layout(Element& root, Size viewport, TextMeasurer& text, const TextStyle& base) {
    if (relative_lengths_alive()) [[unlikely]] resolve_relative_lengths(root, viewport, text, base);
    run_layout(root, viewport, text, base, false, 0);
}

bool layout_in_part(Element& root, Size viewport, TextMeasurer& text, std::uint32_t more_rows,
                    const TextStyle& base, std::vector<const Element*>* partly) {
    if (partly) partly->clear();
    if (relative_lengths_alive()) [[unlikely]] resolve_relative_lengths(root, viewport, text, base);
    return run_layout(root, viewport, text, base, true, more_rows, partly);
}

std::optional<bool> layout_more_rows(TextMeasurer& text, std::uint32_t more_rows,
                                     std::vector<const Element*>& partly) {
    using namespace layout_detail;
    if (partly.empty() ||
        !std::ranges::all_of(partly, [](const Element* el) { return continues(*el); }))
        return std::nullopt;
    Engine e{text, next_run(), {}, true, more_rows};
    e.percents = relative_lengths_alive();
    // Columns inside the rows laid out now join the list.
    std::vector<const Element*> columns = partly;
    e.partly = &partly;
    // The tree is the caller's: the list names its columns, read only to find them again.
    for (const Element* column : columns) continue_rows(e, const_cast<Element&>(*column), more_rows);
    std::erase_if(partly, [](const Element* el) { return !partly_laid_out(*el); });
    return e.rows_left || !partly.empty();
}

bool partly_laid_out(const Element& el) {
    return el.layout.rows_laid_out != 0 &&
           (el.layout.rows_from != 0 || el.layout.rows_laid_out < el.children.size());
}

// A scroll moves boxes and leaves their sizes: they are placed again without measuring, the
// children of long lists as they are read (see ui/paint/paint.hpp).
void update_bounds(Element& root) {
    place_moved(root, root.layout.bounds.x - root.layout.x, root.layout.bounds.y - root.layout.y);
    // Whoever moves a whole tree reads it whole; the frames of a scroll move one area's below.
    settle_tree(root);
}

void update_bounds_below(Element& area) {
    area.layout.scroll = area.scroll_handle ? area.scroll_handle->offset() : Point{};
    if (moves_children_lazily(area)) return;
    const float x = area.layout.bounds.x - area.layout.scroll.x,
                y = area.layout.bounds.y - area.layout.scroll.y;
    for (auto& c : area.children)
        if (c.style.display != Display::None) place_moved(c, x, y);
}

}  // namespace ui
