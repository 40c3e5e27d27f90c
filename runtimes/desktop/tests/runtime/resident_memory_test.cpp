#include "runtime/resident_memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/system_library.hpp"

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

// How many heaps the C library has made, as its own report names them.
int heap_count() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
    std::free(text);
    return heaps;
}

TEST(ResidentMemoryDeathTest, ThreadsMeetingInTheAllocatorShareTwoHeaps) {
    if (kOwnAllocator) GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's";
    // A fresh process: this one's earlier threads may have made heaps of their own already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runtime::share_heap_arenas();
            std::atomic<int> started{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&started] {
                    ++started;
                    while (started.load() < 8) std::this_thread::yield();
                    std::vector<void*> blocks;
                    for (int i = 0; i < 1000; ++i) blocks.push_back(std::malloc(64));
                    for (void* block : blocks) std::free(block);
                });
            for (auto& thread : threads) thread.join();
            std::_Exit(heap_count());
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) <= 2; }, "");
}

// The resident KiB of this process's mapping that holds `address`, from the kernel's report.
long resident_kib_at(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        // A mapping's first line starts with its range; the lines of its figures never do.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("Rss:")) {
            return std::atol(line.c_str() + 4);
        }
    }
    return -1;
}

std::uint64_t sum_of(const unsigned char* bytes, std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += static_cast<const volatile unsigned char*>(bytes)[i] * (i % 251 + 1);
    return sum;
}

TEST(ResidentMemory, PagesOfALibraryLoadedAfterTheMarkGoAndComeBackAsTheFile) {
    constexpr std::size_t kTableBytes = 1024 * 1024;
    const std::size_t mark = core::loaded_library_count();
    void* library = ::dlopen(KEL_LOADED_LATER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto* table = static_cast<const unsigned char*>(::dlsym(library, "kel_loaded_later_table"));
    auto* counts = static_cast<int*>(::dlsym(library, "kel_loaded_later_counts"));
    const auto* name = static_cast<const char* const*>(::dlsym(library, "kel_loaded_later_name"));
    ASSERT_TRUE(table && counts && name);
    const std::uint64_t sum = sum_of(table, kTableBytes);
    for (int i = 0; i < 4096; i += 512) counts[i] = 41;
    ASSERT_GE(resident_kib_at(table), 1000) << "reading the table made it resident";

    // A mark taken after the library loaded leaves it alone.
    EXPECT_EQ(core::let_go_of_libraries_loaded_after(core::loaded_library_count()), 0u);
    EXPECT_GE(resident_kib_at(table), 1000);

    EXPECT_GE(core::let_go_of_libraries_loaded_after(mark), kTableBytes - 8192);
    EXPECT_LT(resident_kib_at(table), 64);
    // Written pages stay as written: counts the program set, a pointer the loader relocated.
    for (int i = 0; i < 4096; i += 512) EXPECT_EQ(counts[i], 41) << "count " << i;
    EXPECT_STREQ(*name, "loaded later");
    // The constant pages read as the file again.
    EXPECT_EQ(sum_of(table, kTableBytes), sum);
    EXPECT_GE(resident_kib_at(table), 1000);
}

}  // namespace
