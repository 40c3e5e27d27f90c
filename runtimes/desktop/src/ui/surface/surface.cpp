#include "ui/surface/surface.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/executor.hpp"
#include "ui/focus.hpp"
#include "ui/image.hpp"
#include "ui/layout/layout.hpp"
#include "ui/paint/paint.hpp"
#include "ui/scroll.hpp"
#include "ui/text/text.hpp"

namespace ui {

namespace {

// Pointer travel before a press on a drag source becomes a drag.
constexpr float kDragThreshold = 4;

const Element* find_by_id(const Element& el, std::string_view id) {
    if (el.id == id) return &el;
    for (const auto& r : el.runs)
        if (r.link && r.link->id == id) return r.link.get();
    for (const auto& c : el.children)
        if (const Element* f = find_by_id(c, id)) return f;
    return nullptr;
}

// A link run under p ends the path through its text, the innermost element hit: the link takes
// the event first and it bubbles on through the text. Runs are laid out in the style the whole
// path hands down.
void add_link_under(std::vector<const Element*>& path, Point p) {
    if (path.empty() || !has_links(*path.back())) return;
    TextStyle ts;
    for (const Element* e : path) e->style.text.apply_to(ts);
    if (const Element* link = link_at(*path.back(), ts, p)) path.push_back(link);
}

bool path_to_element(const Element& el, const Element* target, std::vector<const Element*>& path) {
    path.push_back(&el);
    if (&el == target) return true;
    for (const auto& c : el.children)
        if (path_to_element(c, target, path)) return true;
    path.pop_back();
    return false;
}

bool clips(const Element& el) {
    return el.style.overflow_x != Overflow::Visible || el.style.overflow_y != Overflow::Visible;
}

// The ancestors (root first) that clip `el` where the frame paints it: those from the innermost
// deferred layer it lies in on, as a layer is drawn above the boxes it is declared in; none for a
// deferred element itself.
std::vector<const Element*> clippers_of(const Element& el,
                                        const std::vector<const Element*>& ancestors) {
    std::vector<const Element*> clippers;
    if (el.style.deferred_priority) return clippers;
    auto from = ancestors.end();
    while (from != ancestors.begin() && !(*(from - 1))->style.deferred_priority) --from;
    if (from != ancestors.begin()) --from;
    for (auto it = from; it != ancestors.end(); ++it)
        if (clips(**it)) clippers.push_back(*it);
    return clippers;
}

// Innermost element under p in reverse paint order; deferred subtrees are skipped (they are
// tested first, separately).
bool hit(const Element& el, Point p, std::vector<const Element*>& path, bool allow_deferred_root) {
    if (el.style.display == Display::None) return false;
    if (el.style.deferred_priority && !allow_deferred_root) return false;
    bool inside = el.layout.bounds.contains(p);
    if (!inside && clips(el)) return false;
    path.push_back(&el);
    if (paints_in_tree_order(el)) {
        // Only the children that reach the point, topmost (last) first.
        const ChildRange range = children_meeting(el, p.y, p.y);
        settle_children(el, range.begin, range.end);
        for (std::size_t i = range.end; i-- > range.begin;)
            if (hit(el.children[i], p, path, false)) return true;
    } else {
        auto order = paint_order_of(el);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (hit(**it, p, path, false)) return true;
    }
    if (inside) return true;
    path.pop_back();
    return false;
}

// The listeners for events wherever the pointer is, copied out first: a handler may ask for a
// rebuild that replaces the tree.
template <class Pick>
std::vector<MouseHandler> anywhere_handlers(const Element& root, Pick&& pick) {
    std::vector<MouseHandler> handlers;
    auto collect = [&](auto& self, const Element& el) -> void {
        if (el.handlers) pick(*el.handlers, handlers);
        for (const Element& child : el.children) self(self, child);
    };
    collect(collect, root);
    return handlers;
}

}  // namespace

struct Surface::Drag {
    std::any payload;
    Element ghost;
    Point position;
    const Element* target = nullptr;
};

void EventContext::focus(std::string_view id) {
    surface_.set_focus(id);
}
void EventContext::write_clipboard(std::string_view text) {
    if (surface_.on_clipboard) surface_.on_clipboard(std::string(text));
}
void EventContext::notify() {
    if (surface_.on_notify) surface_.on_notify();
}

// Beside the context its handler reads: the element's folder sees nothing of the surface.
Element&& Element::swallow_clicks() {
    if (!semantics || semantics->role == Role::Auto) role(Role::None);
    return on_click([](const MouseEvent&, EventContext& cx) { cx.stop_propagation(); });
}

Surface::Surface(TextMeasurer* text) : text_(text ? text : &shared_text_measurer()) {}
Surface::~Surface() = default;
Surface::Surface(Surface&&) noexcept = default;

// What the walk of a new tree finds besides the handles it attaches.
struct Surface::Adoption {
    Adoption(const std::string& focused, unsigned tree) : focused_key(focused), generation(tree) {}
    Adoption(const Adoption&) = delete;
    Adoption& operator=(const Adoption&) = delete;

