#pragma once

// Page trees read from text take their memory from an arena, through the allocator the node types'
// containers are declared with (core::TreeAllocator: a node's children, JSON arrays and objects,
// name maps). While a TreeArenaScope is open on a thread, those containers' blocks of up to
// kTreeArenaLargestBlock bytes are cut one after another from chunks of 256 KiB, and a chunk goes
// back once every block cut from it has been freed, on whichever thread. A tree read into the C
// library's heap was many thousands of small blocks, each with its header and its own walk through
// the heap's lists when freed, scattered over more memory than the processor's caches hold; read
// into the arena it lies packed in the order it was read and is freed by counting.
//
// Nothing else passes through the arena: other allocations on the thread, and the strings the
// nodes hold, are the heap's, inside a scope or not. Outside a scope the allocator is the heap's
// too. A block tells where it lives by its address, so a tree is freed, moved, copied and edited as
// any other value, and nothing that holds one needs to know.

#include <cstddef>
#include <new>
#include <vector>

namespace core {

inline constexpr std::size_t kTreeArenaLargestBlock = 16 * 1024;
inline constexpr std::size_t kTreeArenaChunkBytes = std::size_t{256} << 10;

// Opened by the page-tree readers for the length of a read; scopes nest.
class TreeArenaScope {
public:
    TreeArenaScope() noexcept;
    ~TreeArenaScope();
    TreeArenaScope(const TreeArenaScope&) = delete;
    TreeArenaScope& operator=(const TreeArenaScope&) = delete;
};

// A block from the arena inside a scope, else from the heap; freed by its address.
void* tree_allocate(std::size_t bytes);
void tree_deallocate(void* p, std::size_t bytes) noexcept;

// The node types' allocator. Stateless, so containers move and swap their blocks between arena
// and heap freely.
template <class T>
struct TreeAllocator {
    using value_type = T;

    TreeAllocator() noexcept = default;
    template <class U>
    TreeAllocator(const TreeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(tree_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { tree_deallocate(p, n * sizeof(T)); }

    friend bool operator==(const TreeAllocator&, const TreeAllocator&) noexcept { return true; }
};

template <class T>
using TreeVector = std::vector<T, TreeAllocator<T>>;

// Makes the system map the pages wholly inside [p, p + bytes) now, as writing them would, without
// changing what they hold; nothing where the system cannot. Threads that each commit a part of a
// large block share the cost of its first touch, which one thread writing it pays alone.
void commit_pages(void* p, std::size_t bytes) noexcept;

// Whether a block was cut from the arena.
bool in_tree_arena(const void* p) noexcept;
// Chunks holding at least one live block, the chunk a thread is cutting from included.
std::size_t tree_arena_chunks_in_use() noexcept;
// Chunks kept, emptied, for the next reads.
std::size_t tree_arena_chunks_kept() noexcept;

// How many empty chunks stay in memory for the next reads; beyond that an emptied chunk's pages go
// back to the system at once. The C library trims its heap likewise, and benchmarks pin both.
void set_tree_arena_kept_chunks(std::size_t chunks) noexcept;
// Gives the pages of every kept chunk back to the system (the program's idle trim).
void release_kept_tree_arena_chunks() noexcept;

}  // namespace core
