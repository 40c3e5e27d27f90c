// The native half of the page-language compiles: the records the driver scripts print, the
// arguments they are given, and how a bundle is assembled from what comes back. A stand-in
// runtime (a shell script) prints canned output here; the real runtimes run in the
// integration tests.

#include "runtime/vop_compile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fake_runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "test_files.hpp"
#include "runtime/driver_scripts.hpp"
#include "runtime/unicode_text.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::VopCompilerModules;
using runtime::VopCompileTools;
using runtime::VopJsRuntime;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using runtime_tests::read_file;
using runtime_tests::write_file;

// ---- records ----

TEST(CompiledAppOut, DecodesEveryMember) {
    // Pages may come in two shapes: "home" is an object, while "b" is an array read by position,
    // so ["b", "view"] gives id "b" and type "view". The unknown key "extra" is skipped without an
    // error.
    auto out = runtime::decode_compiled_app_out(R"({
        "manifest": {"defaultPage": "home", "title": "T"},
        "wrapper": {"type": "view", "children": [{"$ref": "content"}]},
        "pages": {"home": {"id": "h", "type": "text"}, "b": ["b", "view"]},
        "inlineLocales": {"en": {"k": "v"}, "zh": {}},
        "errors": ["pages/x.vop: .vop/pages/x.vop:1:2: bad"],
        "extra": [1, 2]})");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->manifest);
    EXPECT_EQ(out->manifest->default_page, "home");
    ASSERT_TRUE(out->wrapper);
    EXPECT_EQ(out->wrapper->children->at(0).ref, "content");
    EXPECT_EQ(out->pages.at("home").id, "h");
    EXPECT_EQ(out->pages.at("b").type, "view");
    EXPECT_EQ(out->inline_locales.at("en").at("k"), "v");
    EXPECT_TRUE(out->inline_locales.at("zh").empty());
    EXPECT_THAT(out->errors, ElementsAre("pages/x.vop: .vop/pages/x.vop:1:2: bad"));

    // A null manifest or wrapper reads as absent, and a null errors member reads as an empty list,
    // so the child may print every member even when it has nothing to put there.
    auto minimal = runtime::decode_compiled_app_out(
        R"({"manifest": null, "wrapper": null, "pages": {}, "inlineLocales": null, "errors": null})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_FALSE(minimal->manifest);
    EXPECT_FALSE(minimal->wrapper);
    EXPECT_TRUE(minimal->errors.empty());

    // The whole record may also be an array read by position: manifest, wrapper, then pages. The
    // two members after pages can be left off the end.
    auto array_form = runtime::decode_compiled_app_out(R"([null, null, {"a": {"type": "view"}}])");
    ASSERT_TRUE(array_form) << array_form.error();
    EXPECT_EQ(array_form->pages.at("a").type, "view");
}

// The decoder has to refuse anything but one complete record, since whatever it accepts goes
// straight into a bundle. Errors are matched by a fragment, which leaves the rest of each message
// free to change.
TEST(CompiledAppOut, RefusesOutputThatIsNotTheRecord) {
    struct Row {
        const char* output;
        const char* error;
    };
    const Row rows[] = {
        {R"({"errors": []})", "missing field `pages`"},
        {R"({"pages": {}, "errors": [], "errors": []})", "duplicate field `errors`"},
        {"compiler warning: slow\n{\"pages\": {}}", "expected value at line 1 column 1"},
        {R"({"pages": {}} trailing)", "trailing characters"},
        {R"({"pages": {}, "inlineLocales": {"en": {"k": 1}}})", "invalid type: integer `1`"},
        {R"({"pages": {"a": 5}})", "invalid type: integer `5`"},
        {R"({"pages": {}, "manifest": {"title": "no default page"}})",
         "missing field `defaultPage`"},
        {R"({"pages": {}, "errors": "one"})", "invalid type: string \"one\""},
        {"[null]", "invalid length 1"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output);
        auto out = runtime::decode_compiled_app_out(row.output);
        // A fatal check is needed here: reading error() from a result that holds a value is
        // undefined behaviour.
        ASSERT_FALSE(out);
        EXPECT_THAT(out.error(), HasSubstr(row.error));
    }
}

