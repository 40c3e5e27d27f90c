#pragma once

// What the user does to scroll areas: the wheel and the touchpad, the scroll keys and the overlay
// scroll bars. Offsets move without any layout: only the bounds below the moved area are placed
// again. The surface owns one and hands it the events and the frames.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

class QPainter;

namespace ui {

using ScrollClock = std::chrono::steady_clock;

class Scrolling {
public:
    // The clock that times glides and the scroll bars' fading; tests pass their own.
    std::function<ScrollClock::time_point()> clock = [] { return ScrollClock::now(); };

    // The tree was laid out afresh: the areas are found again in it. Calls that need the areas
    // take the tree's root, so a surface that moved (and its root with it) finds them again too.
    void tree_replaced(const Element& root);

    // Finds a tree's areas during a walk its owner makes of it anyway (see below), so that a new
    // tree is not walked once more for them.
    class AreaFinder;
    // As above, with the areas such a walk of this tree found.
    void tree_replaced(const Element& root, AreaFinder&& found);

    // Scrolls the areas on the path (root first) by a delta, innermost first: what an area cannot
    // take at its end goes on to the one around it. Smooth deltas glide there over the next frames
    // (a mouse wheel's notches); others move at once (a touchpad's pixels). True when anything
    // moves.
    bool wheel(const std::vector<const Element*>& path, float dx, float dy, bool smooth);
    // A scroll key (PageUp, PageDown, Home, End, Space, the arrows) for the innermost area on the
    // path; true when it was one and the area moves.
    bool key(const std::vector<const Element*>& path, std::string_view key, const Modifiers& mods);

    // The overlay scroll bars under the pointer: a press on a thumb drags it, a press elsewhere
    // in a track pages towards the pointer. True when a bar took the press.
    bool press(const Element& root, Point p);
    bool dragging() const { return drag_.has_value(); }
    bool gliding() const { return !glides_.empty(); }
    void drag_to(const Element& root, Point p);
    // Ends a press a bar took; false when the press was not the bars'.
    bool release();
    // Pointer moves: an area the pointer enters shows its bars, a hovered track keeps them.
    void pointer_at(const Element& root, std::optional<Point> p);

    // Moves glides on and fades bars at the clock's time. Answers how soon the next frame is
    // due (zero: at once, while anything glides or fades), or nothing when all is still.
    std::optional<ScrollClock::duration> advance(const Element& root);
    // Whether offsets moved and have since stood still a while (hover is worked out again then:
    // not on every frame of a scroll).
    bool take_settled();
    // How many times offsets moved boxes, so far.
    std::uint64_t placements() const { return placements_; }
    void paint_bars(const Element& root, QPainter& p) const;

private:
    // A scroll area of the tree and the clipping boxes around it, outermost first.
    struct Area {
        Element* el;
        std::vector<const Element*> clippers;
        std::vector<const Element*> path;  // from the root to the area, both included
    };
    struct Glide {
        ScrollHandleRef handle;
        Point from, to;
        ScrollClock::time_point start;
        ScrollClock::duration length;
        // To the end of the content, wherever the rows measured on the way put it.
        bool to_end = false;
    };
    struct Drag {
        ScrollHandleRef handle;
        bool vertical;
        float grab;  // pointer distance from the thumb's start along the track
    };

    void refresh(const Element& root) const;
    // Brings the areas' boxes, and the boxes around them, to where the scrolling put them.
    void settle_areas() const;
    Area* area_of(const ScrollHandle* h) const;
    // The part of an area's padding box that shows through the boxes clipping it.
    Rect visible(const Area& a) const;
    // Where an area is going: a glide's end, else where it stands.
    Point target(const ScrollHandle& h) const;
    void move_to(Element& area, Point to, bool smooth);
    void shown(const ScrollHandle& h) { active_[&h] = clock(); }
    float bar_opacity(const ScrollHandle& h) const;

    // Found in the tree whose root was at `tree_`; the surface owns the tree, so the areas it
    // moves are its own.
    mutable std::vector<Area> areas_;
    mutable const Element* tree_ = nullptr;
    std::vector<Glide> glides_;
    std::map<const ScrollHandle*, ScrollClock::time_point> active_;
    const ScrollHandle* hovered_track_ = nullptr;
    const ScrollHandle* hovered_area_ = nullptr;
    std::optional<Drag> drag_;
    bool pressed_ = false;
    bool moved_ = false;
    ScrollClock::time_point last_move_;
    std::uint64_t placements_ = 0;
};

// Given each area a walk meets (see is_area) that is shown, with its ancestors, root first.
class Scrolling::AreaFinder {
public:
    static bool is_area(const Element& el) {
        return el.scroll_handle &&
               (el.style.overflow_x == Overflow::Scroll || el.style.overflow_y == Overflow::Scroll);
    }
    void add(Element& area, const std::vector<const Element*>& ancestors);

private:
    friend class Scrolling;
    std::vector<Area> areas_;
};

}  // namespace ui
