#pragma once

// Test helpers: render a tree offscreen, look elements up by id after layout, and send synthetic
// input to an element's centre through the real hit testing.

#include <QImage>
#include <optional>
#include <string>
#include <string_view>

#include "ui/surface/surface.hpp"

namespace ui {

QImage render_offscreen(Element root, Size size, QColor background = Qt::white);
QImage render_offscreen(const Surface& surface, QColor background = Qt::white);

struct Found {
    const Element* element = nullptr;
    Rect bounds;
    const Style* style = nullptr;
    std::string text;
};
std::optional<Found> find(const Element& root, std::string_view id);

// Each sends input at the centre of the element with this id; false if no such element.
bool dispatch_click(Surface& s, std::string_view id, int click_count = 1, MouseButton b = MouseButton::Left);
bool dispatch_press(Surface& s, std::string_view id, MouseButton b = MouseButton::Left);
bool dispatch_release(Surface& s, std::string_view id, MouseButton b = MouseButton::Left);
bool dispatch_move(Surface& s, std::string_view id);
bool dispatch_wheel(Surface& s, std::string_view id, float dx, float dy);
bool dispatch_drop(Surface& s, std::string_view from_id, std::string_view to_id);
void dispatch_key(Surface& s, std::string_view key, Modifiers m = {});

}  // namespace ui