// Only the tree is required in a page record. Keys outside the record, such as "sourceMap", are
// dropped, so the page compiler can print more without breaking the decoder.
TEST(CompiledVopPage, ReadsTheTreeAndLocalesAndDropsOtherKeys) {
    auto page = runtime::decode_compiled_vop_page(
        R"({"tree": {"id": "home", "type": "view"}, "inlineLocales": {"zh": {"hi": "你好"}},
            "diagnostics": [], "sourceMap": {"x": 1}})");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->tree.id, "home");
    EXPECT_EQ(page->inline_locales.at("zh").at("hi"), "你好");

    auto no_tree = runtime::decode_compiled_vop_page(R"({"inlineLocales": {}})");
    ASSERT_FALSE(no_tree);
    EXPECT_THAT(no_tree.error(), HasSubstr("missing field `tree`"));
    // A repeated key is an error, even when both values are equal; neither the first nor the last
    // one wins.
    auto twice = runtime::decode_compiled_vop_page(R"({"tree": {}, "tree": {}})");
    ASSERT_FALSE(twice);
    EXPECT_THAT(twice.error(), HasSubstr("duplicate field `tree`"));
}

// The route map is the part of the manifest that the child script receives. Paths are trimmed and
// lose each leading "./", so "  ././pages/a.vop \t" becomes "pages/a.vop". After that, a path that
// is absolute or blank, or has a backslash, an empty segment, "." or "..", drops its page from the
// map without failing the rest.
TEST(VopRouteMap, SendsOnlyPlainRelativeTreePathsSortedById) {
    auto manifest = VopManifest::deserialize(R"({"defaultPage": "a", "pages": {
        "z": {"tree": "pages/z.vop"},
        "a": {"tree": "  ././pages/a.vop \t"},
        "m": {"tree": "data/m.json"},
        "abs": {"tree": "/etc/passwd"},
        "back": {"tree": "pages\\b.vop"},
        "empty": {"tree": "pages//e.vop"},
        "dot": {"tree": "pages/./d.vop"},
        "up": {"tree": "pages/../../u.vop"},
        "trail": {"tree": "pages/"},
        "blank": {"tree": "   "},
        "settings": {"configDir": "cfg"}}})");
    ASSERT_TRUE(manifest) << manifest.error();
    // The comparison is on the exact text, so it also pins the order: "z" is declared first but
    // comes out last. "data/m.json" stays, which shows that the file extension plays no part, and
    // "settings" is left out because it has no tree.
    EXPECT_EQ(runtime::vop_route_map_json(*manifest),
              R"({"a":"pages/a.vop","m":"data/m.json","z":"pages/z.vop"})");
}

