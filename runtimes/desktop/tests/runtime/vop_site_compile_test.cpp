// The native half of the site compile: the record the site compiler prints, each failure
// message, and the bundle built from the record (manifest, brand, wrapper, page references),
// with a stand-in runtime printing canned output.

#include "runtime/vop_site_compile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_runtime.hpp"
#include "support/scoped_env.hpp"
#include "core/json.hpp"
#include "runtime/confined_run.hpp"
#include "runtime/driver_scripts.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::CompiledSiteOut;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using runtime_tests::StandInRuntime;
using runtime_tests::write_file;

// A record that loads, for tests about starting the child rather than about what the record holds.
constexpr const char* kOnePage = R"({"pages":{"index":{"id":"p","type":"view"}}})";

// ---- the record ----

TEST(CompiledSiteOut, DecodesEveryMemberInOrderAndSkipsOthers) {
    // The blog page is written as an array, whose items fill id and type by position. Two members
    // are unknown to the record, icon inside the navigation item and extra at the top, and neither
    // may cause an error.
    auto out = runtime::decode_compiled_site_out(R"({"siteName":" Field Notes ",
        "pages":{"index":{"id":"p","type":"view"},"blog":["b","view"]},
        "inlineLocales":{"en":{"k":"v"},"zh":{}},"tone":"quiet","palette":"moss",
        "navItems":[{"label":"Blog","href":"/blog","icon":"x"}],
        "logoLightUri":"data:l","logoDarkUri":"data:d","errors":["a: bad"],"extra":{"x":[1]}})");
    ASSERT_TRUE(out) << out.error();
    // The spaces survive decoding. Trimming belongs to the later step that builds the bundle,
    // where " Notes " becomes the title "Notes".
    EXPECT_EQ(out->site_name, " Field Notes ");
    EXPECT_EQ(out->pages.at("index").id, "p");
    EXPECT_EQ(out->pages.at("blog").type, "view");
    EXPECT_EQ(out->inline_locales.at("en").at("k"), "v");
    EXPECT_EQ(out->tone, "quiet");
    EXPECT_EQ(out->palette, "moss");
    ASSERT_EQ(out->nav_items.size(), 1u);
    EXPECT_EQ(out->nav_items[0].label, "Blog");
    EXPECT_EQ(out->nav_items[0].href, "/blog");
    EXPECT_EQ(out->logo_light_uri, "data:l");
    EXPECT_EQ(out->logo_dark_uri, "data:d");
    EXPECT_THAT(out->errors, ElementsAre("a: bad"));

    // Only pages is required, and white space after the record is accepted. Members left out come
    // back empty.
    auto minimal = runtime::decode_compiled_site_out("{\"pages\":{}}\n  ");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_TRUE(minimal->site_name.empty());
    EXPECT_TRUE(minimal->nav_items.empty());
}

// A page tree `levels` nodes deep: every level adds an object and a children list.
std::string nested_page(int levels) {
    std::string tree;
    for (int i = 0; i < levels; ++i) tree += R"({"type":"view","children":[)";
    // The leaf is one more object inside the record and its pages map, so the nesting is 2 + 2 *
    // levels + 1 deep: 127 for 62 levels and 129 for 63.
    tree += R"({"type":"text"})";
    for (int i = 0; i < levels; ++i) tree += "]}";
    return R"({"pages":{"index":{"type":"view"},"deep":)" + tree + "}}";
}

// Every refusal must name both the cause and a position, which is why each row is also checked for
// " at line ".
TEST(CompiledSiteOut, RefusesOutputThatIsNotTheRecord) {
    struct Row {
        std::string output;
        const char* error;
    };
    // A member that is null is not the same as one left out: without siteName the record decodes,
    // with a null siteName it is refused. Text before the record is not skipped either, so a
    // progress line fails at the first character.
    const Row rows[] = {
        {R"({"errors":[]})", "missing field `pages`"},
        {R"({"pages":{},"tone":"a","tone":"b"})", "duplicate field `tone`"},
        {"building site\n{\"pages\":{}}", "expected value at line 1 column 1"},
        {R"({"pages":{}} {"pages":{}})", "trailing characters"},
        {R"({"pages":{},"navItems":[{"label":"Blog"}]})", "missing field `href`"},
        {R"({"pages":{},"navItems":[{"href":"/"}]})", "missing field `label`"},
        {R"({"pages":{},"siteName":null})", "invalid type: null, expected a string"},
        {R"({"pages":null})", "invalid type: null, expected a map"},
        {R"({"pages":{},"errors":null})", "invalid type: null, expected a sequence"},
        {R"({"pages":{},"inlineLocales":{"en":{"k":1}}})", "invalid type: integer `1`"},
        {nested_page(63), "recursion limit exceeded"},
    };
    for (const Row& row : rows) {
        auto out = runtime::decode_compiled_site_out(row.output);
        ASSERT_FALSE(out) << row.output;
        EXPECT_THAT(out.error(), HasSubstr(row.error)) << row.output;
        EXPECT_THAT(out.error(), HasSubstr(" at line ")) << row.output;
    }
    // One level less fits the reader's budget.
    EXPECT_TRUE(runtime::decode_compiled_site_out(nested_page(62)));
}