    Scrolling::AreaFinder areas;
    // The shown ancestors of the element visited, root first.
    std::vector<const Element*> shown_path;
    // Whether an element is marked modal (none: no modal scope, without looking for the topmost).
    bool modal = false;
    // The key focused as the walk began, and whether the element it names by id or editor is
    // in the tree.
    const std::string focused_key;
    const FocusKeyMatch focused{focused_key};
    bool focused_present = false;
    // The tree walked: a handler may have set another since.
    const unsigned generation;
    // The deferred layer the element visited lies in, -1 for none.
    int layer = -1;
    // The paths to the shown elements holding a picture drawn on demand, root first, when the
    // surface draws them ahead.
    std::vector<std::vector<const Element*>> pictures;
};

void Surface::set_root(Element root) {
    const bool had_focus = !focused_.empty();
    Adoption found(focused_, generation_ + 1);
    bool focus_moved;
    {
        // The old tree lives on until focus has found its place in the new one: its order of
        // controls is read only when the focused element went away.
        Element old = std::exchange(root_, std::move(root));
        ++generation_;
        capture_ = nullptr;
        pressed_path_.clear();
        if (drag_) drag_->target = nullptr;
        partly_built_.clear();
        natives_.clear();
        layers_.clear();
        places_root_ = &root_;
        adopt(root_, nullptr, true, found);
        lay_out_in_part(0);
        scrolling_.tree_replaced(root_, std::move(found.areas));
        follow_views();
        if (!found.pictures.empty()) start_pictures_ahead(found.pictures);
        update_hover_after_layout();
        // The new tree's view may lie past the rows it built (an offset kept from before, a
        // list that moved within its area): the rows there are built next.
        if (on_notify && beyond_built_rows()) on_notify();
        focus_moved = keep_focus_after_rebuild(had_focus ? &old : nullptr, found);
    }
    if (focus_moved && on_focus_changed) on_focus_changed();
}

bool Surface::keep_focus_after_rebuild(const Element* old_root, const Adoption& found) {
    const std::string before = focused_;
    const bool walked = found.generation == generation_;
    const Element* scope = found.modal || !walked ? modal_scope(root_) : nullptr;
    std::string scope_key = scope ? focus_key_of(root_, scope) : std::string();
    if (scope_key != scope_key_) {
        if (scope) {
            // An overlay or menu opened: focus goes into it, and back where it was once it closes.
            if (scope_key_.empty()) opener_key_ = focused_;
            auto inside = tab_order(root_, scope);
            focused_ = inside.empty() ? scope_key : inside.front().key;
        } else {
            focused_ = opener_key_;
            opener_key_.clear();
        }
        scope_key_ = std::move(scope_key);
    }
    auto present = [&](const std::string& key) { return !focus_path(root_, key).empty(); };
    // The walk of the tree answered for the key it looked for, unless that names a place.
    const bool known = walked && focused_ == found.focused_key && !found.focused.by_place();
    if (!focused_.empty() && !(known ? found.focused_present : present(focused_))) {
        // The focused element went away: the next control that was there and still is, else
        // the one before it, else nothing.
        std::vector<std::string> old_order;
        if (old_root)
            for (auto& target : tab_order(*old_root)) old_order.push_back(std::move(target.key));
        std::string next;
        auto at = std::find(old_order.begin(), old_order.end(), focused_);
        if (at != old_order.end()) {
            auto later = std::find_if(at + 1, old_order.end(), present);
            if (later != old_order.end()) {
                next = *later;
            } else {
                auto earlier = std::find_if(std::make_reverse_iterator(at), old_order.rend(), present);
                if (earlier != old_order.rend()) next = *earlier;
            }
        }
        focused_ = next;
        if (next.empty()) focus_visible_ = false;
    }
    return focused_ != before;
}

std::vector<const Element*> Surface::focused_path() const {
    auto path = focus_path(root_, focused_);
    ui::settle_path(path);
    return path;
}

const Element* Surface::focused_element() const {
    auto path = focused_path();
    return path.empty() ? nullptr : path.back();
}

void Surface::set_focus(std::string_view key, bool keyboard) {
    focus_visible_ = keyboard && !key.empty();
    if (focused_ == key) {
        request_repaint();
        return;
    }
    focused_ = key;
    if (keyboard) scroll_into_view(focused_path());
    if (on_focus_changed) on_focus_changed();
    request_repaint();
}

bool Surface::focus_next(bool forward) {
    complete_layout();
    auto order = tab_order(root_, modal_scope(root_));
    if (order.empty()) return false;
    auto at = std::find_if(order.begin(), order.end(), [&](const FocusTarget& t) { return t.key == focused_; });
    std::size_t index;
    if (at == order.end())
        index = forward ? 0 : order.size() - 1;
    else
        index = (std::size_t(at - order.begin()) + (forward ? 1 : order.size() - 1)) % order.size();
    set_focus(order[index].key, true);
    return true;
}

void Surface::scroll_into_view(const std::vector<const Element*>& path) {
    if (path.empty()) return;
    complete_layout();
    const Rect target = path.back()->layout.bounds;
    bool moved = false;
    for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
        const Element& el = **it;
        if (!el.scroll_handle) continue;
        const Rect& b = el.layout.bounds;
        const Edges<float>& in = el.layout.content_inset;
        const float top = b.y + in.top, bottom = b.y + b.height - in.bottom;
        const float left = b.x + in.left, right = b.x + b.width - in.right;
        float dx = 0, dy = 0;
        if (el.style.overflow_y == Overflow::Scroll) {
            if (target.y < top) dy = target.y - top;
            else if (target.y + target.height > bottom) dy = std::min(target.y + target.height - bottom, target.y - top);
        }
        if (el.style.overflow_x == Overflow::Scroll) {
            if (target.x < left) dx = target.x - left;
            else if (target.x + target.width > right) dx = std::min(target.x + target.width - right, target.x - left);
        }
        if ((dx != 0 || dy != 0) && el.scroll_handle->scroll_by(dx, dy)) moved = true;
    }
    if (moved) {
        ++placed_;
        update_bounds(root_);
    }
}

