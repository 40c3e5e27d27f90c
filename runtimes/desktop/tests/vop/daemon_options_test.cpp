/*
 * Exercises loading and saving of the two daemon switches, port exposure and web server, against
 * real files in a temporary folder. Loading takes both values from the file or both from the
 * launch settings passed in, and moves an unusable file aside. Saving creates the folder, replaces
 * the file by a rename and reports failure as an error text. The fallback settings differ from the
 * saved values, so each round trip shows where the result came from.
 */
#include "vop/daemon_options.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/test_paths.hpp"
#include "vop/launch_settings.hpp"

namespace fs = std::filesystem;

namespace {

// Returns the bytes unchanged for the exact comparison below; a file that can't be opened gives an
// empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only the two switches matter here, so the rest keeps its built-in values.
vop::DesktopLaunchSettings settings(bool expose, bool web) {
    auto s = vop::DesktopLaunchSettings::built_in();
    s.expose_port = expose;
    s.web_server = web;
    return s;
}

}  // namespace

// An unknown key such as "theme" is tolerated. A missing key, a repeated key, a number in place of
// a boolean, a second value after the object and a byte that is not UTF-8 each reject the whole
// file, including the values that could be read.
TEST(DaemonOptions, LoadTakesBothValuesFromTheFileOrBothFromTheSettings) {
    test_support::TempDir dir;
    const auto file = dir.path() / "daemon-options.json";
    // No text means that no file is written, which is different from an empty file: only the
    // latter is moved aside.
    struct Row {
        std::optional<std::string> text;
        vop::DesktopDaemonOptions expected;
    };
    // The settings say (true, true); the file values differ where it is valid.
    const std::vector<Row> rows = {
        {std::nullopt, {true, true}},
        {R"({"exposePort":false})", {true, true}},
        {R"({"exposePort":true,"webServer":false,"theme":"dark"})", {true, false}},
        {R"({"exposePort":false,"webServer":false})", {false, false}},
        {R"({"exposePort":false,"webServer":false,"webServer":false})", {true, true}},
        {R"({"exposePort":0,"webServer":false})", {true, true}},
        {R"({"exposePort":false,"webServer":false} {})", {true, true}},
        {"{\"exposePort\":false,\"webServer\":false,\"x\":\"\xff\"}", {true, true}},
        {"", {true, true}},
    };
    for (const auto& row : rows) {
        // Starts each row with an empty folder, or files moved aside by earlier rows would be
        // counted again.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        if (row.text) std::ofstream(file, std::ios::binary) << *row.text;
        EXPECT_EQ(vop::load_daemon_options(dir.path(), settings(true, true)), row.expected)
            << row.text.value_or("(no file)");
        // A file that holds no options is kept aside, as it was, out of the next save's way.
        const bool garbled = row.text && row.expected == vop::DesktopDaemonOptions{true, true};
        // `garbled` is inferred from the expected values, so this works only while no valid row
        // expects (true, true). Such a row would be taken for an unreadable file.
        EXPECT_EQ(fs::exists(file), row.text && !garbled) << row.text.value_or("(no file)");
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("daemon-options.json.unreadable-"))
                ++aside;
        EXPECT_EQ(aside, garbled ? 1u : 0u) << row.text.value_or("(no file)");
    }
    // A folder in its place ends nothing either.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    // The inner folder makes this directory non-empty, so a plain remove would not clear it out of
    // the way.
    fs::create_directories(file / "inner");
    EXPECT_EQ(vop::load_daemon_options(dir.path(), settings(false, true)),
              (vop::DesktopDaemonOptions{false, true}));
    EXPECT_FALSE(fs::exists(file));
}

TEST(DaemonOptions, SaveWritesTheExactFilePrivatelyAndItLoadsBack) {
    test_support::TempDir dir;
    // Neither level exists yet, so the save has to create both.
    const auto app_dir = dir.path() / "a" / "b";
    ASSERT_TRUE(vop::save_daemon_options(app_dir, true, false));
    const auto file = app_dir / "daemon-options.json";
    const std::string text = read_all(file);
    EXPECT_EQ(text, "{\n  \"exposePort\": true,\n  \"webServer\": false\n}\n");
    EXPECT_EQ(text.size(), 47u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vop::load_daemon_options(app_dir, settings(false, true)),
              (vop::DesktopDaemonOptions{true, false}));

    // Overwriting replaces the content and leaves no temporary file beside it.
    ASSERT_TRUE(vop::save_daemon_options(app_dir, false, true));
    EXPECT_EQ(vop::load_daemon_options(app_dir, settings(true, false)),
              (vop::DesktopDaemonOptions{false, true}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(app_dir)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(DaemonOptions, SaveReportsAFailedDirectoryAndKeepsTheOldFile) {
    test_support::TempDir dir;
    // A regular file used as a parent folder makes creating "sub" fail before any options can be
    // written.
    std::ofstream(dir.path() / "plain") << "x";
    auto blocked = vop::save_daemon_options(dir.path() / "plain" / "sub", true, true);
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());

    // A directory in the file's place makes the final rename fail, even for a privileged user:
    // the error is reported, the directory is untouched and no temporary file is left.
    fs::create_directories(dir.path() / "app" / "daemon-options.json" / "keep");
    auto refused = vop::save_daemon_options(dir.path() / "app", false, false);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_TRUE(fs::is_directory(dir.path() / "app" / "daemon-options.json" / "keep"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "app")) ++entries;
    EXPECT_EQ(entries, 1u);
}
