/*
 * Turns wheel, key and pointer input into offsets of the scroll areas in an element tree, and
 * draws their fading bars. Input ends in move_to, which sets the offset at once or records a glide
 * that advance carries on frame by frame. The areas are cached for one root, so a replaced tree
 * has to be told through tree_replaced; glides and a bar drag hold on to scroll handles instead of
 * elements and so carry over to the new tree. The window is expected to call advance, which
 * returns how long it may wait for the next frame, and take_settled reports once that scrolling
 * has ended.
 */
#include "ui/surface/scrolling.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/layout/layout.hpp"
#include "ui/paint/paint.hpp"
#include "ui/scroll.hpp"

namespace ui {

namespace {

using namespace std::chrono_literals;

constexpr auto kGlide = 120ms;        // a wheel notch or a key glides this long
// A glide from rest counts as begun one frame before its input, so the frame answering the input
// already shows the step the window's next frame would have (windows draw at most every 16 ms),
// not the place the area stood; it still ends a glide's length after the input.
constexpr auto kFirstStep = 16ms;
constexpr auto kBarsShown = 800ms;    // bars stay after the last scroll or entry, then fade
constexpr auto kBarsFade = 300ms;
constexpr auto kSettle = 100ms;       // a scroll this still has ended: hover is found again
constexpr float kArrowStep = 40;
constexpr float kPageShare = 0.875f;  // a page keeps an eighth of the last one in view
constexpr float kTrack = 12;          // the strip along the edge a bar answers the pointer in
constexpr float kMinThumb = 24;

bool scrolls_x(const Element& el) { return el.style.overflow_x == Overflow::Scroll; }
bool scrolls_y(const Element& el) { return el.style.overflow_y == Overflow::Scroll; }

// The bounds without the borders. Sizes stop at zero: a box 10 wide with borders of 6 on both
// sides gives 0, not -2.
Rect padding_box(const Element& el) {
    const Rect& b = el.layout.bounds;
    const auto& w = el.style.border_width;
    return {b.x + w.left, b.y + w.top, std::max(0.f, b.width - w.left - w.right),
            std::max(0.f, b.height - w.top - w.bottom)};
}

bool clips_content(const Element& el) {
    return el.style.overflow_x != Overflow::Visible || el.style.overflow_y != Overflow::Visible;
}

// Both ends must be finite before an offset can be clamped to them; wheel and key pass over areas
// where they are not.
bool has_extent(const ScrollHandle& h) {
    return std::isfinite(h.max_offset().width) && std::isfinite(h.max_offset().height);
}

float on_axis(Point p, bool vertical) { return vertical ? p.y : p.x; }
float on_axis(Size s, bool vertical) { return vertical ? s.height : s.width; }

// An area's bar on one axis: the track it answers the pointer in and the thumb in it. None when
// the area does not scroll that way or its content fits.
struct Bar {
    Rect track, thumb;
    float travel;  // how far the thumb moves along the track
};

std::optional<Bar> bar_of(const Element& el, bool vertical) {
    if (!el.scroll_handle || !(vertical ? scrolls_y(el) : scrolls_x(el))) return std::nullopt;
    const ScrollHandle& h = *el.scroll_handle;
    const float max = on_axis(h.max_offset(), vertical);
    // Less than half a pixel to scroll counts as content that fits.
    if (!std::isfinite(max) || max < 0.5f) return std::nullopt;
    const Rect pad = padding_box(el);
    const float other_max = on_axis(h.max_offset(), !vertical);
    // True when the other axis has a bar too. Each track then stops 12 short of the corner, so the
    // two do not overlap there.
    const bool corner = (vertical ? scrolls_x(el) : scrolls_y(el)) && std::isfinite(other_max) &&
                        other_max >= 0.5f;
    Bar bar;
    bar.track = vertical ? Rect{pad.right() - kTrack, pad.y, kTrack,
                                std::max(0.f, pad.height - (corner ? kTrack : 0))}
                         : Rect{pad.x, pad.bottom() - kTrack,
                                std::max(0.f, pad.width - (corner ? kTrack : 0)), kTrack};
    const float length = vertical ? bar.track.height : bar.track.width;
    const float view = on_axis(h.viewport(), vertical), content = on_axis(h.content(), vertical);
    // The thumb takes the same share of the track as the view takes of the content: with a track
    // and view of 200 and content of 1000 it is 40 long, leaving a travel of 160. The lower limit
    // is min(kMinThumb, length) because std::clamp needs its low end not above its high end, which
    // a track shorter than 24 would break.
    const float thumb = content > 0 ? std::clamp(length * view / content,
                                                 std::min(kMinThumb, length), length)
                                    : length;
    bar.travel = length - thumb;
    // With a maximum offset of 800 and a travel of 160, an offset of 400 puts the thumb 80 along
    // the track. The clamp keeps it inside when the offset is out of range.
    const float at = bar.travel * std::clamp(on_axis(h.offset(), vertical) / max, 0.f, 1.f);
    bar.thumb = vertical ? Rect{bar.track.x, bar.track.y + at, kTrack, thumb}
                         : Rect{bar.track.x + at, bar.track.y, thumb, kTrack};
    return bar;
}

// Adds an area before the areas inside it, so walking the list backwards meets inner and later
// ones first, which press and pointer_at rely on. The path holds the ancestors alone when add is
// called, since add appends the area itself. A subtree with display None is left out whole.
void collect_areas(Element& el, std::vector<const Element*>& path, Scrolling::AreaFinder& finder) {
    if (el.style.display == Display::None) return;
    if (Scrolling::AreaFinder::is_area(el)) finder.add(el, path);
    path.push_back(&el);
    for (auto& c : el.children) collect_areas(c, path, finder);
    path.pop_back();
}

}  // namespace

void Scrolling::AreaFinder::add(Element& area, const std::vector<const Element*>& ancestors) {
    // A deferred layer paints outside every clip around it.
    std::vector<const Element*> clippers;
    if (!area.style.deferred_priority) {
        // Searches back for the nearest deferred ancestor and starts from it, itself included.
        // With the ancestors root, list, popup and panel, where popup is deferred, popup and panel
        // may clip the area but list may not. Without a deferred ancestor, all of them are looked
        // at.
        auto from = ancestors.end();
        while (from != ancestors.begin() && !(*(from - 1))->style.deferred_priority) --from;
        if (from != ancestors.begin()) --from;
        for (auto it = from; it != ancestors.end(); ++it)
            if (clips_content(**it)) clippers.push_back(*it);
    }
    std::vector<const Element*> path(ancestors);
    path.push_back(&area);
    areas_.push_back({&area, std::move(clippers), std::move(path)});
}

void Scrolling::tree_replaced(const Element& root) {
    // Forces a new collection, because refresh compares addresses and the new tree may stand at
    // the address of the old one.
    tree_ = nullptr;
    refresh(root);
    // A dragged bar whose area left the tree lets go.
    if (drag_ && !area_of(drag_->handle.get())) drag_.reset();
}

// Takes areas gathered in a walk made elsewhere and so saves the one in refresh. They must come
// from this same root, since the cache is then taken to be valid for it.
void Scrolling::tree_replaced(const Element& root, AreaFinder&& found) {
    tree_ = &root;
    areas_ = std::move(found.areas_);
    if (drag_ && !area_of(drag_->handle.get())) drag_.reset();
}

void Scrolling::refresh(const Element& root) const {
    if (tree_ == &root) return;
    tree_ = &root;
    AreaFinder finder;
    std::vector<const Element*> path;
    // The areas hold mutable elements because move_to and advance pass them to
    // update_bounds_below.
    collect_areas(const_cast<Element&>(root), path, finder);
    areas_ = std::move(finder.areas_);
}

// Callers run this after refresh and before they read bounds, in which the tracks and clips are
// measured.
void Scrolling::settle_areas() const {
    for (const Area& a : areas_) settle_path(a.path);
}

// Matches by handle, since a rebuild brings new elements while glides and drags keep the handle.
// The pointer leads into areas_ and goes stale when that list is replaced.
Scrolling::Area* Scrolling::area_of(const ScrollHandle* h) const {
    for (auto& a : areas_)
        if (a.el->scroll_handle.get() == h) return &a;
    return nullptr;
}

// Intersects whole boxes, so an ancestor that clips on one axis limits both here.
Rect Scrolling::visible(const Area& a) const {
    Rect r = padding_box(*a.el);
    for (const Element* c : a.clippers) r = r.intersected(padding_box(*c));
    return r;
}

// The end of a running glide, or the current offset at rest. Counting from here makes quick inputs
// add up: two arrow presses from 0 aim at 40 and then 80, however far the first glide has come.
Point Scrolling::target(const ScrollHandle& h) const {
    for (const auto& g : glides_)
        if (g.handle.get() == &h) return g.to;
    return h.offset();
}

// The callers clamp the target before they pass it in. A smooth move changes no offset here; that
// happens in advance.
void Scrolling::move_to(Element& area, Point to, bool smooth) {
    ScrollHandle& h = *area.scroll_handle;
    shown(h);
    moved_ = true;
    last_move_ = clock();
    auto glide = std::find_if(glides_.begin(), glides_.end(),
                              [&](const Glide& g) { return g.handle.get() == &h; });
    if (smooth) {
        // A notch while gliding goes on from where the area stands now, to the sum of both.
        const bool to_end = to.y > 0 && to.y >= h.max_offset().height;
        // From rest the start is set back by 16 ms and the length grows to 136 ms. A glide that is
        // replaced is already moving and needs no such head start.
        if (glide == glides_.end())
            glides_.push_back({area.scroll_handle, h.offset(), to, clock() - kFirstStep,
                               kGlide + kFirstStep, to_end});
        else
            *glide = {area.scroll_handle, h.offset(), to, clock(), kGlide, to_end};
        return;
    }
    // A glide left running would pull the area off the new offset at the next advance.
    if (glide != glides_.end()) glides_.erase(glide);
    h.set_offset(to);
    ++placements_;
    update_bounds_below(area);
}

// Goes from the innermost element outwards and lets each area use up what it can, so one turn may
// move several areas. Returns whether at least one moved.
bool Scrolling::wheel(const std::vector<const Element*>& path, float dx, float dy, bool smooth) {
    bool moved = false;
    // Takes from delta what this area can use and leaves the rest for the next one out. With dy of
    // 100 at offset 750 of 800, the area moves by 50 and 50 remain. A rest below 0.01 is dropped
    // as rounding, so it does not nudge the outer area.
    auto spend = [](float& delta, float from, float max, float& to) {
        to = std::clamp(from + delta, 0.f, max);
        delta -= to - from;
        if (std::abs(delta) < 0.01f) delta = 0;
    };
    for (auto it = path.rbegin(); it != path.rend() && (dx != 0 || dy != 0); ++it) {
        // The tree is the surface's own; the path only reads it as const.
        Element& el = const_cast<Element&>(**it);
        if (!el.scroll_handle || !has_extent(*el.scroll_handle)) continue;
        const bool sx = scrolls_x(el), sy = scrolls_y(el);
        if (!sx && !sy) continue;
        const ScrollHandle& h = *el.scroll_handle;
        const Point from = target(h);
        Point to = from;
        // A vertical wheel moves a strip that scrolls only sideways.
        if (sx) spend(sx && !sy && dx == 0 ? dy : dx, from.x, h.max_offset().width, to.x);
        if (sy) spend(dy, from.y, h.max_offset().height, to.y);
        if (to.x != from.x || to.y != from.y) {
            move_to(el, to, smooth);
            moved = true;
        }
    }
    return moved;
}

// Unlike with the wheel, the first area that can move takes the whole step and nothing is passed
// on. False means that the key does not scroll or that no area on the path could move.
bool Scrolling::key(const std::vector<const Element*>& path, std::string_view key,
                    const Modifiers& mods) {
    // Shift is let through, because with space it turns paging down into paging up.
    if (mods.control || mods.alt || mods.meta) return false;
    const bool vertical = key == "up" || key == "down" || key == "pageup" || key == "pagedown" ||
                          key == "home" || key == "end" || key == "space";
    if (!vertical && key != "left" && key != "right") return false;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Element& el = const_cast<Element&>(**it);
        if (!el.scroll_handle || !has_extent(*el.scroll_handle)) continue;
        if (vertical ? !scrolls_y(el) : !scrolls_x(el)) continue;
        const ScrollHandle& h = *el.scroll_handle;
        const Point from = target(h);
        // A view 400 high pages by 350.
        const float page = h.viewport().height * kPageShare;
        Point to = from;
        if (key == "down") to.y += kArrowStep;
        else if (key == "up") to.y -= kArrowStep;
        else if (key == "right") to.x += kArrowStep;
        else if (key == "left") to.x -= kArrowStep;
        else if (key == "pagedown" || (key == "space" && !mods.shift)) to.y += page;
        else if (key == "pageup" || key == "space") to.y -= page;
        else if (key == "home") to.y = 0;
        else if (key == "end") to.y = h.max_offset().height;
        to = {std::clamp(to.x, 0.f, h.max_offset().width),
              std::clamp(to.y, 0.f, h.max_offset().height)};
        if (to.x == from.x && to.y == from.y) continue;  // at its end: the area around it moves
        move_to(el, to, true);
        return true;
    }
    return false;
}