TEST(VopCompileText, ErrorListsAndPageIds) {
    EXPECT_EQ(runtime::debug_text_list({}), "[]");
    EXPECT_EQ(runtime::debug_text_list({"a: x", "say \"hi\"\\now\n\ttab", "bell\x07", "中文"}),
              R"(["a: x", "say \"hi\"\\now\n\ttab", "bell\u{7}", "中文"])");

    // Only the last extension is removed, so "a.b.vop" gives "a.b", and a name that merely begins
    // with a dot is kept whole. A name that is not valid UTF-8 cannot serve as an id and falls
    // back to "page".
    const std::pair<fs::path, std::string> ids[] = {
        {"dir/home.vop", "home"}, {"a.b.vop", "a.b"},      {"/x/.hidden", ".hidden"},
        {"noext", "noext"},       {"bad\xff.vop", "page"},
    };
    for (const auto& [file, id] : ids) EXPECT_EQ(runtime::vop_page_id_for_file(file), id) << file;

    EXPECT_EQ(runtime::utf8_lossy("ok \xe4\xb8\xad"), "ok 中");
    // Both the stray byte 0xff and the lead byte 0xc3 with nothing after it become U+FFFD, encoded
    // as ef bf bd. The literals are split because "b" is a hex digit and would otherwise be read
    // as part of the \xff escape.
    EXPECT_EQ(runtime::utf8_lossy("a\xff"
                                  "b\xc3"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
}

// Every entry that does not qualify is passed over on its own, so one broken file does not cost
// the app its other locales.
TEST(VopLocaleFiles, KeepsOnlyConfinedJsonObjectsOfTexts) {
    test_support::TempDir dir;
    const fs::path app = dir.path() / ".vop";
    write_file(app / "locales/en.json", R"({"k1": "A", "k2": "B"})");
    write_file(app / "locales/zh.json", R"({"k1": "甲"})");
    write_file(app / "locales/fr.JSON", R"({"k": "wrong case"})");
    write_file(app / "locales/a..b.json", R"({"k": "two dots"})");
    // A single value that is not a text disqualifies the whole file, not just its key.
    write_file(app / "locales/de.json", R"({"k": 1})");
    write_file(app / "locales/it.json", R"(["not", "an", "object"])");
    write_file(app / "locales/pt.json", "{broken");
    write_file(app / "locales/notes.txt", "ignored");
    // A directory whose name ends in .json must not be taken for a locale file.
    fs::create_directories(app / "locales/es.json");
    write_file(dir.path() / "outside.json", R"({"k": "outside"})");
    // The target holds a well-formed table, so its place outside the app directory is what keeps
    // "ru" out of the result.
    fs::create_symlink(dir.path() / "outside.json", app / "locales/ru.json");
    // A relative link target is resolved from the folder holding the link, here to
    // locales/en.json. The locale is named after the link, so the same texts also appear as "uk".
    fs::create_symlink("en.json", app / "locales/uk.json");  // a link that stays inside

    auto tables = runtime::read_locale_files(app);
    std::vector<std::string> locales;
    for (const auto& [locale, table] : tables) locales.push_back(locale);
    // Sorting first keeps the check independent of the order in which the tables are iterated.
    std::sort(locales.begin(), locales.end());
    EXPECT_THAT(locales, ElementsAre("en", "uk", "zh"));
    EXPECT_EQ(tables.at("en").at("k2"), "B");
    EXPECT_EQ(tables.at("zh").at("k1"), "甲");

    // A locales folder that is a link elsewhere is followed; a missing one gives no tables.
    test_support::TempDir other;
    write_file(other.path() / "shared/en.json", R"({"k": "shared"})");
    fs::create_directories(other.path() / "app");
    fs::create_symlink(other.path() / "shared", other.path() / "app/locales");
    // Confinement applies to the entries, not to the locales folder itself: the folder may lead
    // out of the app directory, which a single file such as ru.json above may not.
    EXPECT_EQ(runtime::read_locale_files(other.path() / "app").at("en").at("k"), "shared");
    EXPECT_TRUE(runtime::read_locale_files(dir.path() / "nowhere").empty());
}

// The embedded scripts must equal the source files byte for byte, with one newline joining the
// prelude to each body. An edit to a source that is not carried into the embedded text fails here.
TEST(DriverScripts, AreTheScriptSourcesBehindTheSharedPrelude) {
    const fs::path dir = fs::path(KEL_REPO_ROOT) / "runtimes/desktop/src/runtime";
    const std::string prelude = read_file(dir / "vop_driver_prelude.mjs");
    // Checked first because both expected values below are built from this text; an empty prelude
    // would make them meaningless.
    ASSERT_THAT(prelude, HasSubstr("writeRecord"));
    EXPECT_EQ(runtime::kVopAppCompileScript,
              prelude + "\n" + read_file(dir / "vop_app_compile.mjs"));
    EXPECT_EQ(runtime::kVopPageCompileScript,
              prelude + "\n" + read_file(dir / "vop_page_compile.mjs"));
}

// The lookups happen in a fixed order: app directory, compiler, runtime. Each step of the test
// removes one obstacle and expects the next one to be reported.
TEST(VopAppCompileDiscovery, MissingDirectoryCompilerOrRuntimeStopTheCompile) {
    test_support::TempDir tmp;
    const fs::path app = tmp.path() / "pkg/.vop";
    auto missing = VopAppBundle::load_from_vop_app_dir(tmp.path(), app, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "VOP app directory not found at " + app.string());

    // Writing the file also creates the app directory, so the first check passes; the empty
    // Locations then offers no compiler.
    write_file(app / "app.vop", "");
    runtime::Locations where;
    auto no_compiler = VopAppBundle::compile_vop_app_dir_with_env_depth(app, "x", where, 0, {});
    ASSERT_FALSE(no_compiler);
    EXPECT_EQ(no_compiler.error(),
              "VOP compiler not found in the program's data or a checkout for " + app.string());

    // Source modules need bun; with nothing on PATH there is none.
    write_file(tmp.path() / "packages/vop/src/vop-dsl.ts", "");
    write_file(tmp.path() / "packages/vop/src/vop-includes.ts", "");
    // The directory named here is never created, so a PATH search cannot find bun or node,
    // whatever the machine running the test has installed.
    test_support::ScopedEnv path("PATH", std::string(tmp.path() / "empty-bin"));
    where = runtime::checkout_locations(tmp.path(), {});
    // With the compiler known to be found, the failure that follows can only come from the missing
    // runtime.
    ASSERT_TRUE(where.compiler);
    auto no_runtime = VopAppBundle::compile_vop_app_dir_with_env_depth(app, "x", where, 0, {});
    ASSERT_FALSE(no_runtime);
    EXPECT_EQ(
        no_runtime.error(),
        "No JS runtime (bun or node on PATH, or KEL_JS_RUNTIME) found to compile " + app.string());
}

// ---- assembly, with a stand-in runtime ----

// The app compiles' helpers over the stand-in runtime.
class FakeRuntime : public runtime_tests::StandInRuntime {
protected:
    // Paths are relative to the app directory, so a test names its files as a manifest would.
    void file(const std::string& rel, std::string_view content) {
        write_file(app() / rel, content);
    }
    fs::path app() const { return tmp_.path() / "pkg/.vop"; }

    // Runs one app compile and keeps what it wrote to stderr in diagnostics_, which the next call
    // overwrites. The capture must be closed before this returns, because GoogleTest allows only
    // one stderr capture at a time.
    std::expected<VopAppBundle, std::string> compile_app(std::string_view name = "demo") {
        ::testing::internal::CaptureStderr();
        auto result = runtime::compile_vop_app_dir_using(tools_, app(), name, {});
        diagnostics_ = ::testing::internal::GetCapturedStderr();
        return result;
    }
};

TEST_F(FakeRuntime, AppWithAppJsonSendsItsRoutesAndWrapper) {
    // The wrapper's leading space is deliberate input: it reaches the child as written, while tree
    // paths are normalised. The "bad" route climbs out of the app directory and so never gets into
    // the route map.
    file("app.json", R"({"defaultPage": "home", "wrapper": " shell.vop", "pages": {
        "home": {"tree": "./pages/home.vop"}, "bad": {"tree": "../x.vop"}}})");
    child_prints(
        R"({"manifest": {"defaultPage": "ignored"}, "pages": {"home": {"type": "view"}}})");
    auto bundle = compile_app();
    ASSERT_TRUE(bundle) << bundle.error();
    // The order is a contract with the driver script, which reads its arguments by position: both
    // compiler modules, the app directory, two numbers, the route map, a flag and the wrapper. The
    // flag is "1" here, where app.json exists, and "0" in the next test, where it does not.
    EXPECT_THAT(script_args(),
                ElementsAre("/repo/vop-dsl.ts", "/repo/vop-includes.ts", app().string(), "0",
                            "16777216", R"({"home":"pages/home.vop"})", "1", " shell.vop"));
    // The app's own manifest wins over one the child printed.
    EXPECT_EQ(bundle->manifest.default_page, "home");
    EXPECT_EQ(bundle->app_dir, app());
    EXPECT_EQ(bundle->app_name, "demo");
    EXPECT_FALSE(bundle->is_site);
}

