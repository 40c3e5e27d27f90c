// The compile cache's own folder: entries read back as written, and the folder does not grow
// without end as an app is edited.

#include "vop_engine/runtime/compile_cache.hpp"

#include <gtest/gtest.h>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

std::string cache_key(int i) {
    std::string key = std::to_string(i);
    return std::string(64 - key.size(), '0') + key;
}

TEST(CompileCacheFolder, KeepsTheSixtyFourEntriesWrittenLast) {
    test_support::TempDir dir;
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 64; ++i) {
        runtime::store_cached_compile(dir.path(), cache_key(i), "record " + std::to_string(i));
        // Written in this order, a second apart.
        fs::last_write_time(dir.path() / (cache_key(i) + ".json"), long_ago + std::chrono::seconds(i));
    }
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(0)), "record 0");

    runtime::store_cached_compile(dir.path(), cache_key(64), "record 64");
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(0)), std::nullopt);
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(1)), "record 1");
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(64)), "record 64");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 64u) << "no temporary files are left behind either";
}

}  // namespace
