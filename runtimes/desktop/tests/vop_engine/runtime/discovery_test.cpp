/*
 * Checks how the desktop runtime finds what it needs on disk: a JavaScript runtime, the compiler
 * modules, the repository root and the app directories. The tests build small file trees under a
 * temporary directory, hand the discovery functions explicit starting points, and compare the
 * winning path with the expected one. Expected paths keep their ".." segments, because fs::path
 * equality compares the written elements and resolves nothing. Table tests wipe their trees before
 * each row, while the tests that add candidates from weakest to strongest depend on the order of
 * their statements.
 */
#include "vop_engine/runtime/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop_engine/runtime/kel_tool_locate.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::OptPath;
using runtime::VopCompilerModules;
using runtime::VopJsRuntime;

// The parent directories come first because std::ofstream does not create them and would fail
// without an exception. The stream is a temporary, so the file is closed before the next statement
// looks for it.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A manifest file is what makes a directory count as an app directory. Passing "app.vop" instead
// of the default shows that either name is accepted.
void make_app_dir(const fs::path& dir, const char* manifest = "app.json") {
    touch(dir / manifest);
}

// GoogleTest constructs a new fixture object for each test, so the tests can reuse names such as
// "repo" or "cwd" under a TempDir of their own.
class Discovery : public ::testing::Test {
protected:
    // The argument has to be relative: operator/ drops the left side when the right side is
    // absolute, and the remove_all() calls below would then reach outside the temporary directory.
    fs::path at(const std::string& relative) const { return dir_.path() / relative; }
    test_support::TempDir dir_;
};

// In the first row PATH starts with a colon and has a doubled one, giving two empty entries;
// dir-bin/bun is a directory, so the search goes on to file-bin/bun. The other rows give PATH no
// usable entry, so the fallbacks are tried in order: missing/bun does not exist and fallback/bun
// wins.
TEST_F(Discovery, PathSearchSkipsEmptyEntriesAndDirectoriesThenTriesFallbacks) {
    fs::create_directories(at("dir-bin/bun"));  // a directory named like the program
    touch(at("file-bin/bun"));                  // a regular file without execute permission
    touch(at("fallback/bun"));
    const std::vector<fs::path> fallbacks{at("missing/bun"), at("fallback/bun")};
    struct Row {
        std::optional<std::string> path;
        fs::path expected;
    } rows[] = {
        {":" + at("dir-bin").string() + "::" + at("file-bin").string(), at("file-bin/bun")},
        {std::string(), at("fallback/bun")},
        {std::nullopt, at("fallback/bun")},
        {at("dir-bin").string(), at("fallback/bun")},
    };
    for (const auto& row : rows) {
        // Declared inside the loop so that each row's PATH lasts for that row only.
        test_support::ScopedEnv path("PATH", row.path);
        EXPECT_EQ(runtime::find_executable_in_path_or_fallbacks("bun", fallbacks), row.expected);
    }
    // With nothing on PATH and a lone fallback that does not exist, the answer is nullopt rather
    // than the untested fallback path.
    test_support::ScopedEnv path("PATH", std::string());
    EXPECT_EQ(runtime::find_executable_in_path_or_fallbacks("bun", {at("missing/bun")}),
              std::nullopt);
}

// The rows fix the order shipped runtime, bun on PATH, bun under HOME, node on PATH. The two flags
// each remove one choice: without the extended search the HOME bun is skipped, and without
// allow_node a lone node gives nullopt.
TEST_F(Discovery, JsRuntimeOrderShippedThenBunThenNode) {
    using Kind = VopJsRuntime::Kind;
    const fs::path exe = at("app/Contents/MacOS/kel-desktop");
    // The executable itself is never created. touch() makes Contents/MacOS on the way to this
    // path, which lets the file system resolve the ".." after it.
    const fs::path shipped = exe.parent_path() / "../Resources/bin" / vop::kShippedRuntimeFileName;
    const fs::path path_bun = at("path/bun");
    const fs::path path_node = at("path/node");
    const fs::path home_bun = at("home/.bun/bin/bun");
    // HOME and PATH both point into the temporary tree, so a bun or node installed on the machine
    // running the test cannot be picked up through them.
    test_support::ScopedEnv home("HOME", at("home").string());
    test_support::ScopedEnv path("PATH", at("path").string());

    struct Row {
        std::vector<fs::path> present;
        bool extended;
        bool allow_node;
        std::optional<VopJsRuntime> expected;
    } rows[] = {
        {{shipped, path_bun, path_node}, false, true, VopJsRuntime{Kind::Shipped, shipped}},
        {{path_bun, home_bun, path_node}, true, true, VopJsRuntime{Kind::Bun, path_bun}},
        {{home_bun, path_node}, true, true, VopJsRuntime{Kind::Bun, home_bun}},
        // The per-user install is only looked at with the extended search.
        {{home_bun, path_node}, false, true, VopJsRuntime{Kind::Node, path_node}},
        {{home_bun}, false, true, std::nullopt},
        // A source compiler module cannot run under node, even when it is all there is.
        {{path_node}, false, false, std::nullopt},
        {{path_node}, false, true, VopJsRuntime{Kind::Node, path_node}},
    };
    for (const auto& row : rows) {
        // A runtime left from the row before would outrank or replace the expected one, so the
        // three trees go first. The PATH directory is then made again, empty, so it exists even
        // when the row puts nothing in it.
        fs::remove_all(at("app"));
        fs::remove_all(at("path"));
        fs::remove_all(at("home"));
        fs::create_directories(at("path"));
        for (const auto& p : row.present) touch(p);
        EXPECT_EQ(runtime::discover_vop_js_runtime_with(exe, row.extended, row.allow_node),
                  row.expected);
    }
}

