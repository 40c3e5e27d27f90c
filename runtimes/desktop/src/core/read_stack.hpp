#pragma once

// The items of one container being read gather on a stack shared by every container of their
// kind (nested containers' items above them, gone again before they return) and move once into a
// vector of their exact size, taken through the page-tree arena's allocator. Grown item by item, a
// vector is reallocated and its items moved several times, and the blocks it leaves behind become
// holes between the tree's own blocks, which makes freeing the tree slower.
//
// The stack itself grows in chunks of a fixed size that never move: a stack held in one vector was
// reallocated as it doubled, moving every item read so far each time, and on a thread that had
// read nothing yet a page of a hundred thousand nodes touched twice their memory again on the way.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/tree_arena.hpp"

namespace core {

template <class T>
class ReadStack {
public:
    // About 64 KiB a chunk: few enough allocations for a long list, and below the size the C
    // library maps afresh from the system for every allocation.
    static constexpr std::size_t kChunkItems = std::max<std::size_t>(16, (std::size_t{64} << 10) / sizeof(T));

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    T& operator[](std::size_t i) noexcept { return chunks_[i / kChunkItems][i % kChunkItems]; }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        const std::size_t chunk = size_ / kChunkItems;
        if (chunk == chunks_.size()) {
            chunks_.emplace_back().reserve(kChunkItems);
        }
        T& item = chunks_[chunk].emplace_back(std::forward<Args>(args)...);
        ++size_;
        return item;
    }
    void push_back(T&& item) { emplace_back(std::move(item)); }

    // Moves the items from `base` up into `out`, in order, and takes them off the stack.
    template <class Out>
    void move_out_from(std::size_t base, Out& out) {
        out.reserve(out.size() + (size_ - base));
        std::size_t i = base;
        while (i < size_) {
            auto& chunk = chunks_[i / kChunkItems];
            const std::size_t from = i % kChunkItems;
            for (std::size_t k = from; k < chunk.size(); ++k) out.push_back(std::move(chunk[k]));
            i += chunk.size() - from;
        }
        truncate(base);
    }

    // Destroys the items from `n` up. One chunk beyond the last in use stays for the next items, so
    // a list ending by a chunk's edge does not allocate and free it over and over; the rest go back.
    void truncate(std::size_t n) noexcept {
        while (size_ > n) {
            auto& chunk = chunks_[(size_ - 1) / kChunkItems];
            const std::size_t drop = std::min(size_ - n, chunk.size());
            chunk.erase(chunk.end() - static_cast<std::ptrdiff_t>(drop), chunk.end());
            size_ -= drop;
        }
        const std::size_t keep = n / kChunkItems + 2;
        if (chunks_.size() > keep) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(keep), chunks_.end());
    }

    // Chunks held, for tests.
    std::size_t chunk_count() const noexcept { return chunks_.size(); }

private:
    std::vector<std::vector<T>> chunks_;
    std::size_t size_ = 0;
};

// fill() pushes the container's items onto `stack`; an error leaves the stack as it was.
template <class T, class Fill>
TreeVector<T> read_exact(ReadStack<T>& stack, Fill&& fill) {
    const std::size_t base = stack.size();
    try {
        fill();
    } catch (...) {
        stack.truncate(base);
        throw;
    }
    TreeVector<T> items;
    stack.move_out_from(base, items);
    return items;
}

}  // namespace core
