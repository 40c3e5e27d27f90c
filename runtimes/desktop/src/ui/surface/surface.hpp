#pragma once

// A laid-out element tree plus the interaction state that outlives rebuilds: scroll handles by
// id, hover, pointer capture, focus and an active drag. Windows own one; tests drive one directly.
// Its folder holds what sits above the toolkit's rooms, laying out, shaping and painting through
// them: this surface and its scrolling, the window that shows one with what it tells assistive
// tools, and the helpers tests drive a surface with.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/surface/scrolling.hpp"

class QPainter;

namespace ui {

class Surface;
class TextMeasurer;

// Passed to every handler: stop the event from reaching enclosing elements, or reach the window.
class EventContext {
public:
    EventContext(Surface& s, Point pos) : surface_(s), position_(pos) {}
    void stop_propagation() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    Point position() const { return position_; }
    Surface& surface() { return surface_; }
    void focus(std::string_view id);
    void write_clipboard(std::string_view text);
    // Asks the owner for a rebuild (the window coalesces these into one).
    void notify();

private:
    Surface& surface_;
    Point position_;
    bool stopped_ = false;
};

class Surface {
public:
    explicit Surface(TextMeasurer* text = nullptr);
    ~Surface();
    Surface(Surface&&) noexcept;

    // Replaces the tree after a rebuild and lays it out at the current viewport.
    void set_root(Element root);
    void set_viewport(Size size);
    // Before a rebuild: the size the next tree is laid out at. The view reads scroll offsets as it
    // builds, which a layout of the current tree at a new size clamps; at the size it was laid out
    // at, with no area waiting to bring an item into view, that layout would change nothing and
    // is not run.
    void set_viewport_for_rebuild(Size size);
    Size viewport() const { return viewport_; }
    void relayout();
    // The tree is laid out a long column's rows around its view first (ui::layout_in_part) and
    // the rest in slices both ways, one each frame (advance_animations). This lays out what is
    // left at once, for what reads the boxes of the whole page.
    void complete_layout();
    bool layout_complete() const { return partly_laid_out_.empty(); }
    // Builds the rows of long columns that stand empty until laid out (ui::PendingRows), leaving
    // them where they stand: for what reads the whole tree but not its boxes (an assistive tool
    // reading the text). complete_layout builds them too.
    void complete_build();
    // Rows of a long column laid out in each frame after the first: few enough to measure within
    // a frame, a slice costing the rows it adds however many are laid out (ui::layout_more_rows).
    static constexpr std::uint32_t kRowsPerSlice = 400;
    Element& root() {
        settle();
        return root_;
    }
    const Element& root() const {
        settle();
        return root_;
    }
    void paint(QPainter& p) const;
    // With `on` (off by default), the vector pictures a tree shows in view that draw on demand
    // are drawn on background threads as soon as it is laid out, at the pixels the surface's last
    // paint would draw them at, so the frame painting the tree finds them drawn, or waits for the
    // one still being drawn, instead of drawing each in turn. For a surface painted on screen.
    void draw_pictures_ahead(bool on) { ahead_ = on; }

    // The handle keeping the scroll offset of the container with this id.
    ScrollHandleRef scroll_handle(std::string_view id);

    // Input in window coordinates.
    void mouse_down(const MouseEvent& e);
    void mouse_up(const MouseEvent& e);
    // Without a held state the left button counts as held between a left press and its release.
    void mouse_move(Point p, std::optional<bool> left_held = std::nullopt);
    void mouse_leave();
    // Scrolls what is under the pointer; smooth deltas (a wheel's notches) glide over the next
    // frames, others (a touchpad's pixels) move at once.
    void wheel(Point p, float dx, float dy, bool smooth = false);
    // Goes to the focused element's handlers, innermost first, then to the focus keys: Tab moves
    // focus, Enter and Space click the focused control, Escape dismisses, arrows move within a
    // composite control or step a value. A scroll key nobody used then scrolls the area holding
    // the focus, else the one under the pointer, else the largest on screen. False when nothing
    // took the key.
    bool key_down(const KeyEvent& e);
    // Moves scrolling on to the clock's time (glides, bars fading, hover once a scroll settles);
    // answers how soon the next frame is due, nothing when all is still.
    std::optional<ScrollClock::duration> advance_animations();
    Scrolling& scrolling() { return scrolling_; }

