/*
 * Builds small file trees in a temporary folder and checks what the search for the program's parts
 * makes of them: an installed prefix, an app bundle, a build tree and a home folder. The answers
 * depend on which files exist at the moment of the call, so each of these tests creates its files
 * first and then passes in the executable, source folder, current directory and home it wants
 * considered. PATH points into the same folder, which keeps the machine's own node and bun out of
 * the results. The last test only compares the text of a command.
 */
#include "runtime/locations.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "build_info.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "runtime/process_env.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::Locations;
using runtime::VopCompilerModules;
using runtime::VopJsRuntime;
using Layout = Locations::Layout;

// The file gets content but no execute bit, so these tests rely on look-ups that ask whether a
// file is there, not whether it can run.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class LocationsOf : public ::testing::Test {
protected:
    fs::path at(const std::string& relative) const { return dir_.path() / relative; }

    // A development checkout at `root`: compiler sources and their bundle, apps, the daemon's tool.
    void make_checkout(const fs::path& root) const {
        // Both the sources and the bundle exist, since the runtime chosen decides between them:
        // the shipped tool takes these two sources, node the built dist/index.mjs.
        touch(root / "packages/vop/src/vop-dsl.ts");
        touch(root / "packages/vop/src/vop-includes.ts");
        touch(root / "packages/vop/dist/index.mjs");
        touch(root / "tinkets/my-kel-computer/.vop/app.vop");
        touch(root / "node/bin" / runtime::kShippedRuntimeFileName);
    }
    // An installed prefix, laid out as `cmake --install` lays it out.
    fs::path make_prefix(const fs::path& prefix) const {
        const fs::path bin = prefix / "bin";
        touch(bin / "kel-desktop");
        // The steps from bin to the data come from the build's own configuration, the same as the
        // program is built with, so the tree is not laid out by a second copy of them.
        const fs::path data = bin / build_info::installed_data_from_bin;
        touch(data / "tinkets/my-kel-computer/.vop/app.vop");
        touch(data / "vop/index.mjs");
        touch(bin / build_info::installed_libraries_from_bin / runtime::kShippedRuntimeFileName);
        return bin / "kel-desktop";
    }

    // Declared first because the two members below call at(), which reads it, and members are
    // initialised in the order they are declared. It is also destroyed last, after PATH's guard.
    test_support::TempDir dir_;
    // Only node on PATH, as on a desktop with the distribution's node and no bun.
    fs::path path_node_ = at("path/node");
    // The folder named here does not exist until a test puts something in it, so by default PATH
    // offers no runtime.
    test_support::ScopedEnv path_{"PATH", at("path").string()};
};

TEST_F(LocationsOf, AnInstalledPrefixWinsOverTheCheckoutItWasBuiltFrom) {
    make_checkout(at("repo"));
    touch(path_node_);
    const fs::path exe = make_prefix(at("prefix"));
    // The source folder and the current directory both point to a complete checkout, and the
    // layout around the executable must still win over them.
    const Locations where = runtime::find_locations({.exe_path = exe,
                                                     .source_dir = at("repo/runtimes/desktop"),
                                                     .cwd = at("repo"),
                                                     .home = at("home")});
    EXPECT_EQ(where.layout, Layout::Installed);
    // Paths compare element by element and ".." is not resolved, so the folder reached from bin
    // has to come back in its shortest form.
    EXPECT_EQ(where.tinkets, at("prefix/share/kel-desktop/tinkets"));
    EXPECT_EQ(where.built_in_app("my-kel-computer"),
              at("prefix/share/kel-desktop/tinkets/my-kel-computer/.vop"));
    // An app that is not in the prefix gives no path, not the path where it would have been.
    EXPECT_EQ(where.built_in_app("vaultrin"), std::nullopt);
    EXPECT_EQ(where.compiler, (VopCompilerModules{VopCompilerModules::Kind::Built,
                                                  at("prefix/share/kel-desktop/vop/index.mjs"),
                                                  {}}));
    EXPECT_EQ(where.libraries, at("prefix/lib/kel-desktop"));
    EXPECT_EQ(where.daemon_tool, at("prefix/lib/kel-desktop") / runtime::kShippedRuntimeFileName);
    EXPECT_EQ(where.repo_root, std::nullopt);
    // The installed tool is no runtime: the system's node runs the built module.
    EXPECT_EQ(where.js_runtime, (VopJsRuntime{VopJsRuntime::Kind::Node, path_node_}));
}

