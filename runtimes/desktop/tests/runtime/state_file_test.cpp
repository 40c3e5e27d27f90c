#include "runtime/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// The names in the folder beside the file, but the file's own.
std::vector<std::string> set_aside_beside(const fs::path& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path() != file) names.push_back(entry.path().filename().string());
    return names;
}

// A file a reader cannot take (a folder, a fifo) is moved aside whole, under its name with a
// time, and the place is free for the next write; a file it can read, or none, stays as it is.
TEST(StateFile, WhatCannotBeReadIsMovedAsideWholeAndNeverThrows) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool read;
        bool missing;
        const char* problem;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& f) { std::ofstream(f) << "{\"kept\": 1}"; }, true, false, ""},
        {"an empty file", [](const fs::path& f) { std::ofstream{f}; }, true, false, ""},
        {"none", [](const fs::path&) {}, false, true, ""},
        {"none, under a file", [](const fs::path&) {}, false, true, ""},
        {"a folder",
         [](const fs::path& f) {
             fs::create_directories(f);
             std::ofstream(f / "inside") << "kept";
         },
         false, false, "Is a directory"},
        {"a fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false, false,
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        fs::path file = dir.path() / "drafts" / "page.json";
        fs::create_directories(file.parent_path());
        if (std::string_view(c.name) == "none, under a file") {
            std::ofstream(dir.path() / "plain") << "x";
            file = dir.path() / "plain" / "page.json";
        }
        c.make(file);
        runtime::StateFileRead read;
        ASSERT_NO_THROW(read = runtime::read_state_file(file));
        EXPECT_EQ(read.text.has_value(), c.read);
        EXPECT_EQ(read.missing, c.missing);
        EXPECT_EQ(read.problem, c.problem);
        if (c.read || c.missing) {
            EXPECT_EQ(read.set_aside, std::nullopt);
            continue;
        }
        ASSERT_TRUE(read.set_aside);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(set_aside_beside(file), std::vector{read.set_aside->filename().string()});
        EXPECT_TRUE(read.set_aside->filename().string().starts_with("page.json.unreadable-"))
            << *read.set_aside;
        if (fs::is_directory(*read.set_aside))
            EXPECT_TRUE(fs::exists(*read.set_aside / "inside"));
    }
}

// The text read is the file's bytes exactly, zero bytes among them, at every size around where the
// reader's first guess of the length ends and far beyond it.
TEST(StateFile, ReadsEveryByteAtAnySize) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "record.json";
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65536u, 65537u, 3000001u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + size) % 251);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const auto read = runtime::read_state_file(file, false);
        ASSERT_TRUE(read.text);
        EXPECT_EQ(read.text->size(), size);
        EXPECT_TRUE(*read.text == bytes);
    }
}

// Set aside twice within one second, the second keeps its own name: nothing set aside is lost.
TEST(StateFile, ASecondFileSetAsideNeverReplacesTheFirst) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "language.json";
    std::ofstream(file) << "first";
    auto first = runtime::set_state_file_aside(file);
    std::ofstream(file) << "second";
    auto second = runtime::set_state_file_aside(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::ifstream a(*first), b(*second);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "first");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "second");
    EXPECT_FALSE(runtime::set_state_file_aside(file)) << "nothing left to move";
}

// Each report reaches the windows once; a file left where it is (it could not be moved) is
// reported only the first time, though every read finds it again.
TEST(StateFile, AReportIsTakenOnceAndAFileLeftInPlaceIsToldOnce) {
    runtime::take_state_file_notices();
    runtime::report_state_file({"language", "/s/language.json", fs::path("/s/a"), "garbled"});
    runtime::report_state_file({"draft", "/s/d.json", std::nullopt, "Permission denied"});
    runtime::report_state_file({"draft", "/s/d.json", std::nullopt, "Permission denied"});
    const auto taken = runtime::take_state_file_notices();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].what, "language");
    EXPECT_EQ(taken[1].file, "/s/d.json");
    EXPECT_TRUE(runtime::take_state_file_notices().empty());
}

}  // namespace