TEST(SiteCompileScript, FitsInOneArgument) {
    // One argument holds at most 128 KiB on Linux; the script travels as one.
    EXPECT_LT(runtime::kVopSiteCompileScript.size(), 120u * 1024);
    // This is a plain text search, so changing how the script spells this call fails the test even
    // if the script still prints its record.
    EXPECT_NE(runtime::kVopSiteCompileScript.find("writeRecord(JSON.stringify"), std::string::npos);
}

// ---- the bundle ----

class SiteCompile : public StandInRuntime {
protected:
    void SetUp() override {
        StandInRuntime::SetUp();
        write_file(repo() / "packages/vop/src/vop-dsl.ts", "");
        write_file(repo() / "packages/vop/src/icons.ts", "");
        fs::create_directories(site() / "pages");
    }
    fs::path repo() const { return tmp_.path() / "repo"; }
    // The directory's name matters: it becomes the title when the record's site name is blank.
    fs::path site() const { return tmp_.path() / "field-notes"; }

    std::expected<VopAppBundle, std::string> load(
        std::string_view dir, runtime::RunLimits limits = runtime::kCompileRunLimits) {
        ::testing::internal::CaptureStderr();
        // The app name differs from the directory name field-notes, so a test can tell which of
        // the two a bundle member came from.
        auto result =
            runtime::load_from_vop_site_dir_using(tools_.js, limits, repo(), dir, "site-name");
        diagnostics_ = ::testing::internal::GetCapturedStderr();
        return result;
    }
    std::expected<VopAppBundle, std::string> load() { return load(site().string()); }
};

// The cases follow the loader's own order: modules, site directory, pages directory, the child's
// exit, decoding, and last whether any page is left. Each case must pass the earlier checks to
// reach its own, so what one removes is put back before the next stage.
TEST_F(SiteCompile, FailuresBeforeAndAfterTheChildHaveTheirMessages) {
    const std::string dir = site().string();
    fs::remove(repo() / "packages/vop/src/icons.ts");
    EXPECT_EQ(load().error(),
              "VOP icons module not found at " + (repo() / "packages/vop/src/icons.ts").string());
    // Both modules are missing now, and the message names vop-dsl.ts, so that file is checked
    // first.
    fs::remove(repo() / "packages/vop/src/vop-dsl.ts");
    EXPECT_EQ(load().error(),
              "VOP compiler not found at " + (repo() / "packages/vop/src/vop-dsl.ts").string());
    write_file(repo() / "packages/vop/src/vop-dsl.ts", "");
    write_file(repo() / "packages/vop/src/icons.ts", "");

    // The message repeats the path as the caller gave it, relative here, followed by the system's
    // reason.
    EXPECT_EQ(load("no/such/site").error(),
              "Site directory not found (no/such/site): No such file or directory");
    // This works only while pages is empty, since fs::remove does not delete a directory that has
    // entries.
    fs::remove(site() / "pages");
    EXPECT_EQ(load().error(), "Site directory missing pages/ subdir: " + dir);
    fs::create_directories(site() / "pages");

    // The byte \xff is not valid UTF-8, so it reaches the message as the replacement character
    // U+FFFD, the bytes ef bf bd. The exit status of 1 is what turns standard error into the
    // failure text.
    child_prints("", "error: Cannot find module\n  at \xff\n", 1);
    EXPECT_EQ(load().error(),
              "VOP site compile failed: error: Cannot find module\n  at \xef\xbf\xbd\n");
    // A clean exit with text ahead of the record is a decoding failure, not a compile failure, and
    // has its own prefix.
    child_prints("progress 1/2\n{\"pages\":{}}");
    EXPECT_THAT(load().error(),
                StartsWith("Failed to decode compiled VOP site IR: expected value at line 1"));
    // The errors are decoded and then quoted again for the message, so the quotes around token and
    // the backslash in blog\x appear escaped there.
    child_prints(R"({"pages":{},"errors":["index: bad \"token\"","blog\\x: 1"]})");
    EXPECT_EQ(load().error(), "No valid layout.vop pages compiled from " + dir +
                                  R"( (errors: ["index: bad \"token\"", "blog\\x: 1"]))");
    // Covers the last load only: when no page is left, the page errors go into the returned
    // message and not to standard error.
    EXPECT_TRUE(diagnostics_.empty()) << diagnostics_;

    // Warnings on standard error with a clean exit are fine.
    child_prints(kOnePage, "warning: slow component\n", 0);
    EXPECT_TRUE(load());

    // Without bun on the search path the start fails with the system's reason.
    test_support::ScopedEnv path("PATH", (tmp_.path() / "empty-bin").string());
    auto no_bun = runtime::load_from_vop_site_dir_using(
        {runtime::VopJsRuntime::Kind::Bun, "bun"}, runtime::kCompileRunLimits, repo(), dir, "x");
    EXPECT_EQ(no_bun.error(), "Failed to invoke bun VOP site compiler: No such file or directory");
}