// Without app.json the child's output is the only source of a manifest. A built compiler is a
// single module, so its path is passed twice to keep the later arguments in their positions.
TEST_F(FakeRuntime, AppSourceOnlyTakesTheChildsManifestAndABuiltModuleServesAsIncludes) {
    file("app.vop", "title \"x\"\n");
    tools_.modules = VopCompilerModules{VopCompilerModules::Kind::Built, "/res/vop/index.mjs", {}};
    child_prints(R"({"manifest": {"defaultPage": "home", "title": "From source"},
                     "pages": {"home": {"type": "view"}}})");
    auto bundle = compile_app();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_THAT(script_args(), ElementsAre("/res/vop/index.mjs", "/res/vop/index.mjs",
                                           app().string(), "0", "16777216", "{}", "0", ""));
    EXPECT_EQ(bundle->manifest.title, "From source");

    // Pages alone are not enough: with no app.json and a null manifest the compile fails, although
    // a page did compile.
    child_prints(R"({"manifest": null, "pages": {"home": {"type": "view"}}})");
    auto no_manifest = compile_app();
    ASSERT_FALSE(no_manifest);
    EXPECT_EQ(no_manifest.error(), "VOP app compile produced no manifest for " + app().string());
}

TEST_F(FakeRuntime, PageErrorsArePrintedAndSurvivingPagesKept) {
    // Each page takes a different path: "home" compiles, "broken" yields nothing, "prefs" has only
    // a configDir, "shadowed" has both a configDir and a compiled tree, and "listed" carries an
    // explorer value of the wrong type.
    file("app.json", R"({"defaultPage": "home", "pages": {
        "home": {"tree": "pages/home.vop"},
        "broken": {"tree": "pages/broken.vop"},
        "prefs": {"tree": "", "configDir": " prefs ", "title": "Preferences"},
        "shadowed": {"configDir": "cfg"},
        "listed": {"tree": "pages/listed.vop", "explorer": "not an object"}}})");
    child_prints(R"({"pages": {"home": {"type": "view"}, "shadowed": {"id": "own", "type": "view"},
                               "listed": {"type": "view"}},
                     "errors": ["pages/broken.vop: .vop/pages/broken.vop:3:9: unexpected \"?\"",
                                "pages/gone.vop: page file not found inside .vop directory"]})");
    auto bundle = compile_app();
    ASSERT_TRUE(bundle) << bundle.error();
    // Every error gets its own line, in the child's order and prefixed with the app directory.
    // Page errors do not fail the compile as long as some page survives.
    EXPECT_EQ(diagnostics_,
              "kel-desktop: " + app().string() +
                  " page compile error: pages/broken.vop: .vop/pages/broken.vop:3:9: unexpected "
                  "\"?\"\n"
                  "kel-desktop: " +
                  app().string() +
                  " page compile error: pages/gone.vop: page file not found inside .vop "
                  "directory\n");
    EXPECT_FALSE(bundle->pages.contains("broken"));
    ASSERT_TRUE(bundle->pages.contains("prefs"));
    // No tree came back for "prefs", so its page was generated from the configDir in the manifest.
    EXPECT_NE(bundle->pages.at("prefs").to_json_string().find("prefs"), std::string::npos);
    // A compiled tree is never replaced by a generated settings page.
    EXPECT_EQ(bundle->pages.at("shadowed").id, "own");
    // The whole node is compared, which proves that the malformed explorer value added nothing to
    // the page and did not remove it either.
    EXPECT_EQ(bundle->pages.at("listed"), VopJsonNode::deserialize(R"({"type": "view"})").value());
}

