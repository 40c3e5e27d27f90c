// The compile cache's own folder: entries read back as written, and the folder does not grow
// without end as an app is edited. The portable key of shipped records: contents, not places.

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

namespace {

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An app package of two files, as a build tree and an installed copy each hold it.
fs::path write_package(const fs::path& root) {
    write_text(root / ".vop/app.vop", "title \"A\"\n");
    write_text(root / ".vop/pages/home.vop", "text #home \"Home\"\n");
    return root;
}

std::optional<std::string> portable_key(const fs::path& package, std::string setting = "0") {
    return runtime::portable_compile_key({"script", {std::move(setting)}, {package}});
}

}  // namespace

TEST(PortableCompileKey, NamesTheFolderByItsContentsNotItsPlace) {
    test_support::TempDir temp;
    const fs::path built = write_package(temp.path() / "build/app");
    const auto key = portable_key(built);
    ASSERT_TRUE(key);
    EXPECT_EQ(portable_key(write_package(temp.path() / "prefix/share/app")), key);
    EXPECT_NE(portable_key(built, "1"), key);

    struct Case {
        const char* name;
        void (*change)(const fs::path& package);
    } changes[] = {
        {"a page edited", [](const fs::path& p) { write_text(p / ".vop/pages/home.vop", "text #home \"Hi\"\n"); }},
        {"a page added", [](const fs::path& p) { write_text(p / ".vop/pages/more.vop", ""); }},
        {"a page renamed", [](const fs::path& p) {
             fs::rename(p / ".vop/pages/home.vop", p / ".vop/pages/start.vop");
         }},
    };
    for (const auto& c : changes) {
        const fs::path copy = write_package(temp.path() / c.name);
        c.change(copy);
        const auto changed = portable_key(copy);
        ASSERT_TRUE(changed) << c.name;
        EXPECT_NE(changed, key) << c.name;
    }
}

TEST(PortableCompileKey, AFolderHoldingALinkHasNone) {
    test_support::TempDir temp;
    const fs::path package = write_package(temp.path() / "app");
    fs::create_symlink(package / ".vop/pages/home.vop", package / ".vop/pages/alias.vop");
    EXPECT_EQ(portable_key(package), std::nullopt);
}