// Where the sandbox cannot be built the site's code does not run at all, and the message says what
// to install, unless the setting lets it run without one.
TEST_F(SiteCompile, SiteCodeRunsWithoutTheSandboxOnlyWhenTheSettingSaysSo) {
    // The refusals are compared whole, so the English line, the line break and the Chinese line
    // are all fixed by this test.
    const std::string kNoBwrap =
        "Site code runs only inside a sandbox, and bwrap is not on PATH: install the bubblewrap "
        "package, or set KEL_DESKTOP_SITE_UNCONFINED=1 to run it without one.\n"
        "站点代码只在沙箱中运行，但 PATH 上没有 bwrap：请安装 bubblewrap 软件包，或设置 "
        "KEL_DESKTOP_SITE_UNCONFINED=1 在沙箱外运行。";
    const std::string kNoPrlimit =
        "Site code runs only inside a sandbox, and prlimit is not on PATH: install the util-linux "
        "package, or set KEL_DESKTOP_SITE_UNCONFINED=1 to run it without one.\n"
        "站点代码只在沙箱中运行，但 PATH 上没有 prlimit：请安装 util-linux 软件包，或设置 "
        "KEL_DESKTOP_SITE_UNCONFINED=1 在沙箱外运行。";
    struct Row {
        std::vector<std::string> tools;  // on PATH besides what the stand-in runtime uses
        std::optional<std::string> setting;
        std::string refusal;  // empty: the site loads
    };
    // Only the exact value 1 lifts the requirement; yes and 0 are refused like an unset variable.
    // With both tools missing bwrap is the one named, and prlimit is named only once bwrap is
    // found. The last row shows that the setting also turns the sandbox off where bwrap is
    // present.
    const Row rows[] = {
        {{}, std::nullopt, kNoBwrap},
        {{}, "yes", kNoBwrap},
        {{}, "0", kNoBwrap},
        {{"bwrap"}, std::nullopt, kNoPrlimit},
        {{"prlimit"}, std::nullopt, kNoBwrap},
        {{}, "1", ""},
        {{"bwrap"}, "1", ""},
    };
    const auto cat = runtime::find_program("cat");
    ASSERT_TRUE(cat);
    child_prints(kOnePage);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.tools) + " " + row.setting.value_or("(unset)"));
        const fs::path bin = tmp_.path() / "bin";
        // Each row starts with an empty bin and no args file, so neither a tool nor a trace of the
        // child is left from the row before.
        fs::remove_all(bin);
        fs::remove(tmp_.path() / "args");
        fs::create_directories(bin);
        fs::create_symlink(*cat, bin / "cat");
        for (const std::string& tool : row.tools) {
            // Searches the machine's normal PATH, since the previous row's override ended with its
            // iteration. A tool not installed on the machine stops the test here.
            const auto found = runtime::find_program(tool);
            ASSERT_TRUE(found) << tool;
            fs::create_symlink(*found, bin / tool);
        }
        const test_support::ScopedEnv path("PATH", bin.string());
        const test_support::ScopedEnv setting("KEL_DESKTOP_SITE_UNCONFINED", row.setting);
        ::testing::internal::CaptureStderr();
        // Passes true for the last argument, which load() leaves at its default.
        auto loaded = runtime::load_from_vop_site_dir_using(tools_.js, runtime::kCompileRunLimits,
                                                            repo(), site().string(), "x", true);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (row.refusal.empty()) {
            ASSERT_TRUE(loaded) << loaded.error();
            // An exact match: the notice must appear when the sandbox is off, with nothing else
            // beside it.
            EXPECT_EQ(said, "kel-desktop: site code runs without the sandbox "
                            "(KEL_DESKTOP_SITE_UNCONFINED=1)\n");
            EXPECT_EQ(script_args().back(), fs::canonical(site()).string());
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), row.refusal);
            EXPECT_FALSE(fs::exists(tmp_.path() / "args")) << "the site's code ran";
        }
    }
}