// Returns true when the press hit a bar and was used up by it. The areas are tried last to first,
// so a nested area comes before the one around it.
bool Scrolling::press(const Element& root, Point p) {
    refresh(root);
    settle_areas();
    for (auto it = areas_.rbegin(); it != areas_.rend(); ++it) {
        // A part of an area that is clipped away cannot catch the press with its bar.
        if (!visible(*it).contains(p)) continue;
        for (bool vertical : {true, false}) {
            auto bar = bar_of(*it->el, vertical);
            if (!bar || !bar->track.contains(p)) continue;
            const ScrollHandle& h = *it->el->scroll_handle;
            // Set for a click in the track too, which starts no drag, so that release can tell the
            // press belonged to a bar.
            pressed_ = true;
            if (bar->thumb.contains(p)) {
                // Remembers how far into the thumb it was gripped; without this the thumb's start
                // would jump to the pointer at the first move.
                drag_ = Drag{it->el->scroll_handle, vertical,
                             on_axis(p, vertical) - (vertical ? bar->thumb.y : bar->thumb.x)};
                shown(h);
                return true;
            }
            // A click in the track pages towards it.
            const bool before = on_axis(p, vertical) < (vertical ? bar->thumb.y : bar->thumb.x);
            const float page = on_axis(h.viewport(), vertical) * kPageShare;
            Point to = target(h);
            (vertical ? to.y : to.x) += before ? -page : page;
            to = {std::clamp(to.x, 0.f, h.max_offset().width),
                  std::clamp(to.y, 0.f, h.max_offset().height)};
            move_to(*it->el, to, true);
            return true;
        }
    }
    return false;
}

