// Every app id a page window accepts, with its start text or its failure, on the real loaders and
// the page-language compiler.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/main/page_window/app_load.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "runtime/process_env.hpp"

namespace {

namespace fs = std::filesystem;
using page_window::AppLoadEnv;

// Creates whatever parent folders are missing first, so callers can name a nested path such as
// p/home.json in a directory that does not exist yet.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader can read it.
    std::ofstream(path) << text;
}

// A packaged JSON app with the pages the fixed start texts name.
fs::path write_packaged_app(const fs::path& dir) {
    // The default page is home, while index, tray and other are there for ids that name a page
    // themselves. The file names must match those the loop below writes.
    write(dir / "app.json", R"({"defaultPage":"home","title":"P","locales":["en"],"pages":{
        "home":{"tree":"p/home.json"},"index":{"tree":"p/index.json"},
        "tray":{"tree":"p/tray.json"},"other":{"tree":"p/other.json"}}})");
    // Each page file holds a bare view whose id is the page's key in app.json.
    for (const char* page : {"home", "index", "tray", "other"}) {
        write(dir / "p" / (std::string(page) + ".json"),
              R"({"id":")" + std::string(page) + R"(","type":"view"})");
    }
    return dir;
}

// GoogleTest builds a new fixture object for each test, so every test has its own temporary
// directory and its own packaged app.
class AppLoad : public ::testing::Test {
protected:
    // Must stay declared before packaged: members are initialised in declaration order, and the
    // initialiser of packaged writes below this directory.
    test_support::TempDir temp;
    fs::path repo = KEL_REPO_ROOT;
    fs::path packaged = write_packaged_app(temp.path() / "packaged" / ".vop");

    // Builds a loader environment that answers all three directory lookups with the same dirs, so
    // differing results come from the id and not from the directory. A nullopt dirs makes each
    // lookup find nothing, and a nullopt repo_root leaves env.where as it is by default.
    AppLoadEnv env_with(std::optional<fs::path> dirs, std::optional<fs::path> repo_root) const {
        AppLoadEnv env;
        if (repo_root)
            env.where = runtime::checkout_locations(*repo_root, runtime::program_anchors());
        // The lambdas capture dirs by value because the environment outlives this call's
        // parameters.
        env.vaultrin_dir = [dirs] { return dirs; };
        env.bundled_tinket_dir = [dirs](std::string_view) { return dirs; };
        env.showcase_dir = [dirs] { return dirs; };
        return env;
    }
    // A repository root of its own whose compiler sources are the checkout's.
    fs::path own_repo(const std::string& name) const {
        // Gives a test a root in which it can write apps and pages without touching the checkout.
        // A name works once per test, as creating the link throws when it already exists.
        fs::path root = temp.path() / name;
        fs::create_directories(root);
        // A link instead of a copy, so the compiler that runs is the one in the checkout.
        fs::create_directory_symlink(repo / "packages", root / "packages");
        return root;
    }
};

// A bare id starts on a page fixed for that id: instances gives index although the app's own
// default is home. Text after the colon is passed on as it stands, so "vaultrin:" gives an empty
// start, not the default, and "/other?x=1" keeps its slash and query.
TEST_F(AppLoad, PackagedFormsStartWhereTheirIdSays) {
    const AppLoadEnv env = env_with(packaged, repo);
    struct Case {
        std::string id;
        std::optional<std::string> start;
    } cases[] = {
        {"vaultrin", "home"},         {"vaultrin:", ""},
        {"vaultrin:other", "other"},  {"instances", "index"},
        {"instances:index", "index"}, {"instances:tray", "tray"},
        {"my-kel-computer", "home"},  {"my-kel-computer:/other?x=1", "/other?x=1"},
        {"kel-photos", "home"},       {"kel-photos:other", "other"},
    };
    for (const auto& c : cases) {
        // The name "ignored" appears in no expected start, which shows that the start comes from
        // the id alone.
        auto loaded = page_window::load_app(c.id, "ignored", env);
        ASSERT_TRUE(loaded) << c.id << ": " << loaded.error();
        EXPECT_EQ(loaded->start, c.start) << c.id;
        // The whole app is loaded, all four pages, whichever one it starts on.
        EXPECT_EQ(loaded->bundle.pages.size(), 4u) << c.id;
    }
}

