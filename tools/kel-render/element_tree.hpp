#pragma once

// The laid-out element tree kel-render prints: one line of JSON, each element with its id, its
// bounds, an image flag and its text, the links of a text with their runs' first lines' boxes,
// then its children.

#include <functional>
#include <string_view>

namespace ui {
class Element;
}

namespace kel_render {

// Writes the tree of `root` to `sink`, in order, a part of some tens of kilobytes at a time: a
// long page's tree is written as it is made, not held whole.
void write_element_tree(const ui::Element& root,
                        const std::function<void(std::string_view)>& sink);

}  // namespace kel_render
