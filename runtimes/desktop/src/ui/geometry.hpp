#pragma once

// Plain geometry in logical pixels, shared by the layout engine (Qt-free) and the painter.

#include <algorithm>
#include <limits>

namespace ui {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Point {
    float x = 0;
    float y = 0;
};

struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    Point center() const { return {x + width / 2, y + height / 2}; }
    Rect intersected(const Rect& o) const {
        float l = std::max(x, o.x), t = std::max(y, o.y);
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
    }
    bool operator==(const Rect&) const = default;
};

// Four values in CSS order: top, right, bottom, left.
template <class T>
struct Edges {
    T top{}, right{}, bottom{}, left{};
    bool operator==(const Edges&) const = default;
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct Corners {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
    bool operator==(const Corners&) const = default;
};

}  // namespace ui
