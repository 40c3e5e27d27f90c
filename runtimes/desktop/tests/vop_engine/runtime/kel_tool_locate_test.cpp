/*
 * Checks where the shipped runtime and the command-line tool are looked for: near the executable
 * first, then under HOME. The fixture composes the candidate paths and redirects HOME, and the
 * tests create some of the files and compare the path that comes back.
 */
#include "vop_engine/runtime/kel_tool_locate.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop_engine/runtime/process_env.hpp"

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// exe: <root>/a/b/c/d/bin/kel-desktop, so "../Resources/bin" is <root>/a/b/c/d/Resources/bin,
// three levels up is <root>/a/b and four levels up is <root>/a.
class LocateShippedRuntime : public ::testing::Test {
protected:
    fs::path exe() const { return dir_.path() / "a/b/c/d/bin/kel-desktop"; }
    fs::path exe_dir() const { return exe().parent_path(); }
    fs::path resources() const {
        return exe_dir() / "../Resources/bin" / vop::kShippedRuntimeFileName;
    }
    fs::path node3() const { return exe_dir() / "../../../node/bin" / vop::kShippedRuntimeFileName; }
    fs::path node4() const {
        return exe_dir() / "../../../../node/bin" / vop::kShippedRuntimeFileName;
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path home_runtime() const { return home() / ".kel/bin" / vop::kShippedRuntimeFileName; }

    test_support::TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this one reads
    // dir_.path().
    test_support::ScopedEnv home_env_{"HOME", (dir_.path() / "home").string()};
};

// Resources is tried whatever the switch says. The two node directories and the home directory
// need it on, and home is the one place that still works without an executable.
TEST_F(LocateShippedRuntime, SearchOrderAndTheExtraPlacesSwitch) {
    enum Place { kResources, kNode3, kNode4, kHome, kNone };
    struct Row {
        std::vector<Place> present;
        bool with_exe;
        bool extra;
        Place expected;
    } rows[] = {
        {{kResources, kNode3, kNode4, kHome}, true, true, kResources},
        {{kResources}, true, false, kResources},
        {{kNode3, kNode4, kHome}, true, true, kNode3},
        {{kNode4, kHome}, true, true, kNode4},
        {{kHome}, true, true, kHome},
        {{kNode3, kNode4, kHome}, true, false, kNone},
        {{kHome}, false, true, kHome},
        {{kHome}, false, false, kNone},
        {{}, true, true, kNone},
    };
    for (const auto& row : rows) {
        fs::remove_all(dir_.path() / "a");
        fs::remove_all(home());
        // Indexed by Place, so the order must match the enum. kNone has no entry here and is
        // handled before any lookup.
        const fs::path paths[] = {resources(), node3(), node4(), home_runtime()};
        for (Place p : row.present) touch(paths[p]);
        auto found = vop::locate_kel_bun_binary_from(
            row.with_exe ? std::optional(exe()) : std::nullopt, row.extra);
        if (row.expected == kNone) {
            // The streamed text is evaluated only when the check fails, so an empty optional is
            // not dereferenced on success.
            EXPECT_FALSE(found.has_value()) << found->string();
        } else {
            // Returned as composed, without resolving "..".
            EXPECT_EQ(found, paths[row.expected]);
        }
    }
}

// The directory is passed over in favour of the home runtime, and with the extra places off it
// gives nullopt rather than being returned itself.
TEST_F(LocateShippedRuntime, ADirectoryWithTheRuntimeNameDoesNotCount) {
    fs::create_directories(resources());
    touch(home_runtime());
    EXPECT_EQ(vop::locate_kel_bun_binary_from(exe(), true), home_runtime());
    EXPECT_EQ(vop::locate_kel_bun_binary_from(exe(), false), std::nullopt);
}

// parent_path() of a bare file name is empty, so there is no directory to compose the nearby
// places from.
TEST_F(LocateShippedRuntime, ExecutableWithoutADirectoryOnlyTriesHome) {
    touch(home_runtime());
    EXPECT_EQ(vop::locate_kel_bun_binary_from(fs::path("kel-desktop"), true), home_runtime());
}

TEST_F(LocateShippedRuntime, HomeThatIsNotTextIsIgnored) {
    // The bytes 0xFF and 0xFE cannot occur in UTF-8.
    test_support::ScopedEnv bad_home("HOME", std::string("/tmp/\xff\xfe"));
    EXPECT_EQ(vop::locate_kel_bun_binary_from(std::nullopt, true), std::nullopt);
}

TEST_F(LocateShippedRuntime, CliToolPrefersTheRuntimeOverTheStandAloneTool) {
    // The test program's own executable places may hold a development runtime; the home
    // candidates can only be checked when they do not.
    if (vop::locate_kel_cli_binary().has_value()) {
        GTEST_SKIP() << "a runtime lies beside the test executable";
    }
    EXPECT_EQ(vop::locate_kel_cli_binary(), std::nullopt);
    // The stand-alone tool is found while it is alone; the runtime added next wins although the
    // tool is still there.
    touch(home() / ".kel/bin/kel");
    EXPECT_EQ(vop::locate_kel_cli_binary(), home() / ".kel/bin/kel");
    touch(home_runtime());
    EXPECT_EQ(vop::locate_kel_cli_binary(), home_runtime());
}

}  // namespace