void Surface::set_viewport(Size size) {
    viewport_ = size;
    relayout();
}

void Surface::set_viewport_for_rebuild(Size size) {
    const bool item_asked = std::ranges::any_of(
        scrolls_, [](const auto& kept) { return kept.second->pending_item().has_value(); });
    if (size == viewport_ && !item_asked) return;
    set_viewport(size);
}

void Surface::relayout() { relayout_in_part(0); }

void Surface::relayout_in_part(std::uint32_t more_rows) {
    lay_out_in_part(more_rows);
    scrolling_.tree_replaced(root_);
    follow_views();
    update_hover_after_layout();
}

void Surface::lay_out_in_part(std::uint32_t more_rows) {
    const bool left_rows = layout_in_part(root_, viewport_, *text_, more_rows, {}, &partly_laid_out_);
    settled_at_ = placed_ + scrolling_.placements();
    if (left_rows && on_frame_due) on_frame_due(ScrollClock::duration::zero());
}

void Surface::lay_out_more_rows(std::uint32_t more_rows) {
    // Nothing but rows of the columns left in part change: the areas stay those found.
    const std::optional<bool> left_rows = layout_more_rows(*text_, more_rows, partly_laid_out_);
    if (!left_rows) {
        relayout_in_part(more_rows);
        return;
    }
    settled_at_ = placed_ + scrolling_.placements();
    if (*left_rows && on_frame_due) on_frame_due(ScrollClock::duration::zero());
    follow_views();
    update_hover_after_layout();
}

void Surface::complete_layout() {
    if (layout_complete()) return;
    layout(root_, viewport_, *text_);
    settled_at_ = placed_ + scrolling_.placements();
    partly_laid_out_.clear();
    scrolling_.tree_replaced(root_);
    follow_views();
    update_hover_after_layout();
}

void Surface::complete_build() {
    // A column builds every row it lays out, and a whole layout builds them all: rows are left
    // only in columns laid out in part.
    for (const Element* column : partly_laid_out_) {
        auto& el = const_cast<Element&>(*column);
        if (el.rare && el.rare->pending_rows) el.rare->pending_rows->build(el, 0, el.children.size());
    }
}

bool Surface::view_past_laid_out_rows() const {
    return std::ranges::any_of(partly_laid_out_, [](const Element* area) {
        // From the row's place in the column, not its bounds: a scroll moves a long column's
        // rows only as they are read.
        const float origin = area->layout.bounds.y - area->layout.scroll.y;
        const Element& last = area->children[area->layout.rows_laid_out - 1];
        if (origin + last.layout.y + last.layout.size.height <
            area->layout.bounds.y + area->layout.bounds.height)
            return true;
        const Element& first = area->children[area->layout.rows_from];
        return area->layout.rows_from != 0 && origin + first.layout.y > area->layout.bounds.y;
    });
}

