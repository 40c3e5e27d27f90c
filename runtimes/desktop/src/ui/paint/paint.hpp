#pragma once

// Paints a laid-out element tree with QPainter: shadows, backgrounds, borders, content, children
// in z order with clipping, then deferred layers above everything by priority. Its folder holds
// the painter and the shared-memory picture a window presents; the pixel-run blitter it shares
// with the text cache is ui/paint_blit.hpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/element.hpp"

class QPainter;
class QPainterPath;

namespace ui {

struct PaintState {
    const std::vector<const Element*>* hovered = nullptr;  // hit path under the pointer
    const Element* drag_over = nullptr;                    // drop target under a matching drag
    // Draws between the tree and its deferred layers (what native widgets hide under a layer).
    const std::function<void(QPainter&)>* under_layers = nullptr;
    // A scroll glides: the frame copies kept pictures but makes none.
    bool gliding = false;
};

void paint(const Element& root, QPainter& p, const PaintState& state = {}, const TextStyle& base = {});

// Children in paint order: by z-index, positioned ones after in-flow ones, else tree order.
std::vector<const Element*> paint_order_of(const Element& el);
// Whether that is the tree's order.
bool paints_in_tree_order(const Element& el);

// Painted shadows are kept for repaints up to this many bytes of pixels (and 256 of them).
inline constexpr std::size_t kMaxCachedShadowBytes = 48u * 1024 * 1024;
// The bytes the kept shadows hold now.
std::size_t cached_shadow_bytes();
// Lets the kept shadows go that no paint drew since the last call: for a window that has settled,
// those of the views it left, which hold pictures for as long as the window stays open. A shadow
// drawn again is blurred again and kept. On the thread that paints.
void drop_undrawn_shadows();

// Pictures of filled shapes are kept to copy for later fills of the same shape, up to this many
// bytes of pixels (and 512 of them).
inline constexpr std::size_t kMaxKeptFillBytes = 8u * 1024 * 1024;
// The bytes the kept fills hold now.
std::size_t kept_fill_bytes();
// Lets the kept fills (and the kept lines of text) go, for a window that has settled: they pay
// for themselves over the frames of a scroll or a hover, not while nothing is drawn. The next
// fills of a shape keep it again. On the thread that paints.
void drop_kept_fills();

// The paths of boxes kept now, by their exact geometry, for the frames that draw them again.
std::size_t kept_path_count();
// Lets the kept paths go that no paint asked for since the last call: for a window that has
// settled, the boxes of the views it left (or scrolled away from). The next paint of a box keeps
// it again. On the thread that paints.
void drop_unasked_paths();

// Where a laid-out element and its subtree can paint, from its box, its shadows and its
// children's reach: a box wholly outside the visible area is not descended into. Unbounded for a
// deferred layer (it paints above everything) and for children that scroll within a box that
// does not clip them (they move without a layout).
namespace detail {
Rect paint_reach_of(const Element& el);
}
// Layout asks it of every box, most of which are leaves neither deferred nor grown by a shadow
// (nothing rare in their style): their reach is their box, answered here without a call.
inline Rect paint_reach(const Element& el) {
    if (el.children.empty() && !el.style.rare && !el.style.deferred_priority)
        return el.layout.bounds;
    return detail::paint_reach_of(el);
}

// The children of a laid-out box with many of them, indexed once per layout so that painting and
// hit testing enter only those that can meet the part in view: along the vertical axis, the
// running extremes of their reach (which lie in flow order in a column), relative to where the
// children were placed, so a scroll of the box leaves it true. And their paint order, where it is
// not the tree's.
struct ChildIndex {
    Point origin;  // the children's origin (the box's corner less its scroll offset) when placed
    // From the first child to each: the lowest bottom any of them reaches; from each to the
    // last: the highest top. Empty when some child's reach is not known: all are entered.
    std::vector<float> bottoms, tops;
    std::vector<std::uint32_t> order;  // empty: tree order
    std::size_t count = 0;             // the children it was made for
    Rect reach{0, 0, -1, -1};  // what the children reach together, relative to `origin`
};
// Children fewer than this are walked as they are.
inline constexpr std::size_t kIndexedChildren = 32;
namespace detail {
void index_children_of(Element& el);
}
// Makes the index of a box whose children are placed and their reach known (layout calls it, for
// every box: one with few children and no rare block has no index to make or drop).
inline void index_children(Element& el) {
    if (el.children.size() < kIndexedChildren && !el.rare) return;
    detail::index_children_of(el);
}
// The children [begin, end) whose reach can meet the band from `top` to `bottom` (window
// coordinates): all of them without an index.
struct ChildRange {
    std::size_t begin, end;
};
ChildRange children_meeting(const Element& el, float top, float bottom);

// Scrolling moves boxes without a layout. A box whose children are indexed (see above) moves
// without them: they stay where they were placed, and are placed again as they are read, which
// for a frame of a long list is the few in view. Whatever reads the bounds of a box below one
// settles it first: painting and hit testing the children they enter, the surface what it reads
// (and its whole tree for whoever asks for its root). A child stands where it was placed while its
// bounds are its parent's origin plus its position, so that settling one twice does nothing.
//
// Places a laid-out box again at a new origin, its subtree with it as far as indexed boxes.
void place_moved(Element& el, float origin_x, float origin_y);
// Whether a box's children are placed again only as they are read.
bool moves_children_lazily(const Element& el);
// Settles the children [begin, end) of a box that is itself settled.
void settle_children(const Element& el, std::size_t begin, std::size_t end);
// Settles each element of a path, root first: each child of the one before it.
void settle_path(const std::vector<const Element*>& path);
// Settles every box of a tree.
void settle_tree(const Element& root);

// The rectangles a deferred layer draws on, in the tree's coordinates: each box of it that draws
// anything (background, border, shadows, text, picture, painter), with its shadows, cut by the
// boxes inside the layer that clip. Deferred layers nested in it are left out: they are layers of
// their own. An empty box that only holds the layer's place (a full-window wrapper) adds nothing.
std::vector<Rect> layer_ink(const Element& layer);

// A rounded rectangle with per-corner radii scaled down as CSS does when they overlap.
QPainterPath rounded_path(const Rect& r, const Corners& radii);

}  // namespace ui