// The Resources module is found even without a repository root. With a root, the source pair comes
// before the built module in dist, but only when both source files exist: the third row lacks
// vop-includes.ts and gets dist. The places three and then four levels above the executable come
// last.
TEST_F(Discovery, CompilerModulesOrder) {
    using Kind = VopCompilerModules::Kind;
    const fs::path exe = at("r/build/runtimes/desktop/bin/kel-desktop");
    const fs::path exe_dir = exe.parent_path();
    const fs::path resources = exe_dir / "../Resources/vop/index.mjs";
    const fs::path repo = at("repo");
    const fs::path dsl = repo / "packages/vop/src/vop-dsl.ts";
    const fs::path includes = repo / "packages/vop/src/vop-includes.ts";
    const fs::path dist = repo / "packages/vop/dist/index.mjs";
    // From r/build/runtimes/desktop/bin, three levels up is r/build and four is r, so the two
    // candidates are different files and their order can be seen.
    const fs::path above3 = exe_dir / "../../../packages/vop/dist/index.mjs";
    const fs::path above4 = exe_dir / "../../../../packages/vop/dist/index.mjs";

    struct Row {
        std::vector<fs::path> present;
        OptPath repo_root;
        std::optional<VopCompilerModules> expected;
    } rows[] = {
        {{resources, dsl, includes}, std::nullopt, VopCompilerModules{Kind::Built, resources, {}}},
        {{dsl, includes, dist}, repo, VopCompilerModules{Kind::Source, dsl, includes}},
        {{dsl, dist}, repo, VopCompilerModules{Kind::Built, dist, {}}},
        {{above3, above4}, repo, VopCompilerModules{Kind::Built, above3, {}}},
        {{above4}, repo, VopCompilerModules{Kind::Built, above4, {}}},
        // Without a repository root the places above the executable are not tried.
        {{above3, above4}, std::nullopt, std::nullopt},
        {{}, repo, std::nullopt},
    };
    for (const auto& row : rows) {
        fs::remove_all(at("r"));
        fs::remove_all(repo);
        // The root is recreated even for rows that put nothing in it, so the last row tests a root
        // that exists but holds no modules, not a missing directory.
        fs::create_directories(repo);
        for (const auto& p : row.present) touch(p);
        EXPECT_EQ(runtime::discover_vop_compiler_modules_with(exe, row.repo_root), row.expected);
    }
    // With neither an executable nor a root there is no place to start from, and the result is
    // nullopt.
    EXPECT_EQ(runtime::discover_vop_compiler_modules_with(std::nullopt, std::nullopt),
              std::nullopt);
}

// A directory counts as the root when it holds packages/vop/src/vop-dsl.ts. In the second row both
// the current directory and the one two above it are marked, and the current directory wins. In
// the fourth row cwd-repo is marked but no current directory is passed, so it is not found.
TEST_F(Discovery, RepoRootFromSourceDirThenCurrentDirThenTwoAbove) {
    const fs::path source_dir = at("src-repo/runtimes/desktop");
    const fs::path cwd = at("cwd-repo/runtimes/desktop");
    struct Row {
        std::vector<std::string> marked;  // repositories holding the marker file
        OptPath cwd;
        OptPath expected;
    } rows[] = {
        {{"src-repo", "cwd-repo"}, cwd, source_dir / "../.."},
        {{"cwd-repo/runtimes/desktop", "cwd-repo"}, cwd, cwd},
        {{"cwd-repo"}, cwd, cwd / "../.."},
        {{"cwd-repo"}, std::nullopt, std::nullopt},
        {{}, cwd, std::nullopt},
    };
    for (const auto& row : rows) {
        fs::remove_all(at("src-repo"));
        fs::remove_all(at("cwd-repo"));
        // Both starting directories must exist again after the wipe, since "../.." is resolved by
        // walking through them.
        fs::create_directories(source_dir);
        fs::create_directories(cwd);
        for (const auto& repo : row.marked) touch(at(repo) / "packages/vop/src/vop-dsl.ts");
        EXPECT_EQ(runtime::discover_repo_root_from(source_dir, row.cwd), row.expected);
    }
}