// With neither directories nor a repository, each kind of id reports the first thing it needs. A
// page after the colon does not change the message: "vaultrin" and "vaultrin:x" fail alike.
TEST_F(AppLoad, MissingDirectoriesFailWithTheirMessages) {
    const AppLoadEnv none = env_with(std::nullopt, std::nullopt);
    struct Case {
        std::string id;
        std::string error;
    } cases[] = {
        {"vaultrin", "tinkets/vaultrin/.vop not found"},
        {"vaultrin:x", "tinkets/vaultrin/.vop not found"},
        {"instances:tray", "tinkets/instances/.vop not found"},
        {"my-kel-computer:x", "tinkets/my-kel-computer/.vop not found"},
        {"kel-photos", "tinkets/kel-photos/.vop not found"},
        {"showcase-dsl", "tinkets/showcase-dsl/.vop not found"},
        {"vop-app:apps/x", "Repo root with packages/vop not found"},
        {"vop-site:site", "Repo root with packages/vop not found"},
        {"pages/one.vop", "Repo root with packages/vop not found"},
    };
    for (const auto& c : cases) {
        auto loaded = page_window::load_app(c.id, "n", none);
        ASSERT_FALSE(loaded) << c.id;
        EXPECT_EQ(loaded.error(), c.error) << c.id;
    }
    // showcase-dsl needs both its directory and the repository. In the table above, with both
    // absent, the directory is the one reported; here it is found, so the failure moves on to the
    // repository.
    auto showcase_without_repo =
        page_window::load_app("showcase-dsl", "n", env_with(packaged, std::nullopt));
    ASSERT_FALSE(showcase_without_repo);
    EXPECT_EQ(showcase_without_repo.error(), "Repo root with packages/vop not found");
}

TEST_F(AppLoad, OtherInstancesIdsAreSinglePagesAtTheRepositoryRoot) {
    // The packaged app does have a page called other, yet only index and tray are packaged forms
    // of this id. The rest is taken as a page path, with the whole id, prefix included, joined to
    // the repository root.
    auto loaded = page_window::load_app("instances:other", "n", env_with(packaged, repo));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "VOP page not found at " + (repo / "instances:other").string());
}

TEST_F(AppLoad, SiteDirectoriesCompileAndStartOnTheirDefaultPage) {
    const std::string site = test_support::fixture("sites/field-notes").string();
    auto loaded =
        page_window::load_app("vop-site:" + site, "field-notes", env_with(packaged, repo));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->start, "index");
    EXPECT_TRUE(loaded->bundle.is_site);
    EXPECT_EQ(loaded->bundle.app_name, "field-notes");

    // The message repeats the path as it was written in the id and ends with the system's own text
    // for the error.
    auto missing = page_window::load_app("vop-site:no/such/site", "x", env_with(packaged, repo));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Site directory not found (no/such/site): No such file or directory");
}

TEST_F(AppLoad, PageLanguageAppsCompile) {
    // The same app serves both forms below, so the different starts come from the form of the id:
    // showcase-dsl starts on index, vop-app on home.
    const fs::path notes = repo / "runtimes/desktop/tests/fixtures/compile/tinkets/notes/.vop";
    auto showcase = page_window::load_app("showcase-dsl", "n", env_with(notes, repo));
    ASSERT_TRUE(showcase) << showcase.error();
    EXPECT_EQ(showcase->start, "index");
    // The caller passed the name "n", so the bundle's name here follows the id and not the
    // argument.
    EXPECT_EQ(showcase->bundle.app_name, "showcase-dsl");

    // No directory lookup answers here, which shows that vop-app ids need only the repository
    // root.
    auto app =
        page_window::load_app("vop-app:runtimes/desktop/tests/fixtures/compile/tinkets/notes/.vop",
                              "notes", env_with(std::nullopt, repo));
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(app->start, "home");

    auto page = page_window::load_app("runtimes/desktop/tests/fixtures/compile/pages/greeting.vop",
                                      "greeting", env_with(std::nullopt, repo));
    ASSERT_TRUE(page) << page.error();
    // A single page has no start text at all, which is different from the empty text that
    // "vaultrin:" gives.
    EXPECT_FALSE(page->start);
    EXPECT_TRUE(page->bundle.pages.contains("greeting"));
}