// Once no page is left there is no bundle to return, so the child's errors move into the failure
// itself.
TEST_F(FakeRuntime, NoSurvivingPageFailsWithTheErrorList) {
    file("app.vop", "");
    child_prints(R"({"manifest": {"defaultPage": "a"}, "pages": {},
                     "errors": ["a.vop: .vop/a.vop:1:1: expected \"page\"", "b.vop: boom"]})");
    auto result = compile_app();
    ASSERT_FALSE(result);
    // The list is written in the quoted debug form, so the quotes inside the first error appear as
    // \" and the entries stay distinguishable.
    EXPECT_EQ(result.error(),
              "No valid VOP pages compiled from " + app().string() +
                  R"( (errors: ["a.vop: .vop/a.vop:1:1: expected \"page\"", "b.vop: boom"]))");
}

// Tables are merged key by key, not locale by locale: for "en" the file's k1 "A" beats the inline
// "B", while k2 "C", absent from the file, is added. "zh" has no file and is taken over from the
// inline texts.
TEST_F(FakeRuntime, LocaleFilesWinOverInlineTextsAndInlineLocalesAddTables) {
    file("app.json", R"({"defaultPage": "home", "pages": {"home": {"tree": "pages/home.vop"}}})");
    file("locales/en.json", R"({"k1": "A"})");
    child_prints(R"({"pages": {"home": {"type": "view"}},
                     "inlineLocales": {"en": {"k1": "B", "k2": "C"}, "zh": {"k1": "甲"}}})");
    auto bundle = compile_app();
    ASSERT_TRUE(bundle) << bundle.error();
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(bundle->locales.at("en"), (VopLocaleTable{{"k1", "A"}, {"k2", "C"}}));
    EXPECT_EQ(bundle->locales.at("zh"), (VopLocaleTable{{"k1", "甲"}}));
}

