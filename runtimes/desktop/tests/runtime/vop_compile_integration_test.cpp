// Page-language compiles run for real: under bun with the compiler's TypeScript sources (the
// layout of a checkout) and under node with nothing but the built module (the layout an installed
// application carries). Both must give the same bundles, and compile errors must reach the
// caller with the file, line and column the compiler named.

#include "runtime/vop_compile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "runtime/prop_reader.hpp"
#include "runtime/settings_page.hpp"
#include "support/test_paths.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::VopCompilerModules;
using runtime::VopCompileTools;
using runtime::VopJsRuntime;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

using runtime_tests::write_file;

// Set at build time, so the checkout must still be at that place when the tests run.
const fs::path kRepo = KEL_REPO_ROOT;

fs::path compile_fixture(const std::string& rel) {
    return test_support::fixture("compile/" + rel);
}

// Bun with the source modules of this checkout.
VopCompileTools bun_tools() {
    // The source form names two modules, one for the language and one for includes. The built form
    // further down names a single module and leaves the second path empty.
    return {
        VopCompilerModules{VopCompilerModules::Kind::Source, kRepo / "packages/vop/src/vop-dsl.ts",
                           kRepo / "packages/vop/src/vop-includes.ts"},
        VopJsRuntime{VopJsRuntime::Kind::Bun, KEL_BUN_BINARY}};
}

// A repository layout holding only the built module, which node runs.
struct BuiltOnly {
    // The module goes into a temporary directory of its own, so there are no TypeScript sources
    // beside it for node to use. The parent directories come first because copy_file does not
    // create them. A missing module makes copy_file throw, so the test fails here and not later in
    // a compile.
    BuiltOnly() {
        fs::create_directories(module().parent_path());
        fs::copy_file(KEL_VOP_DIST, module());
    }
    // Keep this relative path as it is in the repository: the trust test passes the root as a
    // repository and names no tools, so the module has to be found by its place.
    fs::path module() const { return root.path() / "packages/vop/dist/index.mjs"; }
    // The returned tools hold a path into root, so this object must live until the compile is
    // done.
    VopCompileTools node_tools() const {
        return {VopCompilerModules{VopCompilerModules::Kind::Built, module(), {}},
                VopJsRuntime{VopJsRuntime::Kind::Node, KEL_NODE_BINARY}};
    }
    test_support::TempDir root;
};

// The outcome of one compile, paired with what was written to stderr while it ran. Page errors can
// appear there even when the result is a bundle.
struct Captured {
    std::expected<VopAppBundle, std::string> result;
    std::string diagnostics;
};

Captured compile_app(const VopCompileTools& tools, const fs::path& dir, std::string_view name,
                     runtime::VopLoadEnv env = {}) {
    ::testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture can be closed before returning.
    // GoogleTest allows one stderr capture at a time, so each one has to end before the next
    // compile starts.
    auto result = runtime::compile_vop_app_dir_using(tools, dir, name, std::move(env));
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
}

// The app compiled under bun (sources) and under node (built module only): both must give the
// same bundle and no page errors.
VopAppBundle compile_under_both(const fs::path& app, std::string_view name) {
    BuiltOnly built;
    auto bun = compile_app(bun_tools(), app, name);
    auto node = compile_app(built.node_tools(), app, name);
    // The streamed error() is evaluated only when the expectation fails, so it is not read from a
    // successful result.
    EXPECT_TRUE(bun.result) << bun.result.error();
    EXPECT_TRUE(node.result) << node.result.error();
    // Fatal assertions need a function that returns void, so a failure here is reported without
    // stopping the test and an empty bundle is returned. Callers therefore check that pages is not
    // empty before they look anything up.
    if (!bun.result || !node.result) return {};
    // Must come before the return below, which moves the bundle out of the bun result.
    EXPECT_EQ(*bun.result, *node.result);
    EXPECT_EQ(bun.diagnostics, "");
    return std::move(*bun.result);
}

