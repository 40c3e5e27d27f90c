#pragma once

// Page trees read from text take their memory from an arena: while a TreeArenaScope is alive on a
// thread, that thread's C++ allocations of up to kTreeArenaLargestBlock bytes are cut one after
// another from chunks of 256 KiB, and a chunk goes back once every block cut from it has been
// freed, on whichever thread. A tree read into the C library's heap was some 135,000 blocks for 5
// MB of text, each with its header and its own walk through the heap's lists when freed, scattered
// over more memory than the processor's caches hold; read into the arena it lies packed in the
// order it was read and is freed by counting. Blocks are freed as any other: nothing that holds a
// tree needs to know where it lives.
//
// The arena replaces the program's global operator new and delete (a range check tells its blocks
// apart), so it is left out of sanitizer builds, whose own allocator must see every block; there a
// scope changes nothing.

#include <cstddef>

namespace core {

inline constexpr std::size_t kTreeArenaLargestBlock = 16 * 1024;
inline constexpr std::size_t kTreeArenaChunkBytes = std::size_t{256} << 10;

class TreeArenaScope {
public:
    TreeArenaScope() noexcept;
    ~TreeArenaScope();
    TreeArenaScope(const TreeArenaScope&) = delete;
    TreeArenaScope& operator=(const TreeArenaScope&) = delete;
};

// Whether this build has the arena at all.
bool tree_arena_enabled() noexcept;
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