void Surface::start_pictures_ahead(const std::vector<std::vector<const Element*>>& pictures) const {
    const double ratio = painted_ratio_;
    for (const auto& path : pictures) {
        ui::settle_path(path);
        const Element& el = *path.back();
        // Where the frame will paint it: the part of the window the boxes around it leave, and the
        // raster fitted into its content box as the paint fits it.
        Rect shown{0, 0, viewport_.width, viewport_.height};
        const std::vector<const Element*> ancestors(path.begin(), path.end() - 1);
        for (const Element* c : clippers_of(el, ancestors))
            shown = shown.intersected(c->layout.bounds);
        const Rect& b = el.layout.bounds;
        const Edges<float>& in = el.layout.content_inset;
        const Rect content{b.x + in.left, b.y + in.top, b.width - in.left - in.right,
                           b.height - in.top - in.bottom};
        const ImageRef& image = el.image().image;
        const Rect target = fit_rect(image->natural_size(), content, el.image().fit);
        const Rect visible = shown.intersected(target);
        if (!(visible.width > 0 && visible.height > 0)) continue;
        // The pixels draw_picture asks for, the painter scaled as the last paint's was: the tree
        // itself only moves its boxes, never scales them.
        const QSize pixels(int(std::lround(target.width * painted_scale_x_ * ratio)),
                           int(std::lround(target.height * painted_scale_y_ * ratio)));
        if (pixels.isEmpty() || image->holds_raster_for(pixels, ratio)) continue;
        Executor::current().background(
            [image, pixels, ratio] { image->raster_for(pixels, ratio); });
    }
}

void Surface::update_hover_after_layout() {
    if (pointer_)
        update_hover(*pointer_);
    else
        hovered_.clear();
}

void Surface::adopt(Element& el, const Element* area, bool shown, Adoption& found) {
    bool scrolls =
        el.style.overflow_x == Overflow::Scroll || el.style.overflow_y == Overflow::Scroll;
    if (scrolls && !el.id.empty()) {
        if (el.scroll_handle)
            scrolls_[el.id] = el.scroll_handle;
        else
            el.scroll_handle = scroll_handle(el.id);
    } else if (scrolls && !el.scroll_handle) {
        el.scroll_handle = std::make_shared<ScrollHandle>();  // lives as long as this tree
    }
    if (el.scroll_handle && el.scroll_handle->has_built_rows()) {
        partly_built_.push_back(scrolls ? PartlyBuilt{el.scroll_handle}
                                        : PartlyBuilt{el.scroll_handle, &el, area});
        if (!scrolls) {
            partly_built_.back().path = found.shown_path;
            partly_built_.back().path.push_back(&el);
        }
    }
    if (el.semantics && el.semantics->modal) found.modal = true;
    if (!found.focused_present && found.focused(el)) found.focused_present = true;
    if (el.style.overflow_y == Overflow::Scroll) area = &el;
    // Hidden subtrees keep their handles but hold no area.
    shown = shown && el.style.display != Display::None;
    if (shown && Scrolling::AreaFinder::is_area(el)) found.areas.add(el, found.shown_path);
    const int outer_layer = found.layer;
    if (shown && el.style.deferred_priority) {
        std::vector<const Element*> path(found.shown_path);
        path.push_back(&el);
        layers_.push_back({&el, *el.style.deferred_priority, found.layer, std::move(path)});
        found.layer = int(layers_.size()) - 1;
    }
    if (shown && el.native()) {
        std::vector<const Element*> clippers = clippers_of(el, found.shown_path);
        std::vector<const Element*> path(found.shown_path);
        path.push_back(&el);
        natives_.push_back({&el, std::move(clippers), found.layer, std::move(path)});
    }
    if (shown && ahead_ && painted_scale_x_ > 0 && el.image().image &&
        el.image().image->draws_on_demand()) {
        found.pictures.push_back(found.shown_path);
        found.pictures.back().push_back(&el);
    }
    if (!el.children.empty()) {
        if (shown) found.shown_path.push_back(&el);
        // A row a long column left for later is an empty box of no style, with nothing to find
        // or attach: its rows are not read from memory until they are built.
        const PendingRows* pending =
            el.rare && el.rare->pending_rows && el.rare->pending_rows->left() != 0
                ? &*el.rare->pending_rows
                : nullptr;
        for (std::size_t i = 0; i < el.children.size(); ++i)
            if (!pending || pending->built(i)) adopt(el.children[i], area, shown, found);
        if (shown) found.shown_path.pop_back();
    }
    found.layer = outer_layer;
}

void Surface::rebase_places() const {
    if (places_root_ == &root_) return;
    const auto rebased = [&](const Element*& e) {
        if (e == places_root_) e = &root_;
    };
    for (NativePlace& n : natives_) {
        rebased(n.element);
        for (const Element*& c : n.clippers) rebased(c);
        for (const Element*& c : n.path) rebased(c);
    }
    for (LayerPlace& l : layers_) {
        rebased(l.element);
        for (const Element*& c : l.path) rebased(c);
    }
    places_root_ = &root_;
}

void Surface::settle() const {
    const std::uint64_t placed = placed_ + scrolling_.placements();
    if (settled_at_ == placed) return;
    ui::settle_tree(root_);
    settled_at_ = placed;
}

void Surface::settle_layer(const LayerPlace& layer) const {
    ui::settle_path(layer.path);
    ui::settle_tree(*layer.element);
}