// The ids come in the order of the map, so tests that expect several pages compare them without
// regard to order.
std::vector<std::string> page_ids(const VopAppBundle& bundle) {
    std::vector<std::string> ids;
    for (const auto& [id, page] : bundle.pages) ids.push_back(id);
    return ids;
}

// Searches depth first, a parent before its children, and returns the first match or nullptr. The
// pointer refers into the tree, so the bundle must outlive it.
const VopJsonNode* find_node(const VopJsonNode& node, std::string_view id) {
    if (node.id == id) return &node;
    if (node.children) {
        for (const auto& child : *node.children) {
            if (auto* found = find_node(child, id)) return found;
        }
    }
    return nullptr;
}

// Compiles one app in three ways and compares whole bundles: through the app directory loader,
// under node with the built module, and through the general directory loader at depth 0. The
// detailed checks run on the first bundle only, since equality carries them over to the others.
TEST(VopAppCompile, TheBuiltInAppCompilesTheSameUnderBothRuntimes) {
    const fs::path app = kRepo / "tinkets/my-kel-computer/.vop";
    ::testing::internal::CaptureStderr();
    auto bundle = VopAppBundle::load_from_vop_app_dir(kRepo, app, "my-kel-computer");
    // The capture is closed before the fatal check below, which could otherwise leave the test
    // with stderr still redirected.
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(diagnostics, "") << "the built-in app compiles without page errors";
    EXPECT_EQ(bundle->manifest.default_page, "home");
    EXPECT_THAT(bundle->manifest.locales, ElementsAre("en", "zh"));
    EXPECT_THAT(page_ids(*bundle),
                UnorderedElementsAre("home", "files", "notes", "photos", "settings"));
    ASSERT_TRUE(bundle->wrapper);
    EXPECT_NE(bundle->wrapper->to_json_string().find(R"("$ref":"content")"), std::string::npos);
    for (const char* locale : {"en", "zh"}) {
        EXPECT_TRUE(bundle->locales.at(locale).contains("app.title")) << locale;
        EXPECT_TRUE(bundle->locales.at(locale).contains("home.title")) << locale;
    }
    EXPECT_EQ(bundle->locales.at("zh").at("nav.home"), "首页");
    // The photos page is the photos app itself, grafted in, not the card of a missing embed.
    const std::string photos = bundle->pages.at("photos").to_json_string();
    EXPECT_NE(photos.find("app-shell"), std::string::npos) << photos.substr(0, 400);
    EXPECT_EQ(photos.find("unavailable"), std::string::npos) << photos.substr(0, 400);

    BuiltOnly built;
    // From the checkout, as the loader sees it, so the photos page's embed finds its app.
    runtime::VopLoadEnv env;
    env.where = runtime::checkout_locations(kRepo, runtime::program_anchors());
    auto node = compile_app(built.node_tools(), app, "my-kel-computer", std::move(env));
    ASSERT_TRUE(node.result) << node.result.error();
    EXPECT_EQ(*node.result, *bundle);

    // An app directory with only app.vop goes to the compiler through the ordinary loader too.
    auto loaded = VopAppBundle::load_from_dir_with_env_depth(
        app, "my-kel-computer", runtime::checkout_locations(kRepo, runtime::program_anchors()), 0,
        {});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, *bundle);
}