TEST_F(AppLoad, AnAppWithoutItsDefaultPageStartsAtItsSmallestPageId) {
    const fs::path root = own_repo("repo");
    // The default names a page that does not exist, and zeta is written before beta. Starting on
    // beta therefore shows that the ids are compared, and that the order in the source does not
    // matter.
    write(root / "apps/odd/app.vop",
          "title \"Odd\"\ndefaultPage \"missing\"\n"
          "page zeta { view #zeta { text \"Z\" } }\n"
          "page beta { view #beta { text \"B\" } }\n");
    auto loaded = page_window::load_app("vop-app:apps/odd", "odd", env_with(std::nullopt, root));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->start, "beta");
}

// The root is temp/repo, and a sibling temp/repo-x/app really exists. As plain text the sibling's
// path begins with the root's path, so only a comparison component by component tells that it lies
// outside.
TEST_F(AppLoad, AppDirectoriesStayInsideTheRepositoryByWholeComponents) {
    const fs::path root = own_repo("repo");
    // A plain file inside the root gets the same message as a path outside it, while a path that
    // does not exist gets its own message with the system's reason.
    write(root / "apps/file.txt", "not a directory");
    fs::create_directories(temp.path() / "repo-x" / "app");
    const AppLoadEnv env = env_with(std::nullopt, root);
    struct Case {
        std::string rest;
        std::string error;
    } cases[] = {
        {"..", "VOP app dir must stay inside repo root: .."},
        {"../repo-x/app", "VOP app dir must stay inside repo root: ../repo-x/app"},
        {"apps/file.txt", "VOP app dir must stay inside repo root: apps/file.txt"},
        {"apps/none", "VOP app dir not found (apps/none): No such file or directory"},
    };
    for (const auto& c : cases) {
        auto loaded = page_window::load_app("vop-app:" + c.rest, "n", env);
        ASSERT_FALSE(loaded) << c.rest;
        EXPECT_EQ(loaded.error(), c.error) << c.rest;
    }
}

TEST_F(AppLoad, SinglePagesNeedTheCompilerAndARuntime) {
    const fs::path bare = temp.path() / "bare";
    write(bare / "one.vop", "text #one \"One\"\n");
    // This root has the page but no packages folder, so the load gets as far as looking for the
    // compiler and fails there.
    AppLoadEnv bare_env = env_with(std::nullopt, bare);
    auto no_compiler = page_window::load_app("one.vop", "one", bare_env);
    ASSERT_FALSE(no_compiler);
    EXPECT_EQ(no_compiler.error(),
              "VOP compiler not found in the program's data or a checkout for " +
                  (bare / "one.vop").string());

    // No runtime on PATH, none named by the setting and none in the home.
    const fs::path root = own_repo("repo");
    write(root / "one.vop", "text #one \"One\"\n");
    fs::create_directories(temp.path() / "empty-bin");
    // Points PATH at an empty folder until the end of the test, so neither bun nor node can be
    // found through it.
    test_support::ScopedEnv path("PATH", (temp.path() / "empty-bin").string());
    AppLoadEnv env = env_with(std::nullopt, std::nullopt);
    // Set by hand because env_with would pass the program's anchors; here the locations are built
    // from the root and no anchors. The linked packages folder supplies the compiler, so the
    // runtime is the only thing left to miss.
    env.where = runtime::checkout_locations(root, {});
    auto no_runtime = page_window::load_app("one.vop", "one", env);
    ASSERT_FALSE(no_runtime);
    EXPECT_EQ(no_runtime.error(),
              "No JS runtime (bun or node on PATH, or KEL_JS_RUNTIME) found to compile " +
                  (root / "one.vop").string());
}