TEST_F(SiteCompile, TheChildGetsTheScriptTheModulesAndTheCanonicalSite) {
    // Loading through a link shows that the path is resolved: the child must receive the real
    // directory, not the link.
    fs::create_directory_symlink(site(), tmp_.path() / "link");
    child_prints(kOnePage);
    ASSERT_TRUE(load((tmp_.path() / "link").string()));
    EXPECT_THAT(script_args(), ElementsAre((repo() / "packages/vop/src/vop-dsl.ts").string(),
                                           (repo() / "packages/vop/src/icons.ts").string(),
                                           fs::canonical(site()).string()));
    EXPECT_EQ(script_text(), runtime::kVopSiteCompileScript);
}

TEST_F(SiteCompile, ARunStoppedByALimitFailsTheCompileAndEndsTheChild) {
    const fs::path loop = tmp_.path() / "loop";
    const fs::path pid_file = tmp_.path() / "pid";
    // The script records its own process id and then spins on a shell builtin, so it never exits
    // by itself and starts no further processes.
    write_file(loop, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nwhile :; do :; done\n");
    fs::permissions(loop, fs::perms::owner_all);
    tools_.js.path = loop;
    // Only the timeout of the copied limits is shortened, which keeps the test to about a second
    // and puts the 1s into the message.
    runtime::RunLimits limits = runtime::kCompileRunLimits;
    limits.timeout = std::chrono::seconds(1);
    auto stopped = load(site().string(), limits);
    EXPECT_EQ(stopped.error(), "VOP site compile failed: timed out after 1s");
    const std::string pid = runtime_tests::read_file(pid_file);
    ASSERT_FALSE(pid.empty());
    // The id is cut at the newline echo adds. A killed child keeps its /proc entry until its
    // parent has waited for it, so this checks that the loader both ended and reaped it.
    EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST_F(SiteCompile, TheBundleTakesTheRecordWithDefaults) {
    // Leaves out tone, palette and an index page and gives a blank site name, so that each
    // fallback is used at once.
    child_prints(R"({"siteName":"  ","pages":{"blog":{"type":"view"},"about":{"type":"view"}},
        "inlineLocales":{"en":{"nav.home":"Home"},"zh":{"nav.home":"首页"}},
        "errors":["docs: bad layout"]})");
    auto bundle = load();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->app_dir, fs::canonical(site()));
    EXPECT_EQ(bundle->app_name, "site-name");
    EXPECT_TRUE(bundle->is_site);
    const VopManifest& m = bundle->manifest;
    EXPECT_EQ(m.default_page, "about");  // the smallest id without an "index"
    EXPECT_EQ(m.title, "field-notes");   // a blank site name gives the directory's name
    // The record names no tone or palette, so both fall back; the second load below gives them and
    // gets its own values.
    EXPECT_EQ(m.tone, "editorial");
    EXPECT_EQ(m.palette, "corvane-signature");
    EXPECT_EQ(m.font_pair, "corvane-editorial");
    EXPECT_EQ(m.mode, "light");
    EXPECT_THAT(m.locales, ElementsAre("en", "zh"));
    EXPECT_FALSE(m.wrapper);
    ASSERT_EQ(m.pages.size(), 2u);
    const VopPageRef& blog = m.pages.at("blog");
    // The path is formed from the page's id, and the title is the id itself. No such file exists
    // in this site.
    EXPECT_EQ(blog.tree, "pages/blog/layout.vop");
    EXPECT_EQ(blog.title, "blog");
    EXPECT_EQ(blog.wrapper, true);
    EXPECT_FALSE(blog.tone || blog.palette || blog.font_pair || blog.access || blog.config_dir);
    EXPECT_TRUE(blog.extra.empty());
    EXPECT_EQ(bundle->locales.at("zh").at("nav.home"), "首页");
    // Each recorded page error is one line once the site loads.
    EXPECT_EQ(diagnostics_, "kel-desktop: " + fs::canonical(site()).string() +
                                " site page compile error: docs: bad layout\n");

    // Here about sorts before index, yet index becomes the default page: the smallest id counts
    // only when there is no index.
    child_prints(R"({"siteName":" Notes ","tone":"quiet","palette":"moss",
        "pages":{"about":{"type":"view"},"index":{"type":"view"}}})");
    bundle = load();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->manifest.default_page, "index");
    EXPECT_EQ(bundle->manifest.title, "Notes");
    EXPECT_EQ(bundle->manifest.tone, "quiet");
    EXPECT_EQ(bundle->manifest.palette, "moss");
}