void Scrolling::drag_to(const Element& root, Point p) {
    if (!drag_) return;
    refresh(root);
    settle_areas();
    Area* area = area_of(drag_->handle.get());
    if (!area) return;
    auto bar = bar_of(*area->el, drag_->vertical);
    // A thumb as long as its track has no travel, and the share below would divide by zero.
    if (!bar || bar->travel <= 0) return;
    const ScrollHandle& h = *drag_->handle;
    const float start = drag_->vertical ? bar->track.y : bar->track.x;
    // Turns the pointer's place into a share of the travel. Gripped 15 into the thumb and moved to
    // 115 on a track that starts at 0, the thumb's start belongs at 100; with a travel of 160 that
    // is 0.625, or offset 500 of 800.
    const float share = std::clamp((on_axis(p, drag_->vertical) - drag_->grab - start) / bar->travel,
                                   0.f, 1.f);
    Point to = h.offset();
    (drag_->vertical ? to.y : to.x) = share * on_axis(h.max_offset(), drag_->vertical);
    move_to(*area->el, to, false);
}

// Returns whether the press being released had been taken by a bar, and clears that mark.
bool Scrolling::release() {
    if (drag_) shown(*drag_->handle);  // the bar fades from the release on
    drag_.reset();
    return std::exchange(pressed_, false);
}