// Candidates appear from the weakest up: current directory, four levels above the executable,
// Resources, then the override. Each new manifest must take over from the one before, so the steps
// cannot be reordered.
TEST_F(Discovery, StorageAppDirOverrideNeedsAManifest) {
    const fs::path exe = at("x/y/z/bin/kel-desktop");
    const fs::path cwd = at("cwd");
    const fs::path override_dir = at("custom");
    // The override directory exists from the start but stays empty until its manifest is added,
    // which shows that existing is not enough to win.
    fs::create_directories(override_dir);
    fs::create_directories(cwd);
    const fs::path resources = exe.parent_path() / "../Resources/tinkets/vaultrin/.vop";
    const fs::path up4 = exe.parent_path() / "../../../../tinkets/vaultrin/.vop";
    const fs::path in_cwd = cwd / "tinkets/vaultrin/.vop";

    make_app_dir(in_cwd, "app.vop");
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir_from(override_dir.string(), exe, cwd), in_cwd);
    make_app_dir(up4);
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir_from(override_dir.string(), exe, cwd), up4);
    make_app_dir(resources);
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir_from(override_dir.string(), exe, cwd), resources);
    make_app_dir(override_dir, "app.vop");
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir_from(override_dir.string(), exe, cwd),
              override_dir);
    // The override directory has its manifest by now, yet without the override argument the search
    // settles on Resources.
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir_from(std::nullopt, exe, cwd), resources);
}

// The form without arguments takes its override from KEL_VOP_APP_DIR. The directory needs a
// manifest before the call, or the variable would be passed over.
TEST_F(Discovery, StorageAppDirReadsTheEnvironmentVariable) {
    const fs::path app = at("storage-app");
    make_app_dir(app);
    test_support::ScopedEnv env("KEL_VOP_APP_DIR", app.string());
    EXPECT_EQ(runtime::discover_vaultrin_vop_dir(), app);
}

// A "pages" directory is the mark here. The order, again shown from the weakest up, is two levels
// above the current directory, the current directory, then the source directory.
TEST_F(Discovery, ShowcaseNeedsAPagesDirectoryNotAManifest) {
    const fs::path source_dir = at("repo/runtimes/desktop");
    const fs::path cwd = at("cwd/a/b");
    fs::create_directories(cwd);
    const fs::path from_source = source_dir / "../../tinkets/showcase-dsl/.vop";
    const fs::path from_cwd = cwd / "tinkets/showcase-dsl/.vop";
    const fs::path two_up = cwd / "../../tinkets/showcase-dsl/.vop";

    make_app_dir(from_source, "app.vop");  // manifest but no pages: passed over
    EXPECT_EQ(runtime::discover_showcase_dsl_vop_dir_from(source_dir, cwd), std::nullopt);
    fs::create_directories(two_up / "pages");
    EXPECT_EQ(runtime::discover_showcase_dsl_vop_dir_from(source_dir, cwd), two_up);
    fs::create_directories(from_cwd / "pages");
    EXPECT_EQ(runtime::discover_showcase_dsl_vop_dir_from(source_dir, cwd), from_cwd);
    fs::create_directories(from_source / "pages");
    EXPECT_EQ(runtime::discover_showcase_dsl_vop_dir_from(source_dir, cwd), from_source);
}