TEST_F(LocationsOf, AnAppBundleCarriesEverythingInItsResources) {
    make_checkout(at("repo"));
    const fs::path exe = at("App/Contents/MacOS/kel-desktop");
    const fs::path resources = at("App/Contents/Resources");
    const fs::path tool = resources / "bin" / runtime::kShippedRuntimeFileName;
    touch(exe);
    // This app has an app.json where the other trees have an app.vop; either is enough for its
    // folder to count as a built-in app.
    touch(resources / "tinkets/instances/.vop/app.json");
    touch(resources / "vop/index.mjs");
    touch(resources / "settings.json");
    touch(tool);
    const Locations where = runtime::find_locations(
        {.exe_path = exe, .source_dir = at("repo/runtimes/desktop"), .cwd = at("repo")});
    EXPECT_EQ(where.layout, Layout::AppBundle);
    EXPECT_EQ(where.built_in_app("instances"), resources / "tinkets/instances/.vop");
    EXPECT_EQ(where.compiler->module_path, resources / "vop/index.mjs");
    EXPECT_EQ(where.daemon_tool, tool);
    // Unlike the installed prefix, the bundle's tool does serve as the runtime, so no node or bun
    // is needed on PATH.
    EXPECT_EQ(where.js_runtime, (VopJsRuntime{VopJsRuntime::Kind::Shipped, tool}));
    EXPECT_EQ(where.settings_file, resources / "settings.json");
    // The libraries are looked for beside the executable, not in Resources with the rest.
    EXPECT_EQ(where.libraries, at("App/Contents/MacOS"));
    EXPECT_EQ(where.repo_root, std::nullopt);
}

TEST_F(LocationsOf, ABuildTreeFindsItsCheckoutFromTheSourceFolderThenTheCurrentDirectory) {
    make_checkout(at("repo"));
    fs::create_directories(at("repo/runtimes/desktop"));
    const fs::path exe = at("repo/build/runtimes/desktop/bin/kel-desktop");
    touch(exe);
    const fs::path tool = at("repo/node/bin") / runtime::kShippedRuntimeFileName;
    // The source folder is tried first, then the current directory, and from either the search
    // climbs: at repo/runtimes/desktop it goes up two folders to reach repo. The executable's own
    // parents do not count, as the fourth row shows: it lies under repo/build, and still no root
    // is found.
    struct Row {
        fs::path source_dir;
        std::optional<fs::path> cwd;
        std::optional<fs::path> root;
    } rows[] = {
        {at("repo/runtimes/desktop"), at("elsewhere"), at("repo")},
        {at("gone/runtimes/desktop"), at("repo"), at("repo")},
        {at("gone/runtimes/desktop"), at("repo/runtimes/desktop"), at("repo")},
        {at("gone/runtimes/desktop"), at("elsewhere"), std::nullopt},
        {at("gone/runtimes/desktop"), std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source_dir.string() + " " + row.cwd.value_or("-").string());
        const Locations where = runtime::find_locations(
            {.exe_path = exe, .source_dir = row.source_dir, .cwd = row.cwd});
        // The layout is Checkout even when no checkout turns up, so callers must look at repo_root
        // and the optional paths before using them.
        EXPECT_EQ(where.layout, Layout::Checkout);
        EXPECT_EQ(where.repo_root, row.root);
        EXPECT_EQ(where.libraries, exe.parent_path());
        if (!row.root) {
            EXPECT_EQ(where.tinkets, std::nullopt);
            EXPECT_EQ(where.compiler, std::nullopt);
            EXPECT_EQ(where.daemon_tool, std::nullopt);
            continue;
        }
        EXPECT_EQ(where.built_in_app("my-kel-computer"), at("repo/tinkets/my-kel-computer/.vop"));
        EXPECT_EQ(where.compiler,
                  (VopCompilerModules{VopCompilerModules::Kind::Source,
                                      at("repo/packages/vop/src/vop-dsl.ts"),
                                      at("repo/packages/vop/src/vop-includes.ts")}));
        EXPECT_EQ(where.daemon_tool, tool);
        // As today: the checkout's tool hands page compiles on to bun.
        EXPECT_EQ(where.js_runtime, (VopJsRuntime{VopJsRuntime::Kind::Shipped, tool}));
    }
}

// Each step adds one file and keeps those before it, so the last look with a home finds both names
// and shows that the shipped file name wins over plain "kel".
TEST_F(LocationsOf, TheDaemonToolFallsBackToTheHomesOwnInstall) {
    const fs::path exe = at("bin/kel-desktop");
    touch(exe);
    const fs::path home = at("home");
    EXPECT_EQ(runtime::find_locations({.exe_path = exe, .home = home}).daemon_tool, std::nullopt);
    touch(home / ".kel/bin/kel");
    EXPECT_EQ(runtime::find_locations({.exe_path = exe, .home = home}).daemon_tool,
              home / ".kel/bin/kel");
    touch(home / ".kel/bin" / runtime::kShippedRuntimeFileName);
    EXPECT_EQ(runtime::find_locations({.exe_path = exe, .home = home}).daemon_tool,
              home / ".kel/bin" / runtime::kShippedRuntimeFileName);
    // Without a home nothing per-user is looked at.
    EXPECT_EQ(runtime::find_locations({.exe_path = exe}).daemon_tool, std::nullopt);
}

