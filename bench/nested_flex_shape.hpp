#pragma once

// The huge nested flex tree both layout benchmarks lay out (ours in ui_layout_bench.cpp, the
// yardstick engine's in yoga/), described once so the two trees stay the same: ten children per
// level, four levels, 10,000 leaves, alternating rows and columns, half the leaves with fixed
// sizes and half sized by grow and content.

#include "ui/element.hpp"

namespace nested_flex {

inline constexpr int kDepth = 4;
inline constexpr int kChildren = 10;
inline constexpr float kViewportWidth = 1280, kViewportHeight = 800;

struct Node {
    bool leaf = false;
    bool column = false;  // a container's direction
    float grow = 0;
    float width = -1, height = -1;  // -1: auto
    float min_height = -1;          // -1: auto
    float padding = 0;
    float gap = 0;  // between a container's children, on its main axis
};

// The node at `depth` levels above the leaves, the `index`th child of its parent.
inline Node node_at(int depth, int index) {
    Node n;
    if (depth == 0) {
        n.leaf = true;
        if (index % 2 == 0) {
            n.width = float(4 + index);
            n.height = 6;
        } else {
            n.grow = 1;
            n.min_height = 4;
            n.padding = 1;
        }
        return n;
    }
    n.gap = 2;
    n.padding = 1;
    n.column = depth % 2 == 0;
    if (index % 3 == 0) n.grow = 1;
    return n;
}

// The tree as the toolkit's elements.
inline ui::Element ui_tree(int depth = kDepth, int index = 0) {
    const Node n = node_at(depth, index);
    ui::Element box = ui::div();
    if (n.width >= 0) box.w(n.width);
    if (n.height >= 0) box.h(n.height);
    if (n.min_height >= 0) box.min_h(n.min_height);
    if (n.grow > 0) box.grow(n.grow);
    if (n.padding > 0) box.p(n.padding);
    if (n.leaf) return box;
    box.gap(n.gap);
    if (n.column)
        box.flex_col();
    else
        box.flex_row();
    for (int i = 0; i < kChildren; ++i) box.child(ui_tree(depth - 1, i));
    return box;
}

}  // namespace nested_flex

// The yardstick engine's own "huge nested layout": ten children a level, four levels, every box
// 10 × 10 with grow 1 and no shrink, columns at the top and every second level, rows between. It
// has no gap, padding or content-sized box, so both engines must give it the same boxes.
namespace yardstick_nested {

inline constexpr int kDepth = 4;
inline constexpr int kChildren = 10;

// Whether the level `depth` above the leaves lays its children out in a column.
inline bool column_at(int depth) { return depth % 2 == 0; }

inline ui::Element ui_tree(int depth = kDepth) {
    ui::Element box = ui::div();
    box.shrink(0);
    if (depth < kDepth) box.w(10).h(10).grow(1);
    if (depth == 0) return box;
    if (column_at(depth))
        box.flex_col();
    else
        box.flex_row();
    for (int i = 0; i < kChildren; ++i) box.child(ui_tree(depth - 1));
    return box;
}

}  // namespace yardstick_nested
