#pragma once

// The items of one container being read gather on a stack shared by every container of their
// kind (nested containers' items above them, gone again before they return) and move once into a
// vector of their exact size, taken through the page-tree arena's allocator. Grown item by item, a
// vector is reallocated and its items moved several times, and the blocks it leaves behind become
// holes between the tree's own blocks, which makes freeing the tree slower.

#include <cstddef>
#include <iterator>
#include <vector>

#include "core/tree_arena.hpp"

namespace core {

// fill() pushes the container's items onto `stack`; an error leaves the stack as it was.
template <class T, class Fill>
TreeVector<T> read_exact(std::vector<T>& stack, Fill&& fill) {
    const std::size_t base = stack.size();
    const auto from = [&] { return stack.begin() + static_cast<std::ptrdiff_t>(base); };
    try {
        fill();
    } catch (...) {
        stack.erase(from(), stack.end());
        throw;
    }
    TreeVector<T> items(std::make_move_iterator(from()), std::make_move_iterator(stack.end()));
    stack.erase(from(), stack.end());
    return items;
}

}  // namespace core
