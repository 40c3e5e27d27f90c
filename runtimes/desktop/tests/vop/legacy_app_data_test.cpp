/*
 * Checks the move of an old single data folder into separate config, cache and data folders. Each
 * test builds an old folder in a temporary place, calls move_legacy_app_data, and compares file
 * names and bytes on both sides. The call returns a list of problems, so an empty list means that
 * it had nothing to report. Files that cannot move stay where they were, and the old folder goes
 * once it is empty.
 */
#include "vop/legacy_app_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Every file under `root` by its path relative to `root`, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing folder counts as holding no files, since the directory iterator would throw on it.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are not recorded, so an empty one left behind does not show here; the tests ask
        // fs::exists for that.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(entry.path(), root).string()] = bytes.str();
    }
    return files;
}

// `dir` must stay the first member: the paths below are built from it, and members are initialised
// in the order they are declared.
struct LegacyHome {
    test_support::TempDir dir;
    fs::path legacy = dir.path() / "data" / "KEL Desktop";
    vop::AppDirs dirs{dir.path() / "config" / "kel-desktop", dir.path() / "cache" / "kel-desktop",
                      dir.path() / "data" / "kel-desktop", dir.path() / "state" / "kel-desktop"};
    LegacyHome() {
        // The recursive copy creates the last folder of the target but not its parents. Working on
        // a copy leaves the fixture itself untouched by the moves.
        fs::create_directories(legacy.parent_path());
        fs::copy(test_support::fixture("legacy_app_data/KEL Desktop"), legacy, fs::copy_options::recursive);
    }
};

TEST(LegacyAppData, EveryFileMovesOnceToTheFolderOfItsKind) {
    LegacyHome home;
    const auto before = files_under(home.legacy);
    // Stops here if the fixture is incomplete, so the comparisons below cannot pass on an empty
    // set.
    ASSERT_EQ(before.size(), 9u);

    EXPECT_EQ(vop::move_legacy_app_data(home.legacy, home.dirs), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home.legacy));

    // Where each kind went, and every byte with it.
    std::map<std::string, std::string> after;
    // The prefix records which folder a file landed in, so one map comparison covers place, name
    // and content.
    for (const auto& [name, bytes] : files_under(home.dirs.config)) after["config/" + name] = bytes;
    for (const auto& [name, bytes] : files_under(home.dirs.cache)) after["cache/" + name] = bytes;
    for (const auto& [name, bytes] : files_under(home.dirs.data)) after["data/" + name] = bytes;
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : before) {
        // Data is the default place. The settings file goes to config, and the browser cache loses
        // its first 18 characters, "web-profile/cache/", so "web-profile/cache/Cache_Data/index"
        // becomes "cache/web-cache/Cache_Data/index".
        std::string moved = "data/" + name;
        if (name == "daemon-options.json") moved = "config/" + name;
        if (name.starts_with("web-profile/cache/")) moved = "cache/web-cache/" + name.substr(18);
        expected[moved] = bytes;
    }
    EXPECT_EQ(after, expected);
    // None of the old files is state, and the move must not create that folder for nothing.
    EXPECT_FALSE(fs::exists(home.dirs.state));

    // A second start finds nothing to move and changes nothing.
    EXPECT_EQ(vop::move_legacy_app_data(home.legacy, home.dirs), std::vector<std::string>{});
    // Of the nine files, one went to config and one to cache.
    EXPECT_EQ(files_under(home.dirs.data).size(), 7u);
}

TEST(LegacyAppData, WhatIsAlreadyInTheNewPlaceIsNeverOverwritten) {
    LegacyHome home;
    fs::create_directories(home.dirs.config);
    // A settings file already in the new place, with different bytes, so an overwrite would show.
    std::ofstream(home.dirs.config / "daemon-options.json") << "newer\n";

    const auto problems = vop::move_legacy_app_data(home.legacy, home.dirs);
    // The clash is reported as one problem and does not stop the other files from moving.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("daemon-options.json"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("already exists"), std::string::npos) << problems[0];
    EXPECT_EQ(files_under(home.dirs.config), (std::map<std::string, std::string>{{"daemon-options.json", "newer\n"}}));
    // The old copy stays, alone in the old folder; everything else moved.
    EXPECT_EQ(files_under(home.legacy).size(), 1u);
    EXPECT_TRUE(fs::exists(home.legacy / "daemon-options.json"));
    EXPECT_TRUE(fs::exists(home.dirs.data / "voice-clips" / "notes-0123456789abcdef" / "c1.wav"));
}

// The web engine's default-profile folder, which older versions had it make again under the old
// name on every start: once the new folder has its own, the old copy goes without a word, and the
// old folder with it; before that it moves like any other entry.
TEST(LegacyAppData, TheWebEnginesOwnFolderMadeAgainUnderTheOldNameGoesQuietly) {
    for (const bool new_one_there : {false, true}) {
        SCOPED_TRACE(new_one_there);
        test_support::TempDir dir;
        const fs::path legacy = dir.path() / "data" / "KEL Desktop";
        const vop::AppDirs dirs{dir.path() / "config" / "kel-desktop", dir.path() / "cache" / "kel-desktop",
                                dir.path() / "data" / "kel-desktop", dir.path() / "state" / "kel-desktop"};
        fs::create_directories(legacy / "QtWebEngine" / "Default");
        std::ofstream(legacy / "QtWebEngine" / "Default" / "Cookies") << "old";
        if (new_one_there) {
            fs::create_directories(dirs.data / "QtWebEngine" / "Default");
            // The contents "new" and "old" tell which copy survived.
            std::ofstream(dirs.data / "QtWebEngine" / "Default" / "Cookies") << "new";
        }
        // Unlike a clash over the settings file, one over this folder is not reported, and the old
        // copy is removed.
        EXPECT_TRUE(vop::move_legacy_app_data(legacy, dirs).empty());
        EXPECT_FALSE(fs::exists(legacy));
        EXPECT_EQ(files_under(dirs.data / "QtWebEngine"),
                  (std::map<std::string, std::string>{{"Default/Cookies", new_one_there ? "new" : "old"}}));
    }
}

TEST(LegacyAppData, AnIsolatedInstanceKeepsItsDataFolderAndMovesOnlySettingsAndCache) {
    LegacyHome home;
    // Source and target are now the same folder, so the data files must stay in place and the
    // folder must not be removed at the end.
    home.dirs.data = home.legacy;  // its old folder is its data folder
    EXPECT_EQ(vop::move_legacy_app_data(home.legacy, home.dirs), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(home.dirs.config / "daemon-options.json"));
    EXPECT_TRUE(fs::exists(home.dirs.cache / "web-cache" / "Cache_Data" / "index"));
    EXPECT_EQ(files_under(home.legacy).size(), 7u);
    // The emptied cache folder is removed as well, though its parent tree stays in use.
    EXPECT_FALSE(fs::exists(home.legacy / "web-profile" / "cache"));
}

TEST(LegacyAppData, NoOldFolderIsNothingToDo) {
    test_support::TempDir dir;
    const vop::AppDirs dirs{dir.path() / "c", dir.path() / "k", dir.path() / "d", dir.path() / "s"};
    EXPECT_EQ(vop::move_legacy_app_data(dir.path() / "missing", dirs), std::vector<std::string>{});
    // None of the target folders may be created when there is nothing to put in them.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