    // Topmost element path under a point, root first, deferred layers taking precedence.
    std::vector<const Element*> hit_path(Point p) const;

    // The elements of the tree holding a native widget's place and the deferred layers, in tree
    // order, found once as the tree is set: a frame that moves them (a scroll) reads these
    // instead of walking the tree.
    struct NativePlace {
        const Element* element;
        // The boxes that cut what it shows, outermost first: those that clip, from the innermost
        // deferred layer around it on (a layer is drawn above the boxes it is declared in).
        std::vector<const Element*> clippers;
        int layer;  // the deferred layer it lies in (an index into deferred_layers), -1 for none
        std::vector<const Element*> path;  // from the root to it, both included
    };
    struct LayerPlace {
        const Element* element;
        int priority;
        int outer;  // the layer it lies in, -1 for none
        std::vector<const Element*> path;  // from the root to it, both included
    };
    const std::vector<NativePlace>& native_places() const {
        rebase_places();
        return natives_;
    }
    const std::vector<LayerPlace>& deferred_layers() const {
        rebase_places();
        return layers_;
    }
    // The part of the window a native place's clipping boxes let it show; its boxes settled
    // first (see below).
    Rect visible_part(const NativePlace& place) const;
    // Scrolling leaves the boxes of long lists where they were until they are read (see
    // ui/paint/paint.hpp): whoever reads bounds outside painting and hit testing settles what it reads
    // (a layer's with this), and root() settles the whole tree.
    void settle_layer(const LayerPlace& layer) const;
    Cursor cursor() const;
    // Focus, kept by key (see ui/focus.hpp) across rebuilds.
    const std::string& focused() const { return focused_; }
    // The focused element and the path to it, root first; empty when nothing holds focus.
    std::vector<const Element*> focused_path() const;
    const Element* focused_element() const;
    // Whether focus came from the keyboard, so its ring shows.
    bool focus_visible() const { return focus_visible_; }
    void set_focus(std::string_view key, bool keyboard = false);
    // Tab and Shift+Tab: the next or previous tabbable element, inside the open modal scope if any,
    // wrapping around.
    bool focus_next(bool forward);
    void set_focus_ring_color(Color c) { focus_ring_ = c; }
    // What a keyboard or an assistive tool does to the element with this key: the click a
    // pointer would give at its centre (false when it takes no clicks), and one step of its value.
    bool activate(std::string_view key);
    bool step(std::string_view key, int by);
    bool dragging() const { return drag_ != nullptr; }

    // Runs what Escape closes (the dismiss of the focused element or around it, else of the
    // topmost modal element); false when there is none.
    bool dismiss();