// Both sources are present in the first compile, so it settles which one wins; the second removes
// the child's wrapper and leaves only the manifest's file.
TEST_F(FakeRuntime, WrapperComesFromTheChildOrElseFromTheManifestsJsonFile) {
    file("app.json", R"({"defaultPage": "home", "wrapper": "shell.json",
                         "pages": {"home": {"tree": "pages/home.vop"}}})");
    file("shell.json", R"({"id": "from-file", "type": "view"})");
    child_prints(
        R"({"wrapper": {"id": "compiled", "type": "view"}, "pages": {"home": {"type": "view"}}})");
    auto compiled = compile_app();
    ASSERT_TRUE(compiled) << compiled.error();
    EXPECT_EQ(compiled->wrapper->id, "compiled");

    // A null wrapper counts as none, which is what lets the fallback to shell.json happen.
    child_prints(R"({"wrapper": null, "pages": {"home": {"type": "view"}}})");
    auto from_file = compile_app();
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(from_file->wrapper->id, "from-file");
}

TEST_F(FakeRuntime, UntrustedAppsLoseAuthCapabilitiesEvenIfTheCompilerLeftThem) {
    file("app.vop", "");
    // The capabilities sit at three depths: on the wrapper, on a nested child, and inside that
    // child's "poll" object. Harmless props are mixed in to show that only the named keys are
    // removed.
    child_prints(R"({"manifest": {"defaultPage": "login"},
        "wrapper": {"type": "view", "props": {"popup": true, "label": "w"}},
        "pages": {"login": {"type": "view", "children": [
            {"type": "action", "props": {"label": "Go", "webauthn": {"mode": "get"},
                                         "poll": {"serviceCall": "x", "every": 5}}}]}}})");
    auto bundle = compile_app("identity");  // the name alone does not make an app trusted
    ASSERT_TRUE(bundle) << bundle.error();
    // This argument is the same "0" that the "demo" app got, so the app name did not change what
    // the child was told.
    EXPECT_EQ(script_args().at(3), "0");
    // "poll" itself survives with its interval and loses only "serviceCall", so the filter
    // descends into prop values instead of dropping the whole object.
    EXPECT_EQ(core::JsonValue(*bundle->pages.at("login").children->at(0).props).to_string(),
              R"({"label":"Go","poll":{"every":5}})");
    EXPECT_EQ(core::JsonValue(*bundle->wrapper->props).to_string(), R"({"label":"w"})");
}

// Three stages can fail here: the child exits with an error, its output does not decode, or it
// prints too much. Each has its own message prefix, which tells a reader where to look.
TEST_F(FakeRuntime, ChildFailuresBecomeTheCompileErrors) {
    file("app.vop", "");
    // When the child exits with a failure status its stderr becomes the message. The invalid byte
    // 0xff is replaced by U+FFFD, so the error is valid UTF-8.
    child_prints("", "error: .vop/app.vop:2:7: expected a string\n  at \xff\n", 1);
    auto failed = compile_app();
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error(),
        "VOP app compile failed: error: .vop/app.vop:2:7: expected a string\n  at \xef\xbf\xbd\n");

    child_prints("warning: compiling\n{\"pages\": {}}");
    auto noisy = compile_app();
    ASSERT_FALSE(noisy);
    EXPECT_THAT(noisy.error(), StartsWith("Failed to decode compiled VOP app IR: expected value"));

    // Output past the 64 MiB cap stops the run.
    const fs::path flood = tmp_.path() / "flood";
    // 64 * 1024 * 1024 is 67108864, so this script prints exactly one byte more than the cap
    // allows.
    write_file(flood, "#!/bin/sh\nhead -c 67108865 /dev/zero\n");
    // The script is started directly as the runtime, which requires the execute permission.
    fs::permissions(flood, fs::perms::owner_all);
    tools_.js.path = flood;
    auto capped = compile_app();
    ASSERT_FALSE(capped);
    EXPECT_THAT(capped.error(), StartsWith("VOP app compile refused: "));
}

TEST_F(FakeRuntime, ManifestProblemsStopTheCompileBeforeTheChildRuns) {
    // The directory has to exist, or the compile would not get as far as looking for the two
    // files.
    fs::create_directories(app());
    auto neither = compile_app();
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error(), "Neither app.json nor app.vop found in " + app().string());

    file("app.json", R"({"title": "x"})");
    auto bad = compile_app();
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), StartsWith("Failed to parse " + (app() / "app.json").string() + ": "));
    EXPECT_THAT(bad.error(), HasSubstr("missing field `defaultPage`"));

    // This is an ordinary literal because \xff must become a real byte, which a raw string would
    // not do. Text that is not UTF-8 is reported as a read failure, before any JSON parsing.
    file("app.json", "{\"defaultPage\": \"\xff\"}");
    auto unreadable = compile_app();
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error(),
                StartsWith("Failed to read " + (app() / "app.json").string() + ": "));
    EXPECT_FALSE(fs::exists(tmp_.path() / "args"));
}