Rect Surface::visible_part(const NativePlace& place) const {
    ui::settle_path(place.path);
    Rect r{-1e9f, -1e9f, 2e9f, 2e9f};
    for (const Element* c : place.clippers) r = r.intersected(c->layout.bounds);
    return r.intersected(place.element->layout.bounds);
}

void Surface::follow_views() const {
    for (const PartlyBuilt& p : partly_built_) {
        if (!p.rows) continue;
        ui::settle_path(p.path);
        // The part of the area's inner box inside the window.
        float top = 0, bottom = viewport_.height;
        if (p.area) {
            const Rect& b = p.area->layout.bounds;
            const Edges<float>& in = p.area->layout.content_inset;
            top = std::max(top, b.y + in.top);
            bottom = std::min(bottom, b.bottom() - in.bottom);
        }
        const Rect& rows = p.rows->layout.bounds;
        p.handle->follow_view(top - rows.y, {rows.width, std::max(0.f, bottom - top)});
    }
}

bool Surface::beyond_built_rows() const {
    follow_views();
    return std::ranges::any_of(partly_built_,
                               [](const PartlyBuilt& p) { return p.handle->beyond_built_rows(); });
}

void Surface::request_repaint() const {
    if (on_notify && beyond_built_rows()) on_notify();
    if (on_repaint) on_repaint();
}

ScrollHandleRef Surface::scroll_handle(std::string_view id) {
    auto it = scrolls_.find(id);
    if (it != scrolls_.end()) return it->second;
    auto h = std::make_shared<ScrollHandle>();
    scrolls_.emplace(std::string(id), h);
    return h;
}

void Surface::paint(QPainter& p) const {
    if (ahead_) {
        const QTransform t = p.combinedTransform();
        painted_scale_x_ = t.m11();
        painted_scale_y_ = t.m22();
        painted_ratio_ = p.device() ? p.device()->devicePixelRatio() : 1.0;
    }
    PaintState st;
    st.hovered = &hovered_;
    st.drag_over = drag_ ? drag_->target : nullptr;
    st.under_layers = &on_paint_under_layers;
    st.gliding = scrolling_.gliding();
    ui::paint(root_, p, st);
    scrolling_.paint_bars(root_, p);
    if (focus_visible_) paint_focus_ring(p);
    if (drag_) {
        p.save();
        p.translate(drag_->position.x - drag_->ghost.layout.bounds.width / 2,
                    drag_->position.y - drag_->ghost.layout.bounds.height / 2);
        p.setOpacity(0.8);
        ui::paint(drag_->ghost, p);
        p.restore();
    }
}

std::vector<const Element*> Surface::hit_path(Point p) const {
    // The layers in tree order, as the tree was set; the root is tested as the page below.
    std::vector<const Element*> deferred;
    for (const LayerPlace& layer : deferred_layers())
        if (layer.element != &root_) {
            ui::settle_path(layer.path);
            deferred.push_back(layer.element);
        }
    std::stable_sort(deferred.begin(), deferred.end(), [](const Element* a, const Element* b) {
        return *a->style.deferred_priority < *b->style.deferred_priority;
    });
    for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
        std::vector<const Element*> inner;
        if (hit(**it, p, inner, true)) {
            // The layer's own ancestors still see the event bubble through them.
            std::vector<const Element*> path;
            if (path_to_element(root_, *it, path)) path.pop_back();
            path.insert(path.end(), inner.begin(), inner.end());
            add_link_under(path, p);
            return path;
        }
    }
    std::vector<const Element*> path;
    hit(root_, p, path, true);
    add_link_under(path, p);
    return path;
}

template <class Fn>
void Surface::bubble(const std::vector<const Element*>& path, Point pos, Fn&& fn) {
    EventContext cx(*this, pos);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->handlers) fn(**it, cx);
        if (cx.stopped()) break;
    }
}

void Surface::update_hover(Point p) {
    hovered_ = hit_path(p);
    std::set<std::string> ids;
    for (const Element* e : hovered_)
        if (!e->id.empty()) ids.insert(e->id);
    EventContext cx(*this, p);
    // Leave before enter, so a moved highlight never shows twice.
    for (const auto& id : hovered_ids_) {
        if (ids.count(id)) continue;
        if (const Element* e = find_by_id(root_, id); e && e->handlers && e->handlers->hover)
            e->handlers->hover(false, cx);
    }
    for (const Element* e : hovered_)
        if (!e->id.empty() && !hovered_ids_.count(e->id) && e->handlers && e->handlers->hover)
            e->handlers->hover(true, cx);
    hovered_ids_ = std::move(ids);
}

