/*
 * Holds one tree of elements, lays it out, paints it and turns pointer, wheel and key input into
 * calls on the elements' handlers. A new root or viewport goes through layout first, because hit
 * testing reads the stored bounds. Pointer events are resolved to a path from the root down to the
 * innermost element, and handlers are then called from its end back to the root. Pressed, hovered
 * and captured elements are remembered both as raw pointers, which are good for one tree, and as
 * ids, which carry the state across a rebuild. Scrolling gets the first chance at a press, a
 * release and a move, and the last at a key.
 */
#include "ui/surface.hpp"

#include <QPainter>
#include <cmath>

#include "ui/layout/layout.hpp"
#include "ui/paint.hpp"
#include "ui/scroll.hpp"
#include "ui/text.hpp"

namespace ui {

namespace {

// Pointer travel before a press on a drag source becomes a drag.
constexpr float kDragThreshold = 4;

// Depth first, parent before children, so with duplicate ids the first in tree order wins. An
// empty id would match the first element without one, so callers pass only non-empty ids. The
// pointer is good until the tree is replaced.
const Element* find_by_id(const Element& el, std::string_view id) {
    if (el.id == id) return &el;
    for (const auto& c : el.children)
        if (const Element* f = find_by_id(c, id)) return f;
    return nullptr;
}

// Builds the path root first: each element is pushed before its children are searched and popped
// again when the target is not below it. On failure the path is therefore left as it was passed
// in. Matching is by address, so elements without an id can be found too.
bool path_to_element(const Element& el, const Element* target, std::vector<const Element*>& path) {
    path.push_back(&el);
    if (&el == target) return true;
    for (const auto& c : el.children)
        if (path_to_element(c, target, path)) return true;
    path.pop_back();
    return false;
}

bool path_to(const Element& el, std::string_view id, std::vector<const Element*>& path) {
    path.push_back(&el);
    if (el.id == id) return true;
    for (const auto& c : el.children)
        if (path_to(c, id, path)) return true;
    path.pop_back();
    return false;
}

bool clips(const Element& el) {
    return el.style.overflow_x != Overflow::Visible || el.style.overflow_y != Overflow::Visible;
}

// The element passed in is not tested itself, only what lies below it. Layers nested inside other
// layers are listed as well, and a hidden element takes its whole subtree out.
void collect_deferred(const Element& el, std::vector<const Element*>& out) {
    for (const auto& c : el.children) {
        if (c.style.display == Display::None) continue;
        if (c.style.deferred_priority) out.push_back(&c);
        collect_deferred(c, out);
    }
}

// Innermost element under p in reverse paint order; deferred subtrees are skipped (they are
// tested first, separately).
bool hit(const Element& el, Point p, std::vector<const Element*>& path, bool allow_deferred_root) {
    if (el.style.display == Display::None) return false;
    // Only the element a search starts from may be deferred; the recursion below passes false, so
    // a layer is not found a second time through its parent.
    if (el.style.deferred_priority && !allow_deferred_root) return false;
    bool inside = el.layout.bounds.contains(p);
    // Children may stick out of an element that does not clip, so a miss on its own bounds ends
    // the search only when it clips.
    if (!inside && clips(el)) return false;
    path.push_back(&el);
    auto order = paint_order_of(el);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (hit(**it, p, path, false)) return true;
    if (inside) return true;
    path.pop_back();
    return false;
}

// The listeners for events wherever the pointer is, copied out first: a handler may ask for a
// rebuild that replaces the tree.
template <class Pick>
std::vector<MouseHandler> anywhere_handlers(const Element& root, Pick&& pick) {
    std::vector<MouseHandler> handlers;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse.
    auto collect = [&](auto& self, const Element& el) -> void {
        if (el.handlers) pick(*el.handlers, handlers);
        for (const Element& child : el.children) self(self, child);
    };
    collect(collect, root);
    return handlers;
}

}  // namespace

// The ghost is a separate tree owned by the drag, so it survives a rebuild of the root. The target
// points into the root tree and has to be cleared whenever that tree is replaced.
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

Surface::Surface(TextMeasurer* text) : text_(text ? text : &shared_text_measurer()) {}
Surface::~Surface() = default;
Surface::Surface(Surface&&) noexcept = default;

// Pointers into the old tree are dropped here, while the pressed and capture ids stay so that a
// press can still be matched in the new tree. The raised generation tells later events which of
// the two to use. Scroll handles are attached before layout runs.
void Surface::set_root(Element root) {
    root_ = std::move(root);
    ++generation_;
    capture_ = nullptr;
    pressed_path_.clear();
    if (drag_) drag_->target = nullptr;
    attach_scroll_handles(root_);
    relayout();
}

void Surface::set_viewport(Size size) {
    viewport_ = size;
    relayout();
}

// Layout comes first because the hover update hit tests against its bounds. Hover handlers can run
// from here, so replacing the root or resizing may call them. Without a pointer the hovered path
// is cleared, as it may still point into a replaced tree.
void Surface::relayout() {
    layout(root_, viewport_, *text_);
    scrolling_.tree_replaced(root_);
    if (pointer_)
        update_hover(*pointer_);
    else
        hovered_.clear();
}

void Surface::attach_scroll_handles(Element& el) {
    bool scrolls =
        el.style.overflow_x == Overflow::Scroll || el.style.overflow_y == Overflow::Scroll;
    if (scrolls && !el.id.empty()) {
        // A handle the element brings along replaces the one stored under its id; otherwise the
        // stored one is reused, which keeps the scroll state across rebuilds.
        if (el.scroll_handle)
            scrolls_[el.id] = el.scroll_handle;
        else
            el.scroll_handle = scroll_handle(el.id);
    } else if (scrolls && !el.scroll_handle) {
        el.scroll_handle = std::make_shared<ScrollHandle>();  // lives as long as this tree
    }
    for (auto& c : el.children) attach_scroll_handles(c);
}

// Creates the handle on first request, so it can be asked for before an element with that id
// exists. Later calls with the same id return the same object until an element brings its own.
ScrollHandleRef Surface::scroll_handle(std::string_view id) {
    auto it = scrolls_.find(id);
    if (it != scrolls_.end()) return it->second;
    auto h = std::make_shared<ScrollHandle>();
    scrolls_.emplace(std::string(id), h);
    return h;
}

void Surface::paint(QPainter& p) const {
    PaintState st;
    st.hovered = &hovered_;
    st.drag_over = drag_ ? drag_->target : nullptr;
    ui::paint(root_, p, st);
    scrolling_.paint_bars(root_, p);
    if (drag_) {
        // Centres the ghost on the pointer: at 200, 100 a ghost of 120 by 40 moves the painter by
        // 140, 80. Save and restore keep the shift and the opacity from leaking to the caller.
        p.save();
        p.translate(drag_->position.x - drag_->ghost.layout.bounds.width / 2,
                    drag_->position.y - drag_->ghost.layout.bounds.height / 2);
        p.setOpacity(0.8);
        ui::paint(drag_->ghost, p);
        p.restore();
    }
}

std::vector<const Element*> Surface::hit_path(Point p) const {
    std::vector<const Element*> deferred;
    collect_deferred(root_, deferred);
    // Sorted ascending and searched from the back, so the highest priority is tested first. The
    // stable sort lets the later element win a tie: with priorities 1, 5, 5 in tree order, the
    // last one goes first.
    std::stable_sort(deferred.begin(), deferred.end(), [](const Element* a, const Element* b) {
        return *a->style.deferred_priority < *b->style.deferred_priority;
    });
    for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
        std::vector<const Element*> inner;
        if (hit(**it, p, inner, true)) {
            // The layer's own ancestors still see the event bubble through them.
            std::vector<const Element*> path;
            // The inner path already starts with the layer itself, so it is taken off the ancestor
            // path to avoid being listed twice.
            if (path_to_element(root_, *it, path)) path.pop_back();
            path.insert(path.end(), inner.begin(), inner.end());
            return path;
        }
    }
    std::vector<const Element*> path;
    hit(root_, p, path, true);
    return path;
}