TEST_F(SiteCompile, TheWrapperCarriesBrandNavigationAndTheContentSlot) {
    struct Row {
        const char* logos;
        const char* brand;
    };
    // The light logo decides. Without it the dark one is dropped and the title stays; with it both
    // members are written, even an empty logoDark, and the title is marked to be hidden.
    const Row rows[] = {
        {R"("logoLightUri":"","logoDarkUri":"data:d")", R"({"title":"Notes","href":"/"})"},
        {R"("logoLightUri":"data:l","logoDarkUri":"")",
         R"({"title":"Notes","href":"/","logo":"data:l","logoDark":"","hideTitleWhenLogo":true})"},
        {R"("logoLightUri":"data:l","logoDarkUri":"data:d")",
         R"({"title":"Notes","href":"/","logo":"data:l","logoDark":"data:d","hideTitleWhenLogo":true})"},
    };
    for (const Row& row : rows) {
        child_prints(
            std::string(R"({"siteName":"Notes","pages":{"index":{"type":"view"}},)") +
            R"("navItems":[{"label":"Blog","href":"/blog"},{"label":"Docs","href":"/docs"}],)" +
            row.logos + "}");
        auto bundle = load();
        ASSERT_TRUE(bundle) << bundle.error();
        ASSERT_TRUE(bundle->wrapper);
        const VopJsonNode& root = *bundle->wrapper;
        EXPECT_EQ(root.id, "site-wrapper-root");
        EXPECT_EQ(root.type, "view");
        // Properties are compared as text, so the order of their members counts as well as their
        // values.
        EXPECT_EQ(core::JsonValue(*root.props).to_string(),
                  R"({"bleed":"full","layout":{"direction":"column"}})");
        ASSERT_TRUE(root.children && root.children->size() == 2);
        const VopJsonNode& header = root.children->at(0);
        EXPECT_EQ(header.id, "site-header");
        EXPECT_EQ(header.type, "app-header");
        // The record has no inlineLocales, yet the switcher still offers en and zh.
        EXPECT_EQ(core::JsonValue(*header.props).to_string(),
                  std::string(R"({"brand":)") + row.brand +
                      R"(,"nav":{"items":[{"label":"Blog","href":"/blog"},)" +
                      R"({"label":"Docs","href":"/docs"}]},"actions":[{"kind":"locale-switcher",)" +
                      R"("locales":["en","zh"]},{"kind":"theme-toggle"}]})")
            << row.logos;
        // The slot comes after the header, and its ref is what marks the place for the page's
        // content.
        const VopJsonNode& slot = root.children->at(1);
        EXPECT_EQ(slot.id, "site-content-slot");
        EXPECT_EQ(slot.type, "view");
        EXPECT_EQ(slot.ref, "content");
        EXPECT_EQ(core::JsonValue(*slot.props).to_string(), R"({"bleed":"full"})");
    }
}

// The page's own action survives the load with its label, but the service call that would reach
// the session endpoint must be gone from the bundle.
TEST_F(SiteCompile, ShippedPagesLoseTheirAuthCapabilities) {
    child_prints(R"({"pages":{"index":{"type":"view"},"about":{"id":"a","type":"action",
        "props":{"label":"Sign in","serviceCall":"/.well-known/service/api/did/session"}}}})");
    auto bundle = load();
    ASSERT_TRUE(bundle) << bundle.error();
    const VopJsonNode& about = bundle->pages.at("about");
    ASSERT_TRUE(about.props);
    EXPECT_FALSE(about.props->contains("serviceCall"));
    EXPECT_TRUE(about.props->contains("label"));
}

}  // namespace