// Every row lays out its own files and searches once. The kind follows from the file that is
// found, so a setting naming .../bin/node gives Node and one naming opt/bun gives Bun. An empty
// setting counts as none.
TEST_F(LocationsOf, TheJsRuntimeIsTheSettingThenShippedThenBunThenNode) {
    using Kind = VopJsRuntime::Kind;
    const fs::path shipped = at("shipped/kel-linux-x64");
    const fs::path path_bun = at("path/bun");
    const fs::path home_bun = at("home/.bun/bin/bun");
    const fs::path set_node = at("opt/node-20/bin/node");
    const fs::path set_bun = at("opt/bun");
    struct Row {
        std::vector<fs::path> present;
        std::optional<std::string> setting;
        bool allow_node;
        std::optional<VopJsRuntime> expected;
    } rows[] = {
        {{set_node, shipped, path_bun},
         set_node.string(),
         true,
         VopJsRuntime{Kind::Node, set_node}},
        {{set_bun, shipped}, set_bun.string(), false, VopJsRuntime{Kind::Bun, set_bun}},
        // A setting that names nothing is reported and the search goes on.
        {{path_bun}, at("opt/none").string(), true, VopJsRuntime{Kind::Bun, path_bun}},
        {{shipped, path_bun}, std::nullopt, true, VopJsRuntime{Kind::Shipped, shipped}},
        {{path_bun, home_bun, path_node_}, std::nullopt, true, VopJsRuntime{Kind::Bun, path_bun}},
        {{home_bun, path_node_}, std::nullopt, true, VopJsRuntime{Kind::Bun, home_bun}},
        {{path_node_}, std::nullopt, true, VopJsRuntime{Kind::Node, path_node_}},
        // The TypeScript sources cannot run under node, even when it is all there is.
        {{path_node_}, std::nullopt, false, std::nullopt},
        {{}, "", true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting.value_or("(no setting)"));
        // Files of the row before must go first: the fifth row leaves a bun on PATH, which would
        // win over the home's bun that the sixth expects.
        for (const char* top : {"shipped", "path", "home", "opt"}) fs::remove_all(at(top));
        fs::create_directories(at("path"));
        for (const auto& p : row.present) touch(p);
        // The search is handed the shipped tool only when the file exists, as a path or nothing.
        const std::optional<fs::path> shipped_here =
            runtime::regular_file_exists(shipped) ? std::optional(shipped) : std::nullopt;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(
            runtime::find_vop_js_runtime(row.setting, shipped_here, at("home"), row.allow_node),
            row.expected);
        // Ends the capture begun above; it has to happen in every round, because gtest allows one
        // capture of stderr at a time.
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The message is due only for a setting that is not empty and names no file, here the
        // "opt/none" row. Comparing both ways also catches a message printed without cause.
        const bool names_nothing =
            row.setting && !row.setting->empty() && !runtime::regular_file_exists(*row.setting);
        EXPECT_EQ(said.find("KEL_JS_RUNTIME names no file: ") != std::string::npos, names_nothing)
            << said;
    }
}

// The checkout has its shipped tool too, but the setting comes first. Choosing node then changes
// the compiler as well, from the TypeScript sources to the built module.
TEST_F(LocationsOf, NodeNamedByTheSettingGetsTheCheckoutsBuiltModule) {
    make_checkout(at("repo"));
    touch(path_node_);
    const Locations where =
        runtime::checkout_locations(at("repo"), {.js_runtime_setting = path_node_.string()});
    EXPECT_EQ(where.js_runtime, (VopJsRuntime{VopJsRuntime::Kind::Node, path_node_}));
    EXPECT_EQ(where.compiler,
              (VopCompilerModules{
                  VopCompilerModules::Kind::Built, at("repo/packages/vop/dist/index.mjs"), {}}));
}

TEST(DaemonStartCommand, NamesTheToolWhereItIsFound) {
    EXPECT_EQ(
        runtime::daemon_start_command_with(fs::path("/usr/lib/kel-desktop/kel-linux-x64"), 4913),
        "/usr/lib/kel-desktop/kel-linux-x64 service start --port 4913");
    // With no tool found the command falls back to the bare file name, without a folder.
    EXPECT_EQ(runtime::daemon_start_command_with(std::nullopt, 4911),
              std::string(runtime::kShippedRuntimeFileName) + " service start --port 4911");
    // Port 0 leaves the --port option out altogether instead of writing "--port 0".
    EXPECT_EQ(runtime::daemon_start_command_with(fs::path("/opt/kel/kel-linux-x64"), 0),
              "/opt/kel/kel-linux-x64 service start");
}

}  // namespace