// An empty point clears both hover marks. Areas without bars are passed over, so an outer area
// that does scroll can count as hovered through them.
void Scrolling::pointer_at(const Element& root, std::optional<Point> p) {
    refresh(root);
    settle_areas();
    const ScrollHandle* area = nullptr;
    const ScrollHandle* track = nullptr;
    if (p)
        for (auto it = areas_.rbegin(); it != areas_.rend() && !area; ++it) {
            if (!visible(*it).contains(*p)) continue;
            auto v = bar_of(*it->el, true), h = bar_of(*it->el, false);
            if (!v && !h) continue;  // nothing to scroll: no bars to show
            area = it->el->scroll_handle.get();
            if ((v && v->track.contains(*p)) || (h && h->track.contains(*p))) track = area;
        }
    // Entering an area shows its bars for a while, so a person sees that it goes on.
    if (area && area != hovered_area_) shown(*area);
    // Both are bare addresses, used here for comparing and not for reaching the handle.
    hovered_area_ = area;
    hovered_track_ = track;
}

// A dragged bar or one with the pointer in its track stays fully shown. Otherwise time decides:
// 950 ms after the last showing, 150 of the 300 ms of fading are over and the opacity is 0.5.
float Scrolling::bar_opacity(const ScrollHandle& h) const {
    if ((drag_ && drag_->handle.get() == &h) || hovered_track_ == &h) return 1;
    auto it = active_.find(&h);
    if (it == active_.end()) return 0;
    const auto since = clock() - it->second;
    if (since <= kBarsShown) return 1;
    const float fading = std::chrono::duration<float>(since - kBarsShown) / kBarsFade;
    return std::clamp(1 - fading, 0.f, 1.f);
}

