/*
 * Checks that a private write creates or tightens its directory to mode 0700, gives the file mode
 * 0600 and replaces content whole. The bytes go through a temporary file that is renamed onto the
 * target, so the tests also look for leftovers after success and failure.
 */
#include "voice/private_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

unsigned file_mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Temporaries are recognised by their name prefix, so this check depends on the writer keeping
// that prefix.
bool has_temp_file(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".tmp-")) return true;
    return false;
}

TEST(WritePrivateAtomic, CreatesPrivateDirectoryAndFile) {
    test_support::TempDir tmp;
    const auto dir = tmp.path() / "a" / "b" / "clips";
    // The explicit length 7 keeps the zero byte inside the data; without it the string would end
    // after "one".
    ASSERT_TRUE(voice::write_private_atomic(dir, "x.json", std::string("one\0two", 7)));
    EXPECT_EQ(file_mode_of(dir), 0700u);
    EXPECT_EQ(file_mode_of(dir / "x.json"), 0600u);
    EXPECT_EQ(read_all(dir / "x.json"), std::string("one\0two", 7));

    // Replaces an existing file, and with no bytes, which must leave an empty file and not the old
    // content.
    ASSERT_TRUE(voice::write_private_atomic(dir, "x.json", ""));
    EXPECT_EQ(read_all(dir / "x.json"), "");
    EXPECT_FALSE(has_temp_file(dir));
}

TEST(WritePrivateAtomic, TightensAnExistingDirectory) {
    test_support::TempDir tmp;
    const auto dir = tmp.path() / "open";
    // The mode is set separately because the one given at creation depends on the process umask.
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(voice::write_private_atomic(dir, "f.wav", "RIFF"));
    EXPECT_EQ(file_mode_of(dir), 0700u);
}

TEST(WritePrivateAtomic, FailedRenameLeavesOldContentAndNoTemporary) {
    test_support::TempDir tmp;
    const auto dir = tmp.path() / "d";
    // A non-empty directory in the target's place: the rename fails.
    fs::create_directories(dir / "busy" / "inner");
    // By the time the rename fails the temporary already exists, so the writer has to remove it
    // itself.
    auto r = voice::write_private_atomic(dir, "busy", "data");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_TRUE(fs::is_directory(dir / "busy"));
    EXPECT_FALSE(has_temp_file(dir));

    // A file in the directory's place: nothing is written.
    std::ofstream(tmp.path() / "file") << "x";
    EXPECT_FALSE(voice::write_private_atomic(tmp.path() / "file", "y", "data"));
}

}  // namespace
