/*
 * Drives a Surface without a window, for tests. Input helpers share one path: a depth-first search
 * of the laid-out tree gives the bounds for an id, their centre becomes the pointer position, and
 * the event goes to the Surface's own mouse handlers. Positions come from the last layout, so the
 * surface needs its root set first. Keys skip the search and go straight to the surface.
 */
#include "ui/surface/testing.hpp"

#include <QPainter>

#include "ui/text/text.hpp"

namespace ui {

QImage render_offscreen(const Surface& surface, QColor background) {
    Size sz = surface.viewport();
    // Rounded up so a fractional viewport keeps its last partial pixel: 100.2 wide gives 101
    // columns.
    QImage img(int(std::ceil(sz.width)), int(std::ceil(sz.height)), QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    QPainter p(&img);
    surface.paint(p);
    p.end();
    return img;
}

QImage render_offscreen(Element root, Size size, QColor background) {
    Surface s;
    // Set before the root, whose layout depends on the viewport.
    s.set_viewport(size);
    s.set_root(std::move(root));
    return render_offscreen(s, background);
}

namespace {
std::optional<Found> find_in(const Element& el, std::string_view id, TextStyle text) {
    if (el.id == id) return Found{&el, el.layout.bounds, &el.style, el.text()};
    // `text` is this call's own copy, so the style reaches the element's links and descendants but
    // not its siblings.
    el.style.text.apply_to(text);
    for (const auto& r : el.runs)
        if (r.link && r.link->id == id)
            if (auto box = link_bounds(el, text, r.link.get()))
                return Found{r.link.get(), *box, &r.link->style, r.text};
    for (const auto& c : el.children)
        if (auto f = find_in(c, id, text)) return f;
    return std::nullopt;
}
}  // namespace

std::optional<Found> find(const Element& root, std::string_view id) {
    return find_in(root, id, {});
}

namespace {
std::optional<Point> centre(const Surface& s, std::string_view id) {
    auto f = find(s.root(), id);
    if (!f) return std::nullopt;
    return f->bounds.center();
}
}  // namespace

bool dispatch_press(Surface& s, std::string_view id, MouseButton b) {
    auto c = centre(s, id);
    if (!c) return false;
    s.mouse_move(*c);
    s.mouse_down({*c, b, 1, {}});
    return true;
}

bool dispatch_release(Surface& s, std::string_view id, MouseButton b) {
    // Looked up afresh, so a release follows an element that the press moved; no move is sent
    // first.
    auto c = centre(s, id);
    if (!c) return false;
    s.mouse_up({*c, b, 1, {}});
    return true;
}

bool dispatch_click(Surface& s, std::string_view id, int click_count, MouseButton b) {
    auto c = centre(s, id);
    if (!c) return false;
    s.mouse_move(*c);
    s.mouse_down({*c, b, click_count, {}});
    s.mouse_up({*c, b, click_count, {}});
    return true;
}

bool dispatch_move(Surface& s, std::string_view id) {
    auto c = centre(s, id);
    if (!c) return false;
    s.mouse_move(*c);
    return true;
}

bool dispatch_wheel(Surface& s, std::string_view id, float dx, float dy) {
    auto c = centre(s, id);
    if (!c) return false;
    s.wheel(*c, dx, dy);
    return true;
}

bool dispatch_drop(Surface& s, std::string_view from_id, std::string_view to_id) {
    // Both ends are resolved before any input, so a missing target leaves no half-finished drag.
    auto from = centre(s, from_id), to = centre(s, to_id);
    if (!from || !to) return false;
    s.mouse_move(*from);
    s.mouse_down({*from, MouseButton::Left, 1, {}});
    // Travel in steps, as a real pointer does, so the drag starts before reaching the target.
    for (int i = 1; i <= 4; ++i)
        s.mouse_move({from->x + (to->x - from->x) * float(i) / 4, from->y + (to->y - from->y) * float(i) / 4});
    // Step 4 of 4 already put the pointer here.
    s.mouse_up({*to, MouseButton::Left, 1, {}});
    return true;
}

void dispatch_key(Surface& s, std::string_view key, Modifiers m) { s.key_down({std::string(key), {}, m}); }

}  // namespace ui