TEST(VopAppCompile, AnAppSourceGivesManifestPagesWrapperAndLocales) {
    const fs::path app = compile_fixture("tinkets/notes/.vop");
    const VopAppBundle b = compile_under_both(app, "notes");
    // An empty bundle means that one of the compiles failed and was already reported; without this
    // stop the at() calls below would throw.
    ASSERT_FALSE(b.pages.empty());
    EXPECT_EQ(b.app_dir, app);
    EXPECT_EQ(b.app_name, "notes");
    EXPECT_EQ(b.manifest.title, "$t(app.title)");
    EXPECT_EQ(b.manifest.palette, "teal");  // the palette object's name
    EXPECT_EQ(b.manifest.wrapper, "shell.vop");
    // Declared pages, the inline page, an undeclared file in pages/ and a generated settings page.
    EXPECT_THAT(page_ids(b), UnorderedElementsAre("home", "about", "inline", "extra", "prefs"));
    EXPECT_EQ(runtime::PropReader(b.pages.at("about")).raw_text("content"), "About these notes");
    EXPECT_EQ(b.pages.at("inline").id, "inline-root");
    // The expected page comes from calling the generator with the same three arguments, so a
    // change to the generated layout does not break this test, but a change in the arguments
    // passed to it does.
    EXPECT_EQ(
        b.pages.at("prefs").to_json_string(),
        runtime::build_generated_settings_page("prefs", "~/.notes", "Settings").to_json_string());

    const VopJsonNode& home = b.pages.at("home");
    ASSERT_TRUE(home.children);
    EXPECT_EQ(home.children->at(0).id, "brand") << "the include is spliced in place";
    const VopJsonNode* save = find_node(home, "save");
    ASSERT_TRUE(save && save->events);
    const VopJsonNode* saved = find_node(home, "saved");
    ASSERT_TRUE(saved);
    // The condition is stored as its expression text and is not evaluated during the compile.
    EXPECT_EQ(saved->visible, core::JsonValue("$state.open"));

    ASSERT_TRUE(b.wrapper);
    EXPECT_EQ(b.wrapper->id, "shell");
    EXPECT_EQ(b.wrapper->children->back().ref, "content");

    // The locale file wins where both give a key; inline tables fill the rest.
    EXPECT_EQ(b.locales.at("en").at("shared"), "from the locale file");
    EXPECT_EQ(b.locales.at("en").at("file.only"), "only in the file");
    EXPECT_EQ(b.locales.at("en").at("home.save"), "Save");
    EXPECT_EQ(b.locales.at("zh").at("home.save"), "保存");
    // Tables are not filled from one another: "shared" exists for "en", but "zh" stays without it.
    EXPECT_FALSE(b.locales.at("zh").contains("shared"));
}