TEST_F(Discovery, BundledTinketOrder) {
    const fs::path exe = at("a/b/c/bin/kel-desktop");
    const fs::path cwd = at("w/x/y");
    fs::create_directories(cwd);
    // Listed strongest first. Four levels above a/b/c/bin is the temporary root and two above
    // w/x/y is w, so the four entries are separate directories.
    const fs::path candidates[] = {
        exe.parent_path() / "../Resources/tinkets/instances/.vop",
        exe.parent_path() / "../../../../tinkets/instances/.vop",
        cwd / "tinkets/instances/.vop",
        cwd / "../../tinkets/instances/.vop",
    };
    EXPECT_EQ(runtime::discover_bundled_tinket_vop_dir_from("instances", exe, cwd), std::nullopt);
    // Adding candidates from the back shows each one winning over those after it.
    for (int i = 3; i >= 0; --i) {
        make_app_dir(candidates[i]);
        EXPECT_EQ(runtime::discover_bundled_tinket_vop_dir_from("instances", exe, cwd),
                  candidates[i]);
    }
    // Without an executable the first two candidates cannot be composed, so the current directory
    // wins although both of the others have manifests.
    EXPECT_EQ(runtime::discover_bundled_tinket_vop_dir_from("instances", std::nullopt, cwd),
              candidates[2]);
    EXPECT_EQ(runtime::discover_bundled_tinket_vop_dir_from("instances", std::nullopt,
                                                            std::nullopt),
              std::nullopt);
}

// The order is beside the host, Resources, then the repository, which is tried only when the last
// argument is true. The host directory is never created, so the place beside it has to be worked
// out from the path's text.
TEST_F(Discovery, SiblingTinketOrder) {
    const fs::path host = at("tinkets/host/.vop");
    const fs::path exe = at("bundle/MacOS/kel-desktop");
    const fs::path repo = at("repo");
    const fs::path beside = at("tinkets/feed-reader/.vop");
    const fs::path resources = exe.parent_path() / "../Resources/tinkets/feed-reader/.vop";
    const fs::path in_repo = repo / "tinkets/feed-reader/.vop";

    make_app_dir(in_repo);
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", exe, repo, true),
              in_repo);
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", exe, repo, false),
              std::nullopt);
    make_app_dir(resources, "app.vop");
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", exe, repo, true),
              resources);
    // From here the sibling beside the host exists. The last call passes neither executable nor
    // repository, leaving this as the one place to find; its trailing "/" matters because
    // parent_path() would then strip only the separator, not ".vop".
    make_app_dir(beside);
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", exe, repo, true),
              beside);
    // A trailing separator on the host directory names the same directory.
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host.string() + "/", "feed-reader",
                                                      std::nullopt, std::nullopt, false),
              beside);
}

TEST_F(Discovery, SiblingSlugMustBeSafe) {
    const fs::path host = at("tinkets/host/.vop");
    for (const char* slug : {"Feed", "-feed", "feed-", "a/b", "..", "feed.reader", ""}) {
        // A manifest is put where the slug would lead, so nullopt has to come from refusing the
        // slug and not from a missing file. For ".." that place is the temporary root's own .vop.
        make_app_dir(at("tinkets") / slug / ".vop");
        EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, slug, std::nullopt, std::nullopt,
                                                          false),
                  std::nullopt)
            << slug;
    }
    const std::string long_slug(65, 'a');
    make_app_dir(at("tinkets") / long_slug / ".vop");
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, long_slug, std::nullopt, std::nullopt,
                                                      false),
              std::nullopt);
    // The length limit from both sides: 65 characters were refused above although the manifest
    // exists, and 64 are accepted.
    const std::string max_slug(64, 'a');
    make_app_dir(at("tinkets") / max_slug / ".vop");
    EXPECT_TRUE(runtime::resolve_sibling_tinket_vop_dir(host, max_slug, std::nullopt,
                                                        std::nullopt, false));
}

// The accepted rows use lowercase letters, digits, "_" and "-", with lengths from 1 to 64. A dash
// at either end, a capital, a dot, a slash, a space or a non-ASCII byte is refused. Since the slug
// becomes a directory name in the sibling lookup, refusing "/" and ".." keeps it to one path
// segment.
TEST(EmbedSlug, Rules) {
    struct Row {
        std::string text;
        bool safe;
    } rows[] = {
        {"feed-reader", true}, {"a", true},       {"a_b-9", true},  {std::string(64, 'z'), true},
        {"", false},           {"-a", false},     {"a-", false},    {"A", false},
        {"a.b", false},        {"a/b", false},    {"..", false},    {std::string(65, 'z'), false},
        {"caf\xc3\xa9", false}, {"a b", false},
    };
    for (const auto& row : rows) EXPECT_EQ(runtime::is_safe_embed_slug(row.text), row.safe) << row.text;
}

// A directory named app.json is no manifest, but it does not end the check either: once app.vop is
// added beside it, the same directory passes.
TEST_F(Discovery, ManifestMustBeARegularFile) {
    fs::create_directories(at("d/app.json"));
    EXPECT_FALSE(runtime::has_vop_manifest(at("d")));
    touch(at("d/app.vop"));
    EXPECT_TRUE(runtime::has_vop_manifest(at("d")));
}

}  // namespace