void Surface::mouse_down(const MouseEvent& e) {
    pointer_ = e.position;
    if (e.button == MouseButton::Left && scrolling_.press(root_, e.position)) {
        schedule_frames();
        request_repaint();
        return;
    }
    auto path = hit_path(e.position);
    pressed_path_ = path;
    pressed_ids_.clear();
    for (const Element* el : path) pressed_ids_.push_back(el->id);
    pressed_generation_ = generation_;
    pressed_at_ = e.position;
    pressed_button_ = e.button;
    // A press focuses the control under it without a ring; a press elsewhere leaves focus.
    focus_visible_ = false;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Element* el = *it;
        if ((el->handlers && el->handlers->focusable && !el->id.empty()) || is_tabbable(*el)) {
            std::string key = el->id.empty() ? focus_key_of(root_, el) : el->id;
            if (key != focused_) {
                focused_ = std::move(key);
                if (on_focus_changed) on_focus_changed();
            }
            break;
        }
    }
    // The innermost element listening for moves holds the pointer until release.
    capture_ = nullptr;
    capture_id_.clear();
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->handlers && (*it)->handlers->mouse_move) {
            capture_ = *it;
            capture_id_ = (*it)->id;
            break;
        }
    }
    bubble(path, e.position, [&](const Element& el, EventContext& cx) {
        for (auto& [button, h] : el.handlers->mouse_down)
            if (button == e.button) h(e, cx);
    });
    request_repaint();
}

void Surface::mouse_up(const MouseEvent& e) {
    pointer_ = e.position;
    if (scrolling_.release()) {
        schedule_frames();
        request_repaint();
        return;
    }
    deliver_release_anywhere(e);
    auto path = hit_path(e.position);
    if (drag_) {
        std::unique_ptr<Drag> d = std::move(drag_);
        const Element* target = nullptr;
        for (auto it = path.rbegin(); it != path.rend() && !target; ++it)
            if ((*it)->handlers)
                for (const auto& t : (*it)->handlers->drops)
                    if (t.type == d->payload.type()) target = *it;
        if (target) {
            EventContext cx(*this, e.position);
            for (const auto& t : target->handlers->drops)
                if (t.type == d->payload.type()) t.on_drop(d->payload, cx);
        }
        pressed_at_.reset();
        capture_ = nullptr;
        request_repaint();
        return;
    }
    bubble(path, e.position, [&](const Element& el, EventContext& cx) {
        for (auto& [button, h] : el.handlers->mouse_up)
            if (button == e.button) h(e, cx);
    });
    // A click lands on elements pressed and released over; after a rebuild they match by id.
    std::vector<const Element*> clicked;
    for (const Element* el : path) {
        bool pressed =
            pressed_generation_ == generation_
                ? std::find(pressed_path_.begin(), pressed_path_.end(), el) != pressed_path_.end()
                : !el->id.empty() && std::find(pressed_ids_.begin(), pressed_ids_.end(), el->id) !=
                                         pressed_ids_.end();
        if (pressed) clicked.push_back(el);
    }
    if (pressed_at_ && e.button == MouseButton::Left) {
        bubble(clicked, e.position, [&](const Element& el, EventContext& cx) {
            if (el.handlers->click) el.handlers->click(e, cx);
        });
    }
    pressed_at_.reset();
    pressed_path_.clear();
    capture_ = nullptr;
    capture_id_.clear();
    request_repaint();
}

void Surface::deliver_release_anywhere(const MouseEvent& e) {
    auto handlers =
        anywhere_handlers(root_, [&](const Handlers& h, std::vector<MouseHandler>& out) {
            for (const auto& [button, handler] : h.release_anywhere)
                if (button == e.button) out.push_back(handler);
        });
    for (const MouseHandler& h : handlers) {
        EventContext cx(*this, e.position);
        h(e, cx);
    }
}

void Surface::mouse_move(Point p, std::optional<bool> left_held) {
    pointer_ = p;
    if (scrolling_.dragging()) {
        scrolling_.drag_to(root_, p);
        request_repaint();
        return;
    }
    scrolling_.pointer_at(root_, p);
    schedule_frames();
    const bool held = left_held.value_or(pressed_at_ && pressed_button_ == MouseButton::Left);
    if (pressed_at_ && !drag_ &&
        std::hypot(p.x - pressed_at_->x, p.y - pressed_at_->y) >= kDragThreshold &&
        pressed_generation_ == generation_) {
        for (auto it = pressed_path_.rbegin(); it != pressed_path_.rend(); ++it) {
            const Element* el = *it;
            if (!el->handlers || !el->handlers->drag) continue;
            drag_ = std::make_unique<Drag>();
            drag_->payload = el->handlers->drag->payload;
            if (el->handlers->drag->ghost) drag_->ghost = el->handlers->drag->ghost();
            layout(drag_->ghost, {kInfinity, kInfinity}, *text_);  // its natural size
            capture_ = nullptr;
            break;
        }
    }
    if (drag_) {
        drag_->position = p;
        drag_->target = nullptr;
        auto path = hit_path(p);
        for (auto it = path.rbegin(); it != path.rend() && !drag_->target; ++it)
            if ((*it)->handlers)
                for (const auto& t : (*it)->handlers->drops)
                    if (t.type == drag_->payload.type()) drag_->target = *it;
        update_hover(p);
        request_repaint();
        return;
    }
    const MouseEvent move{p, MouseButton::Left, 0, {}, held};
    const Element* captured = capture_;
    if (!captured && !capture_id_.empty() && pressed_at_) captured = find_by_id(root_, capture_id_);
    if (captured && pressed_at_) {
        EventContext cx(*this, p);
        captured->handlers->mouse_move(move, cx);
    } else {
        auto path = hit_path(p);
        bubble(path, p, [&](const Element& el, EventContext& cx) {
            if (el.handlers->mouse_move) el.handlers->mouse_move(move, cx);
        });
    }
    auto anywhere = anywhere_handlers(root_, [](const Handlers& h, std::vector<MouseHandler>& out) {
        out.insert(out.end(), h.move_anywhere.begin(), h.move_anywhere.end());
    });
    for (const MouseHandler& h : anywhere) {
        EventContext cx(*this, p);
        h(move, cx);
    }
    update_hover(p);
    request_repaint();
}

