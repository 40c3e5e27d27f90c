#include "runtime/resident_memory.hpp"

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/tree_arena.hpp"

namespace runtime {

namespace {
// The C library's own starting size: blocks of a wide icon and up are mapped.
constexpr int kMappedBlockBytes = 128 * 1024;
constexpr int kHeapArenas = 2;
}  // namespace

long resident_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

void keep_large_blocks_mapped() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
#endif
}

void share_heap_arenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

void return_free_memory() {
    core::release_kept_tree_arena_chunks();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace runtime
