#include "vop_engine/runtime/resident_memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Writes every page, so the block is resident, and keeps the compiler from dropping the
// allocation as unused.
void* touched(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 0x5a, bytes);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(ResidentMemory, APictureAfterALargerFreedOneIsStillMappedOnItsOwn) {
    if (kOwnAllocator) GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's";
    runtime::keep_large_blocks_mapped();
    // Left alone, the C library would take a block this size as its new mapping threshold.
    std::free(touched(8 * kMiB));
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* picture = touched(1 * kMiB);
    EXPECT_GE(mallinfo2().hblkhd, mapped_before + 1 * kMiB);
    std::free(picture);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
}

TEST(ResidentMemory, FreedPagesBelowABlockInUseGoBackToTheSystem) {
    if (kOwnAllocator) GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's";
    // A closed window's many small blocks, then one block still in use above them, so the heap's
    // top cannot shrink on its own.
    const long before = runtime::resident_memory_kib();
    std::vector<void*> blocks;
    for (int i = 0; i < 2048; ++i) blocks.push_back(touched(32 * 1024));
    void* pin = touched(64);
    for (void* block : blocks) std::free(block);
    runtime::return_free_memory();
    const long after = runtime::resident_memory_kib();
    std::free(pin);
    ASSERT_GT(before, 0);
    EXPECT_LE(after, before + 8 * 1024) << "64 MiB were freed: resident " << before
                                        << " KiB before, " << after << " KiB after";
}

}  // namespace