    // Owner hooks.
    std::function<void()> on_repaint;
    std::function<void()> on_notify;
    std::function<void(const std::string&)> on_clipboard;
    // Focus moved to another element (a native editor among them).
    std::function<void()> on_focus_changed;
    // Asks the owner for a call of advance_animations after the wait.
    std::function<void(ScrollClock::duration)> on_frame_due;
    // Draws between the tree and its deferred layers, in the painter of paint().
    std::function<void(QPainter&)> on_paint_under_layers;

private:
    struct Drag;
    struct Adoption;
    // One walk of a tree just set, before it is laid out: attaches the scroll handles and finds
    // the scroll areas, whether any element is modal, and whether the focused one is still there.
    void adopt(Element& el, const Element* area, bool shown, Adoption& found);
    // Starts drawing the pictures the walk found (each the path to it, root first) that lie in
    // view, laid out, and are not drawn at their pixels yet.
    void start_pictures_ahead(const std::vector<std::vector<const Element*>>& pictures) const;
    void update_hover_after_layout();
    // Lays the tree out, `more_rows` more rows of each long column than the last layout did, and
    // asks for the frame that lays out the next slice while some are left. The layout names the
    // columns it left in part: no walk of the tree finds them.
    void lay_out_in_part(std::uint32_t more_rows);
    void relayout_in_part(std::uint32_t more_rows);
    // The next slice of rows of the columns left in part, the rest of the tree as it is where it
    // can be (ui::layout_more_rows), else laid out again.
    void lay_out_more_rows(std::uint32_t more_rows);
    // Whether an area left rows for later where its view now lies.
    bool view_past_laid_out_rows() const;
    // Tells the handles of rows flowing in an area around their element where its view lies.
    void follow_views() const;
    bool beyond_built_rows() const;
    void update_hover(Point p);
    // Moves focus into a modal scope that opened, back out of one that closed, and on from an
    // element that went away to its neighbour in the old tree (given when something held focus);
    // true when focus moved.
    bool keep_focus_after_rebuild(const Element* old_root, const Adoption& found);
    bool move_within_composite(std::string_view key);
    void scroll_into_view(const std::vector<const Element*>& path);
    void paint_focus_ring(QPainter& p) const;
    void schedule_frames();
    bool scroll_for_key(const KeyEvent& e, const std::vector<const Element*>& focus_path);
    // Also asks for a rebuild when an area moved past the rows its list built.
    void request_repaint() const;
    // Runs handlers innermost first until one stops the event.
    void deliver_release_anywhere(const MouseEvent& e);
    template <class Fn>
    void bubble(const std::vector<const Element*>& path, Point pos, Fn&& fn);

    TextMeasurer* text_;
    bool ahead_ = false;
    // How the last paint mapped the tree's units to the pixels it drew pictures at: its painter's
    // scale and its device's pixel ratio (none before the first paint).
    mutable double painted_scale_x_ = 0, painted_scale_y_ = 0, painted_ratio_ = 1;
    Element root_;
    Size viewport_;
    std::map<std::string, ScrollHandleRef, std::less<>> scrolls_;
    // The lists of this tree that built only some of their rows: a scrolling area's own, or an
    // element's whose rows flow in the innermost area around it (none: the window scrolls them).
    struct PartlyBuilt {
        ScrollHandleRef handle;
        const Element* rows = nullptr;
        const Element* area = nullptr;
        std::vector<const Element*> path;  // from the root to `rows`, both included
    };
    // Settles the whole tree when anything moved since it was last settled.
    void settle() const;
    // Moves of the bounds besides the scrolling's, and the count of both the tree was settled at.
    std::uint64_t placed_ = 0;
    mutable std::uint64_t settled_at_ = 0;
    std::vector<PartlyBuilt> partly_built_;
    // Found with the root at `places_root_`: a surface that moved holds its root elsewhere (its
    // other elements stay where they were).
    mutable std::vector<NativePlace> natives_;
    mutable std::vector<LayerPlace> layers_;
    mutable const Element* places_root_ = nullptr;
    void rebase_places() const;
    // The long columns the last layout left rows of for later.
    std::vector<const Element*> partly_laid_out_;
    std::vector<const Element*> hovered_;
    std::set<std::string> hovered_ids_;
    std::vector<std::string> pressed_ids_;
    std::vector<const Element*> pressed_path_;
    unsigned generation_ = 0, pressed_generation_ = 0;
    std::optional<Point> pointer_, pressed_at_;
    MouseButton pressed_button_ = MouseButton::Left;
    std::string capture_id_;
    const Element* capture_ = nullptr;
    std::string focused_;
    bool focus_visible_ = false;
    // The open modal scope, and what held focus before it opened (focus goes back there).
    std::string scope_key_, opener_key_;
    Color focus_ring_ = Color::rgb(0x3B82F6);
    std::unique_ptr<Drag> drag_;
    Scrolling scrolling_;
};

}  // namespace ui