// A page compiled on its own has no manifest to read, so every field checked below is filled in by
// the compile itself.
TEST_F(FakeRuntime, SinglePageGetsAMadeUpManifest) {
    const fs::path page = tmp_.path() / "pages/home.vop";
    write_file(page, "view #home {}\n");
    child_prints(R"({"tree": {"id": "home", "type": "view",
                              "props": {"formSubmit": {"to": "x"}, "label": "L"}},
                     "inlineLocales": {"zh": {"hi": "你好"}}, "meta": 1})");
    auto bundle = runtime::compile_vop_page_using(tools_, tmp_.path(), page, "identity");
    ASSERT_TRUE(bundle) << bundle.error();
    // A page compile passes only the compiler module, the page file and one number; the includes
    // module and the route map belong to app compiles.
    EXPECT_THAT(script_args(), ElementsAre("/repo/vop-dsl.ts", page.string(), "0"));
    EXPECT_EQ(bundle->app_dir, page.parent_path());
    EXPECT_EQ(bundle->app_name, "identity");
    const VopManifest& m = bundle->manifest;
    EXPECT_EQ(m.default_page, "home");
    EXPECT_EQ(m.title, "home");
    // The inline locale comes first and "en" is added even though the child returned no such
    // table.
    EXPECT_THAT(m.locales, ElementsAre("zh", "en"));
    EXPECT_EQ(m.tone, "clean");
    EXPECT_EQ(m.palette, "blue");
    EXPECT_EQ(m.font_pair, "precision-ui");
    EXPECT_EQ(m.mode, "light");
    // The manifest lists no pages although the bundle holds one, so code that needs the page must
    // look in bundle->pages.
    EXPECT_TRUE(m.pages.empty());
    EXPECT_FALSE(m.wrapper);
    EXPECT_FALSE(bundle->wrapper);
    ASSERT_EQ(bundle->pages.size(), 1u);
    // "formSubmit" is stripped from a single page as well, and the app name "identity" makes no
    // difference here either.
    EXPECT_EQ(core::JsonValue(*bundle->pages.at("home").props).to_string(), R"({"label":"L"})");
    EXPECT_EQ(bundle->locales.at("zh").at("hi"), "你好");
}

TEST_F(FakeRuntime, SinglePageFailures) {
    const fs::path page = tmp_.path() / "p.vop";
    write_file(page, "");
    child_prints("", "p.vop:1:1: expected a node\n", 2);
    auto failed = runtime::compile_vop_page_using(tools_, tmp_.path(), page, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "VOP DSL compile failed: p.vop:1:1: expected a node\n");

    child_prints(R"({"inlineLocales": {}})");
    auto no_tree = runtime::compile_vop_page_using(tools_, tmp_.path(), page, "x");
    ASSERT_FALSE(no_tree);
    EXPECT_THAT(no_tree.error(),
                StartsWith("Failed to decode compiled VOP JSON IR: missing field `tree`"));

    // A runtime that cannot be started is reported differently from one that starts and fails, so
    // a setup problem does not look like an error in the page.
    tools_.js.path = tmp_.path() / "no-such-runtime";
    auto no_start = runtime::compile_vop_page_using(tools_, tmp_.path(), page, "x");
    ASSERT_FALSE(no_start);
    EXPECT_THAT(no_start.error(), StartsWith("Failed to invoke VOP compiler: "));

    auto missing = VopAppBundle::load_from_vop_page(tmp_.path(), tmp_.path() / "nope.vop", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "VOP page not found at " + (tmp_.path() / "nope.vop").string());
    // An existing path is not enough: a directory is refused with the same message as a missing
    // file.
    auto directory = VopAppBundle::load_from_vop_page(tmp_.path(), tmp_.path(), "x");
    ASSERT_FALSE(directory);
    EXPECT_THAT(directory.error(), StartsWith("VOP page not found at "));
}

}  // namespace