// Walks from the innermost element to the root with one shared context, so a stop in any handler
// ends the walk. Elements without handlers are skipped, which is why the callbacks may use the
// handlers unchecked. The path's pointers must stay valid for the whole walk.
template <class Fn>
void Surface::bubble(const std::vector<const Element*>& path, Point pos, Fn&& fn) {
    EventContext cx(*this, pos);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->handlers) fn(**it, cx);
        if (cx.stopped()) break;
    }
}

// Hover changes are found by comparing ids, since pointers differ after a rebuild; elements
// without an id get no hover calls. Moving from row1 to row2 in the same list calls row1 with
// false and row2 with true, and the list hears nothing.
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
    // Replaced last, because both loops above compare against the previous set.
    hovered_ids_ = std::move(ids);
}

void Surface::mouse_down(const MouseEvent& e) {
    pointer_ = e.position;
    // A press taken by scrolling ends here: it moves no focus and records no press, so no click or
    // drag follows from it.
    if (e.button == MouseButton::Left && scrolling_.press(root_, e.position)) {
        schedule_frames();
        request_repaint();
        return;
    }
    auto path = hit_path(e.position);
    // The press is stored as pointers, ids and generation together, so the release can compare by
    // address in the same tree and by id in a new one.
    pressed_path_ = path;
    pressed_ids_.clear();
    for (const Element* el : path) pressed_ids_.push_back(el->id);
    pressed_generation_ = generation_;
    pressed_at_ = e.position;
    pressed_button_ = e.button;
    // The innermost focusable element with an id takes the focus. If there is none on the path,
    // the focus stays where it was.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Element* el = *it;
        if (el->handlers && el->handlers->focusable && !el->id.empty()) {
            focused_ = el->id;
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
    // Runs before the drag check, so these listeners also hear the release that ends a drag. The
    // path is taken afterwards, so it reflects any tree they may have set.
    deliver_release_anywhere(e);
    auto path = hit_path(e.position);
    if (drag_) {
        // Taken out of the member first, so the surface no longer counts as dragging while the
        // drop handler runs; the local owner keeps the payload alive until then.
        std::unique_ptr<Drag> d = std::move(drag_);
        const Element* target = nullptr;
        // The innermost element accepting exactly the payload's type receives the drop. A drag
        // ends without the mouse-up and click handlers below.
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
    // Keeps the root-first order that bubbling expects. Pressing a button and releasing beside it
    // on the same panel clicks the panel and its ancestors, but not the button.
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
    // Each listener gets a fresh context, so stopping in one does not silence the others.
    for (const MouseHandler& h : handlers) {
        EventContext cx(*this, e.position);
        h(e, cx);
    }
}

void Surface::mouse_move(Point p, std::optional<bool> left_held) {
    pointer_ = p;
    // While a scroll bar is dragged the move goes to it alone: no handlers run and hover is not
    // updated.
    if (scrolling_.dragging()) {
        scrolling_.drag_to(root_, p);
        request_repaint();
        return;
    }
    scrolling_.pointer_at(root_, p);
    schedule_frames();
    // The caller's knowledge of the button wins; without it the surface relies on the press it
    // recorded itself.
    const bool held = left_held.value_or(pressed_at_ && pressed_button_ == MouseButton::Left);
    // The distance is a straight line: 3 across and 3 down is about 4.24 and starts a drag, 3 and
    // 2 is about 3.6 and does not. The generation must match because the pressed path holds raw
    // pointers.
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
        // Worked out afresh on each move, so the highlight goes away once the pointer leaves a
        // matching drop area. Hover continues during a drag, but move handlers are not called.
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
    // After a rebuild the captured element is looked up again by id, so a slider can keep
    // following the pointer while its own handler changes the tree. One without an id loses the
    // capture.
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
    // Comes after the handlers, so hover is computed on the tree they leave behind.
    update_hover(p);
    request_repaint();
}

void Surface::mouse_leave() {
    // Cleared first, so a later layout does not bring the hover back at the old position.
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

void Surface::key_down(const KeyEvent& e) {
    std::vector<const Element*> path;
    // With no focus, or when the focused id is no longer in the tree, the root alone gets the key.
    if (focused_.empty() || !path_to(root_, focused_, path)) path = {&root_};
    bool stopped = false;
    bubble(path, pointer_.value_or(Point{}), [&](const Element& el, EventContext& cx) {
        if (el.handlers->key_down) el.handlers->key_down(e, cx);
        stopped = cx.stopped();
    });
    // Scrolling is the default action for a key: it happens only if no handler stopped the event.
    if (!stopped && scroll_for_key(e, path)) {
        schedule_frames();
        request_repaint();
    }
}

bool Surface::scroll_for_key(const KeyEvent& e, const std::vector<const Element*>& focus_path) {
    if (scrolling_.key(focus_path, e.key, e.modifiers)) return true;
    if (pointer_ && scrolling_.key(hit_path(*pointer_), e.key, e.modifiers)) return true;
    // Neither the focus nor the pointer is in a scroll area: the largest one on screen, the page.
    const Element* largest = nullptr;
    float area = 0;
    auto visit = [&](auto& self, const Element& el) -> void {
        if (el.style.display == Display::None) return;
        // Areas are compared strictly, so the first of two equal ones wins and an empty one is not
        // chosen. A page of 1000 by 800 beats a sidebar of 200 by 800.
        if (el.scroll_handle && el.layout.bounds.width * el.layout.bounds.height > area) {
            largest = &el;
            area = el.layout.bounds.width * el.layout.bounds.height;
        }
        for (const auto& c : el.children) self(self, c);
    };
    visit(visit, root_);
    std::vector<const Element*> page;
    return largest && path_to_element(root_, largest, page) &&
           scrolling_.key(page, e.key, e.modifiers);
}

// Advances scrolling at once and passes on the delay to the next frame, if there is one. Without a
// frame callback nothing is advanced here.
void Surface::schedule_frames() {
    if (!on_frame_due) return;
    if (auto next = scrolling_.advance(root_)) on_frame_due(*next);
}

// Hover is refreshed only once scrolling has settled, since content has then moved under a pointer
// that may have stayed still. The result is the delay to the next step, or empty when none is due.
std::optional<ScrollClock::duration> Surface::advance_animations() {
    auto next = scrolling_.advance(root_);
    if (scrolling_.take_settled() && pointer_) update_hover(*pointer_);
    request_repaint();
    return next;
}

// The innermost element with a cursor of its own decides; one left at the default lets its
// ancestors show through.
Cursor Surface::cursor() const {
    if (drag_) return Cursor::Grabbing;
    for (auto it = hovered_.rbegin(); it != hovered_.rend(); ++it)
        if ((*it)->style.cursor != Cursor::Default) return (*it)->style.cursor;
    return Cursor::Default;
}

}  // namespace ui
