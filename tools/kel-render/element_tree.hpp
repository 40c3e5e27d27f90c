#pragma once

// The laid-out element tree kel-render prints: one line of JSON, each element with its id, its
// bounds, an image flag and its text, the links of a text with their runs' first lines' boxes,
// then its children.

#include <cstddef>
#include <functional>
#include <string_view>

namespace core {
class PieceRunner;
}
namespace ui {
class Element;
}

namespace kel_render {

// A list of at least `min_children` children is written in pieces of `children_per_piece`
// children on a runner's threads; shorter lists are not worth handing over.
struct TreePieces {
    std::size_t min_children = 4096;
    std::size_t children_per_piece = 512;
};

// Writes the tree of `root` to `sink`, in order, a part of some tens of kilobytes at a time: a
// long page's tree is written as it is made, not held whole. With a runner, each long list of
// children is written a few pieces at a time on its threads and the pieces go to `sink` in the
// list's order, so the text is the same as without one.
void write_element_tree(const ui::Element& root,
                        const std::function<void(std::string_view)>& sink,
                        core::PieceRunner* runner = nullptr, TreePieces pieces = {});

}  // namespace kel_render
