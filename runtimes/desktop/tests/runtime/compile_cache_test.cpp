// The compile cache's own folder: entries read back as written, and the folder does not grow
// without end as an app is edited.

#include "runtime/compile_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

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

// Entries kept by earlier runs stay good: each carries its record's SHA-256 in the form written
// since the cache was made, and a record that does not match its digest is not taken.
TEST(CompileCacheFolder, ReadsAnEntryWrittenByAnEarlierRunAndRefusesOneThatDoesNotMatch) {
    test_support::TempDir dir;
    const std::string record = R"({"page":"home"})";
    const auto write_entry = [&](int i, std::string_view text) {
        std::ofstream(dir.path() / (cache_key(i) + ".json"), std::ios::binary) << text;
    };
    write_entry(1, "kel-compile 1 cce238e8fed61eb6b01267e307a8aa915964eb271a434aa82cc178fe40ae66f1\n" + record);
    write_entry(2, "kel-compile 1 cce238e8fed61eb6b01267e307a8aa915964eb271a434aa82cc178fe40ae66f1\n" + record + " ");
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(1)), record);
    EXPECT_EQ(runtime::read_cached_compile(dir.path(), cache_key(2)), std::nullopt);
}

}  // namespace