// Moves the glides on, drops bars that have faded out and returns the wait until the next frame:
// zero while something moves or fades, nothing when no further frame is needed.
std::optional<ScrollClock::duration> Scrolling::advance(const Element& root) {
    refresh(root);
    settle_areas();
    const auto now = clock();
    for (auto it = glides_.begin(); it != glides_.end();) {
        const float t = std::clamp(std::chrono::duration<float>(now - it->start) /
                                       std::chrono::duration<float>(it->length),
                                   0.f, 1.f);
        // Fast at first and slow towards the end: at half the time 0.875 of the way is done. In a
        // frame drawn right at the input, a glide from rest has t = 16/136, which gives about 0.31
        // of the way.
        const float eased = 1 - (1 - t) * (1 - t) * (1 - t);
        // The bottom is read again in each frame, so when it moves from 800 to 900 during the
        // glide, the area ends at 900.
        if (it->to_end) it->to.y = it->handle->max_offset().height;
        // At the end the target itself is set, free of rounding from the easing.
        it->handle->set_offset(t >= 1 ? it->to
                                      : Point{it->from.x + (it->to.x - it->from.x) * eased,
                                              it->from.y + (it->to.y - it->from.y) * eased});
        // A glide whose area is not in this tree still moves its handle, but has no bounds to
        // update.
        if (Area* a = area_of(it->handle.get())) {
            ++placements_;
            update_bounds_below(*a->el);
        }
        it = t >= 1 ? glides_.erase(it) : it + 1;
    }
    std::erase_if(active_, [&](const auto& entry) {
        return now - entry.second > kBarsShown + kBarsFade;
    });
    if (!glides_.empty()) return ScrollClock::duration::zero();
    // Shown bars change nothing until they start to fade; a scroll settles a while after it.
    std::optional<ScrollClock::duration> next;
    // Left out during a drag, since take_settled does not report an end while one lasts.
    if (moved_ && !drag_)
        next = std::max<ScrollClock::duration>(ScrollClock::duration::zero(),
                                               last_move_ + kSettle - now);
    for (const auto& [handle, since] : active_) {
        // A bar shown 300 ms ago asks for a frame in 500 ms; one already fading asks for it at
        // once. The shortest wait wins.
        const auto wait = std::max<ScrollClock::duration>(ScrollClock::duration::zero(),
                                                          since + kBarsShown - now);
        next = next ? std::min(*next, wait) : wait;
    }
    return next;
}

// True once for each scroll that ends: clearing moved_ keeps it false until the next move_to. A
// running glide or a held bar puts the end off.
bool Scrolling::take_settled() {
    if (!moved_ || !glides_.empty() || drag_ || clock() - last_move_ < kSettle) return false;
    moved_ = false;
    return true;
}

void Scrolling::paint_bars(const Element& root, QPainter& p) const {
    refresh(root);
    settle_areas();
    for (const auto& area : areas_) {
        const ScrollHandle& h = *area.el->scroll_handle;
        const float opacity = bar_opacity(h);
        if (opacity <= 0) continue;
        const Rect clip = visible(area);
        const bool wide = hovered_track_ == &h || (drag_ && drag_->handle.get() == &h);
        for (bool vertical : {true, false}) {
            auto bar = bar_of(*area.el, vertical);
            if (!bar) continue;
            // The drawn thumb is thinner than the strip of 12 that answers the pointer: 5 thick,
            // or 8 while hovered or dragged, and set in 2 from the edge.
            const float thick = wide ? 8 : 5, inset = 2;
            const Rect& t = bar->thumb;
            QRectF thumb = vertical ? QRectF(t.right() - inset - thick, t.y + 2, thick, t.height - 4)
                                    : QRectF(t.x + 2, t.bottom() - inset - thick, t.width - 4, thick);
            // Saved and restored around each thumb so that its clip and opacity do not carry over
            // to the next one. The clip is intersected, which keeps a clip the painter already
            // has.
            p.save();
            p.setClipRect(QRectF(clip.x, clip.y, clip.width, clip.height), Qt::IntersectClip);
            p.setOpacity(opacity);
            p.setRenderHint(QPainter::Antialiasing);
            // Dark with a light rim, so the thumb shows on light and dark pages alike.
            p.setPen(QPen(QColor(255, 255, 255, 140), 1));
            p.setBrush(QColor(60, 60, 60, 170));
            p.drawRoundedRect(thumb, thick / 2, thick / 2);
            p.restore();
        }
    }
}

}  // namespace ui