// A leading slash or a query makes the text an href, and anything else is a page id. At most one
// of the two is set: no start sets neither, while an empty start is still a page, the one with the
// empty id.
TEST(StartPlan, HrefsNavigateAndOtherTextsArePages) {
    struct Case {
        std::optional<std::string> start;
        std::optional<std::string> page;
        std::optional<std::string> href;
    } cases[] = {{std::nullopt, std::nullopt, std::nullopt},
                 {"", "", std::nullopt},
                 {"files", "files", std::nullopt},
                 {"/files", std::nullopt, "/files"},
                 {"files?tab=2", std::nullopt, "files?tab=2"}};
    for (const auto& c : cases) {
        auto plan = page_window::plan_start(c.start);
        EXPECT_EQ(plan.page, c.page) << c.start.value_or("(none)");
        EXPECT_EQ(plan.href, c.href) << c.start.value_or("(none)");
    }
}

}  // namespace

// A take has two layers: the outer optional says whether a prefetch exists for this id and name,
// and the inner expected says whether that load succeeded.
TEST_F(AppLoad, APrefetchedLoadIsTakenOnceByItsIdAndName) {
    const AppLoadEnv env = env_with(packaged, repo);
    page_window::prefetch_app("vaultrin:other", "first", env);
    page_window::prefetch_app("vaultrin:other", "first", env_with(std::nullopt, std::nullopt));

    // Both parts of the key must match. A miss leaves the entry in place, as the matching take
    // below still finds it.
    EXPECT_FALSE(page_window::take_prefetched_app("vaultrin:other", "second"));
    EXPECT_FALSE(page_window::take_prefetched_app("vaultrin", "first"));
    auto taken = page_window::take_prefetched_app("vaultrin:other", "first");
    ASSERT_TRUE(taken);
    // The first prefetch of a key stands: the second, with nowhere to look, would have failed.
    ASSERT_TRUE(*taken) << taken->error();
    EXPECT_EQ((*taken)->start, "other");
    EXPECT_EQ((*taken)->bundle.pages.size(), 4u);
    // Taking removes the entry, so a second window with the same id and name gets nothing from it.
    EXPECT_FALSE(page_window::take_prefetched_app("vaultrin:other", "first"));
}

// A load that failed is still a prefetch that can be taken: the outer optional is set and the
// inner expected holds the error. The name differs from those in the other prefetch tests, which
// keeps their keys apart.
TEST_F(AppLoad, APrefetchedFailureReachesTheWindowAsItsMessage) {
    page_window::prefetch_app("vaultrin", "failing", env_with(std::nullopt, std::nullopt));
    auto taken = page_window::take_prefetched_app("vaultrin", "failing");
    ASSERT_TRUE(taken);
    ASSERT_FALSE(*taken);
    EXPECT_EQ(taken->error(), "tinkets/vaultrin/.vop not found");
}

TEST_F(AppLoad, OnlyAFinishedPrefetchIsTakenWithoutWaiting) {
    // The load stands still in its directory lookup until the test lets it go on.
    std::promise<void> go_on;
    // A shared_future can be copied, so the lambda that captures it can be copied too. If the test
    // leaves early, destroying the unset promise also makes the future ready, and the lookup does
    // not hang.
    std::shared_future<void> gate = go_on.get_future().share();
    AppLoadEnv env = env_with(packaged, repo);
    env.vaultrin_dir = [gate, dir = packaged] {
        gate.wait();
        return std::optional<fs::path>(dir);
    };
    page_window::prefetch_app("vaultrin:other", "gated", env);

    // The gate opens only on the next line, so a take that waited for the load would never return
    // from here.
    EXPECT_FALSE(page_window::take_finished_prefetch("vaultrin:other", "gated"));
    go_on.set_value();
    // Once finished it is taken whole, and only once.
    std::optional<std::expected<page_window::LoadedApp, std::string>> taken;
    // The load finishes at a moment the test does not control, so it polls each millisecond and
    // gives up after 30 seconds. If it gives up, taken stays empty and the assertion after the
    // loop fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        taken = page_window::take_finished_prefetch("vaultrin:other", "gated");
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(taken);
    ASSERT_TRUE(*taken) << taken->error();
    EXPECT_EQ((*taken)->start, "other");
    EXPECT_FALSE(page_window::take_finished_prefetch("vaultrin:other", "gated"));
    // Both ways of taking draw on the same entry, so once one has taken it the other finds nothing
    // either.
    EXPECT_FALSE(page_window::take_prefetched_app("vaultrin:other", "gated"));
}
