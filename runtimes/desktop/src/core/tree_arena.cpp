#include "core/tree_arena.hpp"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

// g++ names the address sanitizer by a macro, clang (the fuzzing builds) by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(KEL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace core {

namespace {

constexpr std::size_t kChunkBytes = kTreeArenaChunkBytes;
// Address space only, reserved once: a chunk's pages are committed when it is first cut from.
constexpr std::size_t kReservedBytes = std::size_t{1} << 36;
// The chunk's count sits in its first bytes; blocks start a cache line further.
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kBlockAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// While a thread cuts from a chunk, the chunk's count carries this much besides its blocks, so that
// frees on other threads never empty it; the thread trades the hold for the blocks it cut when it
// moves on.
constexpr std::int64_t kCuttingHold = std::int64_t{1} << 62;

struct Chunk {
    std::atomic<std::int64_t> live;
    Chunk* next;  // on a list of empty chunks
};

std::atomic<std::uintptr_t> arena_begin{0};
std::atomic<std::uintptr_t> arena_end{0};

// Taken once per chunk, never per block. Its constructor is constant: it works before main.
std::mutex chunks_mutex;
bool reservation_tried = false;
std::uintptr_t never_used = 0;  // the next chunk never cut from
Chunk* kept_chunks = nullptr;   // empty, pages still in memory
std::size_t kept_count = 0;
Chunk* cold_chunks = nullptr;  // empty, pages given back (but the first)
std::size_t kept_limit = 4;
std::size_t in_use = 0;

void reserve_locked() {
    reservation_tried = true;
    void* p = mmap(nullptr, kReservedBytes + kChunkBytes, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;  // every allocation then goes to the heap
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kChunkBytes - 1) & ~(kChunkBytes - 1);
#if defined(KEL_ADDRESS_SANITIZER)
    // The leak checker looks for the heap blocks a tree holds (its long strings) in the chunks too;
    // it skips the parts of the reservation never committed.
    __lsan_register_root_region(reinterpret_cast<void*>(begin), kReservedBytes);
#endif
    never_used = begin;
    arena_end.store(begin + kReservedBytes, std::memory_order_release);
    arena_begin.store(begin, std::memory_order_release);
}

Chunk* take_chunk() noexcept {
    std::lock_guard lock(chunks_mutex);
    Chunk* chunk = nullptr;
    if (kept_chunks != nullptr) {
        chunk = kept_chunks;
        kept_chunks = chunk->next;
        --kept_count;
    } else if (cold_chunks != nullptr) {
        chunk = cold_chunks;
        cold_chunks = chunk->next;
    } else {
        if (!reservation_tried) reserve_locked();
        const std::uintptr_t end = arena_end.load(std::memory_order_relaxed);
        if (never_used == 0 || never_used + kChunkBytes > end) return nullptr;
        void* at = reinterpret_cast<void*>(never_used);
        if (mprotect(at, kChunkBytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
        never_used += kChunkBytes;
        chunk = static_cast<Chunk*>(at);
    }
    ++in_use;
    // Under the address sanitizer a block is addressable only while it is cut and not yet freed.
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(chunk) + kHeaderBytes,
                              kChunkBytes - kHeaderBytes);
    return chunk;
}

// An empty chunk's pages go back to the system. The first page stays: it holds the link of the
// list.
void cool_locked(Chunk* chunk) noexcept {
    madvise(reinterpret_cast<char*>(chunk) + kPageBytes, kChunkBytes - kPageBytes, MADV_DONTNEED);
    chunk->next = cold_chunks;
    cold_chunks = chunk;
}

void give_back(Chunk* chunk) noexcept {
    std::lock_guard lock(chunks_mutex);
    --in_use;
    if (kept_count < kept_limit) {
        chunk->next = kept_chunks;
        kept_chunks = chunk;
        ++kept_count;
        return;
    }
    cool_locked(chunk);
}

thread_local int scope_depth = 0;

// The chunk a thread cuts from. It stays the thread's from one scope to the next, so that small
// trees read one after another share a chunk rather than keep one each.
struct Cutter {
    Chunk* chunk = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::int64_t cut = 0;

    ~Cutter() { leave(); }

    void leave() noexcept {
        if (chunk == nullptr) return;
        // What frees took off the count stays taken off; what is left is the blocks still alive.
        const std::int64_t trade = kCuttingHold - cut;
        if (chunk->live.fetch_sub(trade, std::memory_order_acq_rel) == trade) give_back(chunk);
        chunk = nullptr;
        next = end = nullptr;
        cut = 0;
    }

    void* cut_block(std::size_t bytes) noexcept {
        // A block of no bytes still takes room: each block counts once when it is freed.
        const std::size_t n =
            (std::max<std::size_t>(bytes, 1) + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
        if (static_cast<std::size_t>(end - next) < n) {
            leave();
            Chunk* fresh = take_chunk();
            if (fresh == nullptr) return nullptr;
            fresh->live.store(kCuttingHold, std::memory_order_relaxed);
            chunk = fresh;
            next = reinterpret_cast<char*>(fresh) + kHeaderBytes;
            end = reinterpret_cast<char*>(fresh) + kChunkBytes;
        }
        void* block = next;
        next += n;
        ++cut;
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        return block;
    }
};

thread_local Cutter cutter;

bool owns(const void* p) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= arena_begin.load(std::memory_order_relaxed) &&
           at < arena_end.load(std::memory_order_relaxed);
}

void free_block(void* p, std::size_t bytes) noexcept {
    ASAN_POISON_MEMORY_REGION(p, bytes);
    auto* chunk =
        reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunkBytes - 1));
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) give_back(chunk);
}

}  // namespace

TreeArenaScope::TreeArenaScope() noexcept {
    ++scope_depth;
}
TreeArenaScope::~TreeArenaScope() {
    --scope_depth;
}

void* tree_allocate(std::size_t bytes) {
    if (scope_depth > 0 && bytes <= kTreeArenaLargestBlock) {
        if (void* p = cutter.cut_block(bytes)) return p;
    }
    // The heap's blocks are those the containers' standard allocator would have given.
    return std::allocator<char>().allocate(bytes);
}

void tree_deallocate(void* p, std::size_t bytes) noexcept {
    if (owns(p)) {
        free_block(p, bytes);
        return;
    }
    std::allocator<char>().deallocate(static_cast<char*>(p), bytes);
}

void commit_pages(void* p, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + kPageBytes - 1) & ~(kPageBytes - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPageBytes - 1);
    // A kernel before 5.14 refuses the advice; the pages are then mapped when first written.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

bool in_tree_arena(const void* p) noexcept {
    return owns(p);
}

std::size_t tree_arena_chunks_in_use() noexcept {
    std::lock_guard lock(chunks_mutex);
    return in_use;
}

std::size_t tree_arena_chunks_kept() noexcept {
    std::lock_guard lock(chunks_mutex);
    return kept_count;
}

void set_tree_arena_kept_chunks(std::size_t chunks) noexcept {
    {
        std::lock_guard lock(chunks_mutex);
        kept_limit = chunks;
        if (kept_count <= kept_limit) return;
    }
    release_kept_tree_arena_chunks();
}

void release_kept_tree_arena_chunks() noexcept {
    std::lock_guard lock(chunks_mutex);
    while (kept_chunks != nullptr) {
        Chunk* chunk = kept_chunks;
        kept_chunks = chunk->next;
        cool_locked(chunk);
    }
    kept_count = 0;
}

}  // namespace core