void Surface::mouse_leave() {
    pointer_.reset();
    scrolling_.pointer_at(root_, std::nullopt);
    EventContext cx(*this, {});
    for (const auto& id : hovered_ids_)
        if (const Element* e = find_by_id(root_, id); e && e->handlers && e->handlers->hover)
            e->handlers->hover(false, cx);
    hovered_ids_.clear();
    hovered_.clear();
    request_repaint();
}

void Surface::wheel(Point p, float dx, float dy, bool smooth) {
    // A pure scroll lays nothing out and leaves hover alone until it settles: only the bounds
    // below the moved areas change.
    if (scrolling_.wheel(hit_path(p), dx, dy, smooth)) {
        schedule_frames();
        request_repaint();
    }
}

bool Surface::key_down(const KeyEvent& e) {
    std::vector<const Element*> path = focused_path();
    if (path.empty()) path = {&root_};
    bool stopped = false;
    bubble(path, pointer_.value_or(Point{}), [&](const Element& el, EventContext& cx) {
        if (el.handlers->key_down) el.handlers->key_down(e, cx);
        stopped = cx.stopped();
    });
    if (stopped) return true;
    const Modifiers& m = e.modifiers;
    if (m.control || m.alt || m.meta) return false;
    if (e.key == "tab") return focus_next(!m.shift);
    // Space clicks a focused control; elsewhere it scrolls, as the other keys nobody used do.
    if ((e.key == "enter" || e.key == "space") && activate(focused_)) return true;
    if (e.key == "escape") return dismiss();
    if (move_within_composite(e.key)) return true;
    if (!scroll_for_key(e, path)) return false;
    schedule_frames();
    request_repaint();
    return true;
}

bool Surface::activate(std::string_view key) {
    complete_layout();  // acts at the element's centre
    auto path = focus_path(root_, key);
    ui::settle_path(path);
    if (path.empty() || !path.back()->handlers || !path.back()->handlers->click) return false;
    if (path.back()->native()) return false;
    // The click a pointer would give, at the control's centre, bubbling as one does.
    const MouseEvent click{path.back()->layout.bounds.center(), MouseButton::Left, 1, {}, false};
    bubble(path, click.position, [&](const Element& el, EventContext& cx) {
        if (el.handlers->click) el.handlers->click(click, cx);
    });
    request_repaint();
    return true;
}

bool Surface::step(std::string_view key, int by) {
    complete_layout();  // acts at the element's centre
    auto path = focus_path(root_, key);
    ui::settle_path(path);
    if (path.empty() || !path.back()->semantics || !path.back()->semantics->step) return false;
    EventContext cx(*this, path.back()->layout.bounds.center());
    // Copied: the step may rebuild the tree.
    auto step = path.back()->semantics->step;
    step(by, cx);
    request_repaint();
    return true;
}

bool Surface::dismiss() {
    const Element* target = dismiss_target(root_, focused_path());
    if (!target) return false;
    EventContext cx(*this, pointer_.value_or(Point{}));
    // Copied: the close may rebuild the tree.
    auto close = target->semantics->dismiss;
    close(cx);
    request_repaint();
    return true;
}