// Covers an app described by JSON, where the title is taken as written and the pages still go
// through the compiler under both runtimes.
TEST(VopAppCompile, AnAppJsonAppCompilesItsRoutesAndKeepsItsOwnManifest) {
    const VopAppBundle b = compile_under_both(compile_fixture("tinkets/plain/.vop"), "plain");
    ASSERT_FALSE(b.pages.empty());
    EXPECT_EQ(b.manifest.title, "Plain");
    // The route escaping the app is never sent; the unlisted page file is still compiled.
    EXPECT_THAT(page_ids(b), UnorderedElementsAre("home", "raw", "unlisted"));
    // The compiled page keeps the key reference. The text behind it stays in the locale table,
    // which is checked at the end of this test.
    EXPECT_EQ(runtime::PropReader(b.pages.at("home").children->at(0)).raw_text("content"),
              "$t(hello)");
    const VopJsonNode* files = find_node(b.pages.at("raw"), "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(runtime::PropReader(*files).raw_text("root"), "/docs/")
        << "the page's explorer settings apply";
    ASSERT_TRUE(b.wrapper);
    EXPECT_EQ(b.wrapper->id, "shell") << "a JSON wrapper is read by the program itself";
    EXPECT_EQ(b.locales.at("en").at("hello"), "Hello from the locale file");
}

// A package of page-language files written for one test.
class ErrorApp : public ::testing::Test {
protected:
    // The path is relative to the ".vop" directory, so "app.vop" lands at "pkg/.vop/app.vop" in
    // the temporary directory.
    void file(const std::string& rel, std::string_view content) {
        write_file(app() / rel, content);
    }
    // The last directory must be named ".vop", since the expected messages spell positions as
    // ".vop/pages/bad.vop:4:1".
    fs::path app() const { return tmp_.path() / "pkg/.vop"; }
    test_support::TempDir tmp_;
    BuiltOnly built_;
};

// A broken page is left out and reported on stderr while the others compile; the whole compile
// fails only once no page is left. Both runtimes must word the errors alike.
TEST_F(ErrorApp, PageErrorsNameFileLineAndColumnAndTheRestCompiles) {
    file("app.vop",
         "defaultPage \"good\"\npage good \"pages/good.vop\"\npage bad \"pages/bad.vop\"\n");
    file("pages/good.vop", "view #good {\n  text \"fine\"\n}\n");
    file("pages/bad.vop", "view #bad {\n  text \"ok\"\n  text \"broken\" level=\n}\n");
    for (const auto& tools : {bun_tools(), built_.node_tools()}) {
        auto compiled = compile_app(tools, app(), "app");
        ASSERT_TRUE(compiled.result) << compiled.result.error();
        EXPECT_THAT(page_ids(*compiled.result), ElementsAre("good"));
        EXPECT_THAT(compiled.diagnostics,
                    StartsWith("kel-desktop: " + app().string() +
                               " page compile error: pages/bad.vop: .vop/pages/bad.vop:4:1: "
                               "expected a value"));
        // Exactly one newline means one diagnostic line, so the good page adds nothing to it.
        EXPECT_EQ(std::count(compiled.diagnostics.begin(), compiled.diagnostics.end(), '\n'), 1)
            << compiled.diagnostics;
    }

    // With the only valid page gone, the same package turns from a bundle with a diagnostic into a
    // failure. Its text lists both errors in the order in which app.vop declares the pages.
    fs::remove(app() / "pages/good.vop");
    for (const auto& tools : {bun_tools(), built_.node_tools()}) {
        auto compiled = compile_app(tools, app(), "app");
        ASSERT_FALSE(compiled.result);
        EXPECT_THAT(
            compiled.result.error(),
            StartsWith("No valid VOP pages compiled from " + app().string() +
                       " (errors: [\"pages/good.vop: page file not found inside .vop "
                       "directory\", \"pages/bad.vop: .vop/pages/bad.vop:4:1: expected a value"));
        // The check above fixes only the beginning, because more compiler text may follow the last
        // message; this one makes sure that the quoted list is closed.
        EXPECT_TRUE(compiled.result.error().ends_with("\"])")) << compiled.result.error();
    }
}

// Unlike a page error, an error in app.vop leaves no bundle, even though pages/home.vop itself is
// valid.
TEST_F(ErrorApp, AnAppSourceErrorFailsTheCompileWithItsPosition) {
    file("app.vop", "title \"x\"\ndefaultPage \"home\"\npage home \"pages/home.vop\" title=\n");
    file("pages/home.vop", "view #home {}\n");
    for (const auto& tools : {bun_tools(), built_.node_tools()}) {
        auto compiled = compile_app(tools, app(), "app");
        ASSERT_FALSE(compiled.result);
        EXPECT_THAT(compiled.result.error(), StartsWith("VOP app compile failed: "));
        EXPECT_THAT(compiled.result.error(), HasSubstr(".vop/app.vop:4:1: expected a value"));
    }
}

// The single page is also the default page, the file's own directory becomes the app directory,
// and the app name is the one passed in. The loader picks its tools itself, so the second compile
// names node and the built module to compare with it.
TEST(VopPageCompile, APageFileBecomesAOnePageBundleUnderBothRuntimes) {
    const fs::path page = compile_fixture("pages/greeting.vop");
    auto bundle = VopAppBundle::load_from_vop_page(kRepo, page, "greeting-app");
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_THAT(page_ids(*bundle), ElementsAre("greeting"));
    EXPECT_EQ(bundle->manifest.default_page, "greeting");
    EXPECT_EQ(bundle->app_dir, page.parent_path());
    EXPECT_EQ(bundle->app_name, "greeting-app");
    const VopJsonNode& tree = bundle->pages.at("greeting");
    EXPECT_EQ(tree.id, "greeting");
    EXPECT_EQ(runtime::PropReader(tree.children->at(0)).raw_text("content"), "$t(greeting.title)");
    EXPECT_EQ(bundle->locales.at("zh").at("greeting.title"), "你好");

    BuiltOnly built;
    auto node = runtime::compile_vop_page_using(built.node_tools(), kRepo, page, "greeting-app");
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(*node, *bundle);
}

TEST(VopPageCompile, AFailingPageNamesItsFileLineAndColumn) {
    test_support::TempDir tmp;
    const fs::path page = tmp.path() / "broken.vop";
    write_file(page, "view #b {\n  text #t \"x\"\n  buton \"typo\"\n}\n");
    BuiltOnly built;
    for (const auto& tools : {bun_tools(), built.node_tools()}) {
        auto compiled = runtime::compile_vop_page_using(tools, kRepo, page, "x");
        ASSERT_FALSE(compiled);
        EXPECT_THAT(compiled.error(), StartsWith("VOP DSL compile failed: "));
        EXPECT_THAT(compiled.error(),
                    HasSubstr(page.string() + ":3:3: unknown node type \"buton\""));
    }
}

// Only the identity app at its trusted place in the repository keeps its auth capabilities,
// whether it is compiled as an app or page by page.
TEST(VopCompileTrust, OnlyTheTrustedIdentityAppKeepsAuthCapabilities) {
    BuiltOnly repo;  // found by discovery as the repository's built module
    // Both apps get the same sources, so only the directory and the name they are compiled under
    // can make a difference.
    const std::string app_vop = "defaultPage \"login\"\npage login \"pages/login.vop\"\n";
    const std::string login =
        "view #login {\n  action #passkey \"Sign in\" webauthn={ mode: \"get\" }\n}\n";
    for (const char* name : {"identity", "elsewhere"}) {
        write_file(repo.root.path() / "tinkets" / name / ".vop/app.vop", app_vop);
        write_file(repo.root.path() / "tinkets" / name / ".vop/pages/login.vop", login);
    }
    // Also gives false when the node or its props are missing, so the row that expects true is the
    // one that proves the login page really carries the action.
    auto has_webauthn = [](const VopAppBundle& bundle) {
        const VopJsonNode* passkey = find_node(bundle.pages.at("login"), "passkey");
        return passkey && passkey->props && passkey->props->contains("webauthn");
    };
    const fs::path trusted = repo.root.path() / "tinkets/identity/.vop";
    const fs::path other = repo.root.path() / "tinkets/elsewhere/.vop";
    struct Row {
        fs::path dir;
        const char* name;
        bool keeps;
    };
    // Directory and name must both match: the second row has the right name in the wrong place,
    // the third the right place under another name, and both lose the capability.
    for (const Row& row : {Row{trusted, "identity", true}, Row{other, "identity", false},
                           Row{trusted, "id", false}}) {
        SCOPED_TRACE(row.dir.string() + " as " + row.name);
        auto app = VopAppBundle::load_from_vop_app_dir(repo.root.path(), row.dir, row.name);
        ASSERT_TRUE(app) << app.error();
        EXPECT_EQ(has_webauthn(*app), row.keeps);
        // Loading the page file alone must give the same answer as loading its app, so that
        // neither way in is more generous than the other.
        auto page = VopAppBundle::load_from_vop_page(repo.root.path(), row.dir / "pages/login.vop",
                                                     row.name);
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(has_webauthn(*page), row.keeps);
    }
    // Embedded one level down, even the trusted directory is compiled without them.
    auto nested = VopAppBundle::compile_vop_app_dir_with_env_depth(
        trusted, "identity",
        runtime::checkout_locations(repo.root.path(), runtime::program_anchors()), 1, {});
    // Losing the capability is not an error: the nested compile still has to succeed, and only the
    // prop is gone.
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_FALSE(has_webauthn(*nested));
}

}  // namespace