bool Surface::move_within_composite(std::string_view key) {
    const bool back = key == "left" || key == "up";
    const bool ahead = key == "right" || key == "down";
    if (!back && !ahead && key != "home" && key != "end") return false;
    auto path = focused_path();
    if (path.empty()) return false;
    const Element& focused = *path.back();
    if (focused.native()) return false;
    if (focused.semantics && focused.semantics->step)
        return (back || ahead) && step(focused_, key == "right" || key == "up" ? 1 : -1);
    const Element* composite = nullptr;
    for (auto it = path.rbegin() + 1; it != path.rend() && !composite; ++it)
        if (is_composite(role_of(**it))) composite = *it;
    if (!composite) return false;
    settle();  // the tiles' places are compared
    auto items = tab_order(root_, composite);
    auto at = std::find_if(items.begin(), items.end(), [&](const FocusTarget& t) { return t.key == focused_; });
    if (items.empty() || at == items.end()) return false;
    const std::size_t n = items.size(), i = std::size_t(at - items.begin());
    std::size_t to = i;
    const Role role = role_of(*composite);
    const bool wraps = role == Role::TabList || role == Role::Menu;
    if (key == "home") to = 0;
    else if (key == "end") to = n - 1;
    else if (role == Role::Grid && (key == "up" || key == "down")) {
        // The nearest tile in the row above or below, by distance between centres.
        const Point from = focused.layout.bounds.center();
        float best = kInfinity;
        for (std::size_t j = 0; j < n; ++j) {
            const Point c = items[j].element->layout.bounds.center();
            const float dy = c.y - from.y;
            if (key == "up" ? dy >= -1 : dy <= 1) continue;
            const float d = std::abs(dy) * 4 + std::abs(c.x - from.x);
            if (d < best) best = d, to = j;
        }
    } else if (ahead) to = i + 1 < n ? i + 1 : (wraps ? 0 : i);
    else to = i > 0 ? i - 1 : (wraps ? n - 1 : i);
    set_focus(items[to].key, true);
    return true;
}

void Surface::paint_focus_ring(QPainter& p) const {
    auto path = focused_path();
    if (path.empty()) return;
    const Element& el = *path.back();
    // Cut by the scrolling and clipping boxes around it, from its layer up.
    constexpr Rect kUnclipped{-1e9f, -1e9f, 2e9f, 2e9f};
    Rect clip = kUnclipped;
    for (const Element* a : path) {
        if (a->style.deferred_priority) clip = kUnclipped;
        if (a != &el && clips(*a)) clip = clip.intersected(a->layout.bounds);
    }
    if (clip.width <= 0 || clip.height <= 0) return;
    constexpr float kRing = 2;
    const Rect& b = el.layout.bounds;
    const Rect outer{b.x - kRing, b.y - kRing, b.width + 2 * kRing, b.height + 2 * kRing};
    const Corners& r = el.style.radius;
    const Corners outer_radii{r.top_left + kRing, r.top_right + kRing, r.bottom_right + kRing, r.bottom_left + kRing};
    QPainterPath ring = rounded_path(outer, outer_radii);
    ring.addPath(rounded_path(b, r));
    ring.setFillRule(Qt::OddEvenFill);
    p.save();
    p.setClipRect(QRectF(clip.x - kRing, clip.y - kRing, clip.width + 2 * kRing, clip.height + 2 * kRing));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ring, QColor(focus_ring_.r, focus_ring_.g, focus_ring_.b, focus_ring_.a));
    p.restore();
}

bool Surface::scroll_for_key(const KeyEvent& e, const std::vector<const Element*>& focus_path) {
    if (scrolling_.key(focus_path, e.key, e.modifiers)) return true;
    if (pointer_ && scrolling_.key(hit_path(*pointer_), e.key, e.modifiers)) return true;
    // Neither the focus nor the pointer is in a scroll area: the largest one on screen, the page.
    const Element* largest = nullptr;
    float area = 0;
    auto visit = [&](auto& self, const Element& el) -> void {
        if (el.style.display == Display::None) return;
        if (el.scroll_handle && el.layout.bounds.width * el.layout.bounds.height > area) {
            largest = &el;
            area = el.layout.bounds.width * el.layout.bounds.height;
        }
        for (const auto& c : el.children) self(self, c);
    };
    visit(visit, root_);
    std::vector<const Element*> page;
    return largest && path_to_element(root_, largest, page) && (ui::settle_path(page), true) &&
           scrolling_.key(page, e.key, e.modifiers);
}

void Surface::schedule_frames() {
    // The frame answering the input shows the first step of a glide it started.
    const auto next = scrolling_.advance(root_);
    // A scroll into rows left for later lays them out before they are drawn.
    if (view_past_laid_out_rows()) relayout_in_part(0);
    if (on_frame_due && next) on_frame_due(*next);
}

std::optional<ScrollClock::duration> Surface::advance_animations() {
    auto next = scrolling_.advance(root_);
    if (!layout_complete()) {
        if (view_past_laid_out_rows())
            relayout_in_part(0);
        else
            lay_out_more_rows(kRowsPerSlice);
        if (!layout_complete()) next = ScrollClock::duration::zero();
    }
    if (scrolling_.take_settled() && pointer_) update_hover(*pointer_);
    request_repaint();
    return next;
}

Cursor Surface::cursor() const {
    if (drag_) return Cursor::Grabbing;
    for (auto it = hovered_.rbegin(); it != hovered_.rend(); ++it)
        if ((*it)->style.cursor != Cursor::Default) return (*it)->style.cursor;
    return Cursor::Default;
}

}  // namespace ui
