/*
 * Checks how an app directory, or a frame rendered by a server, is turned into a bundle of pages,
 * locale tables and a wrapper. The host tests share one bundle and its captured error output,
 * loaded once from fixture files and only read afterwards. The directory tests write a small app
 * into a temporary directory, load it and inspect both the result and the lines reported on the
 * way. The frame tests skip the disk and parse JSON directly. Much of the checking concerns
 * embeds: a sibling app's page is grafted into the host under a label, or replaced by a message
 * node when it cannot be shown.
 */
#include "runtime/app_bundle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "runtime/locations.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/tinket_embed.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using core::JsonValue;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

fs::path fixture_app(const std::string& name) {
    return test_support::fixture("bundles/tinkets/" + name + "/.vop");
}

// A load as a nested or tool load makes it: no built-in apps, compiler or runtime, and no
// repository unless one is given.
std::expected<VopAppBundle, std::string> load(const fs::path& dir, std::string_view name,
                                              std::uint32_t depth = 0,
                                              const std::optional<fs::path>& repo = std::nullopt) {
    // The repository root is the one location set here. It matters to the identity test further
    // down, where auth capabilities survive only if a root is given.
    runtime::Locations where;
    where.repo_root = repo;
    return VopAppBundle::load_from_dir_with_env_depth(dir, name, where, depth, {});
}

// Comparing serialized text covers the whole node or object at once, so an extra key or a changed
// order fails a test as well as a wrong value does.
std::string text(const VopJsonNode& node) { return node.to_json_string(); }
std::string text(const core::JsonObject& object) { return JsonValue(object).to_string(); }

// The node must have a children field, which is read unchecked; an index past the end throws and
// so fails the test.
const VopJsonNode& child(const VopJsonNode& node, std::size_t i) { return node.children->at(i); }

// A degraded embed is a view with one text child that holds the reason. The checks do not stop the
// function, since it has to return a string, so a node of another shape may still fail on the
// lines after them.
std::string degrade_message(const VopJsonNode& node) {
    EXPECT_EQ(node.type, "view");
    EXPECT_EQ(node.children->size(), 1u);
    return std::string(*runtime::PropReader(child(node, 0)).raw_text("content"));
}

// The stream is a temporary that is flushed and closed at the end of its statement, so a load that
// follows at once reads the full content.
void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// The host app is loaded once for the whole suite, so tests must not change the bundle. A test
// that needs to modify one should load or clone its own, as the copy test below does.
class HostFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::testing::internal::CaptureStderr();
        auto loaded = load(fixture_app("host"), "host");
        // The capture is ended before the load is checked, so that a failed load still leaves
        // error output working for the tests that follow.
        diagnostics_ = new std::string(::testing::internal::GetCapturedStderr());
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        bundle_ = new VopAppBundle(std::move(*loaded));
    }
    // Deleting a null pointer does nothing, so this also works when the load failed and no bundle
    // was stored.
    static void TearDownTestSuite() {
        delete bundle_;
        delete diagnostics_;
    }
    const VopJsonNode& page(const std::string& id) const { return bundle_->pages.at(id); }

    static VopAppBundle* bundle_;
    static std::string* diagnostics_;
};
VopAppBundle* HostFixture::bundle_ = nullptr;
std::string* HostFixture::diagnostics_ = nullptr;

// The four pages reported as skipped in the next test are absent here without failing the load.
// "team_members-list" is in the list although it has no tree file, because its page is generated.
TEST_F(HostFixture, LoadsOnlyConfinedWellFormedPagesAndGeneratedOnes) {
    std::vector<std::string> ids;
    for (const auto& [id, tree] : bundle_->pages) ids.push_back(id);
    EXPECT_THAT(ids, UnorderedElementsAre("home", "files", "team_members-list", "news", "loop"));
    EXPECT_EQ(bundle_->app_dir, fixture_app("host"));
    EXPECT_EQ(bundle_->app_name, "host");
    EXPECT_EQ(bundle_->manifest.default_page, "home");
    EXPECT_FALSE(bundle_->is_site);
}

TEST_F(HostFixture, SkippedPagesAndLocalesAreReportedOneLineEach) {
    for (const char* expected :
         {"kel-desktop: skipped page 'broken'", "kel-desktop: skipped page 'missing'",
          "kel-desktop: skipped page 'escape'", "kel-desktop: skipped page 'dot'",
          "kel-desktop: skipped locale '../en'", "kel-desktop: skipped locale 'fr'",
          "kel-desktop: skipped locale 'xx'"}) {
        EXPECT_THAT(*diagnostics_, HasSubstr(expected));
    }
    EXPECT_THAT(*diagnostics_, HasSubstr("invalid type: integer `5`, expected a string"));
    // Four skipped pages and three skipped locales make seven lines, so this count also shows that
    // nothing else was reported, not even for the embeds that degrade.
    EXPECT_EQ(std::count(diagnostics_->begin(), diagnostics_->end(), '\n'), 7);
}

// The full props are compared, so a capability key left behind would change the text. Ordinary
// props such as label, poll and gap must come through untouched, in pages and in the wrapper
// alike.
TEST_F(HostFixture, UntrustedTreesLoseAuthCapabilities) {
    EXPECT_EQ(text(*child(page("home"), 1).props), R"({"label":"Sign in","poll":{"intervalMs":1000}})");
    ASSERT_TRUE(bundle_->wrapper);
    EXPECT_EQ(text(*bundle_->wrapper->props), R"({"gap":8})");
}

TEST_F(HostFixture, LocaleTablesSkipUnsafeMissingAndNonTextTables) {
    std::vector<std::string> locales;
    for (const auto& [locale, table] : bundle_->locales) locales.push_back(locale);
    EXPECT_THAT(locales, UnorderedElementsAre("en", "de"));
    EXPECT_EQ(bundle_->locales.at("de").at("greeting"), "Hallo");
    // The embedded feed reader's keys arrive under its label; the host's own entry wins.
    const auto& en = bundle_->locales.at("en");
    EXPECT_EQ(en.at("greeting"), "Hello");
    EXPECT_EQ(en.at("news.title"), "Host keeps this");
    EXPECT_EQ(en.at("news.empty"), "Nothing yet");
    // The three entries are the host's greeting, the host's own news.title, and news.empty, which
    // the embedded app adds under its label.
    EXPECT_EQ(en.size(), 3u);
}

// Embeds inside pages are replaced by the sibling's tree during the load, but the wrapper's embed
// is still a "tinket-embed" node afterwards.
TEST_F(HostFixture, WrapperKeepsItsEmbedNodes) {
    EXPECT_EQ(bundle_->wrapper->id, "shell");
    EXPECT_EQ(child(*bundle_->wrapper, 2).type, "tinket-embed");
}

// Id and title are derived from the page id: "team_members-list" becomes
// "team-members-list-settings" with underscores turned into hyphens, and "Team Members List" with
// each word capitalised. The full text is compared, so the fields that stay null are checked too.
TEST_F(HostFixture, SettingsPageIsGeneratedForATreelessPage) {
    EXPECT_EQ(text(page("team_members-list")),
              R"({"id":"team-members-list-settings","type":"auto-surface","$ref":null,)"
              R"("props":{"pattern":"settings-shell","title":"Team Members List"},)"
              R"("src":"config/team","bind":null,"propBind":null,"state":null,"visible":null,)"
              R"("events":null,"children":null,"testId":null})");
}

// The folder has to show up both as the node's src and as its root prop, and the read-only setting
// both as readOnly and as accessMode.
TEST_F(HostFixture, ExplorerSettingsApplyToJsonPages) {
    const VopJsonNode& list = child(page("files"), 0);
    EXPECT_EQ(list.src, "/docs/");
    EXPECT_EQ(text(*list.props),
              R"({"actions":["open"],"root":"/docs/","readOnly":true,"accessMode":"readonly"})");
}

// The embed node gives way to the root of the sibling's page, which takes the embed's id "news".
// Ids below it gain the prefix "news-" and translation keys the prefix "news.", so that they
// cannot clash with the host's own.
TEST_F(HostFixture, EmbedGraftsTheSiblingsDefaultPageIntoItsNamespace) {
    const VopJsonNode& news = child(page("news"), 0);
    EXPECT_EQ(news.id, "news");
    EXPECT_EQ(news.type, "view");
    EXPECT_EQ(text(*news.props), R"({"gap":4,"style":{"flex":1}})");
    EXPECT_EQ(runtime::PropReader(child(news, 0)).raw_text("content"), "$t(news.title)");
    EXPECT_EQ(child(news, 1).id, "news-list");
    const VopJsonNode& email = child(news, 2);
    EXPECT_EQ(email.id, "news-email");
    // The j in the raw string's delimiter is needed because the text itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(text(*email.props), R"j({"name":"news-email","placeholder":"$t(news.empty)"})j");
    // Renaming a field means renaming what refers to it. The input is now "news-email", so $args
    // in the label and $input in the click step must use that name too, and the step's target must
    // follow the list to "news-list".
    const VopJsonNode& subscribe = child(news, 3);
    EXPECT_EQ(subscribe.id, "news-subscribe");
    EXPECT_EQ(text(*subscribe.props), R"({"content":"Subscribe $args.news-email"})");
    const JsonValue steps = subscribe.events->at("click").to_value();
    ASSERT_EQ(steps.as_array().size(), 1u);
    EXPECT_EQ(*steps.as_array()[0].find("target"), JsonValue("news-list"));
    EXPECT_EQ(steps.as_array()[0].find("set")->to_string(), R"({"to":"$input.news-email"})");
}

// Searches depth first and stops at the first match; a node without a children field ends its
// branch.
bool names_a_node(const VopJsonNode& node, std::string_view id) {
    if (node.id == id) return true;
    return node.children && std::ranges::any_of(*node.children, [&](const VopJsonNode& child) {
               return names_a_node(child, id);
           });
}

// Every shown embed lists its namespace, a nested one under its host's renaming, and a step that
// a node of an embed runs reaches the node its own app meant by an id as the app wrote it.
TEST_F(HostFixture, StepsOfAnEmbedsNodeReachTheIdsItsOwnAppWrote) {
    std::vector<std::string> labels;
    for (const auto& names : bundle_->embeds) labels.push_back(names.label);
    // Degraded embeds get no entry: "a-back" and "a-me" are missing. The label "a-two" belongs to
    // the embed "two" inside the embed "a".
    EXPECT_THAT(labels, UnorderedElementsAre("news", "a", "a-two"));

    // The origin is the node that runs the step, and it decides which namespace applies.
    // "a-two-label" begins with both "a-" and "a-two-", yet its target "back" is not turned into
    // "a-back", so the inner embed alone counts.
    struct Row {
        std::string origin, target, resolved;
    } rows[] = {
        {"news-subscribe", "list", "news-list"},
        {"news-subscribe", "feed-home", "news"},       // the app's root
        {"news", "email", "news-email"},               // from the root itself
        {"news-subscribe", "news-list", "news-list"},  // the app's own steps were renamed already
        {"news-subscribe", "nowhere", "nowhere"},
        // Nested: deep-2 inside loop-a inside the host names deep-2's ids only.
        {"a-two-label", "label", "a-two-label"},
        {"a-two-label", "main", "a-two"},
        {"a-two-label", "back", "back"},
        {"a-back", "two", "a-two"},
        {"a-back", "main", "a"},
        {"a-back", "label", "label"},
        // A node of the host itself, or none: nothing is renamed.
        {"title", "list", "list"},
        {"", "list", "list"},
    };
    for (const auto& row : rows) {
        VopEventStep step;
        step.target = row.target;
        std::vector<VopEventStep> steps{step};
        // The steps are rewritten in place, so each row builds a fresh one.
        runtime::resolve_embedded_step_targets(bundle_->embeds, row.origin, steps);
        EXPECT_EQ(steps[0].target, row.resolved) << row.origin << " → " << row.target;
        // A renamed target must also exist in some page, which catches a row whose expected id
        // names nothing. Unchanged targets are not looked up, since "nowhere" is meant to match no
        // node.
        if (row.resolved != row.target) {
            const bool found = std::ranges::any_of(bundle_->pages, [&](const auto& page) {
                return names_a_node(page.second, row.resolved);
            });
            EXPECT_TRUE(found) << row.resolved << " names a node of the bundle";
        }
    }
}

// Index 0 on this page is the embed that works, so the rows start at 1. The name is
// case-sensitive: "Feed-Reader" is refused although "feed-reader" loads. An embed that names no
// app gets the message without a quoted name.
TEST_F(HostFixture, EmbedsThatCannotBeShownDegradeWithTheirReason) {
    const VopJsonNode& news_page = page("news");
    struct Row {
        std::size_t index;
        std::string id;
        std::string message;
    } rows[] = {
        {1, "missing-app-wm", "Embedded tinket 'missing-app' is unavailable in this environment."},
        {2, "upper", "Embedded tinket 'Feed-Reader' is unavailable in this environment."},
        {3, "bad-page", "Embedded tinket 'feed-reader#../x' is unavailable in this environment."},
        {4, "no-page", "Embedded tinket 'feed-reader' is unavailable in this environment."},
        {5, "tinket-wm", "Embedded tinket is unavailable in this environment."},
    };
    for (const auto& row : rows) {
        const VopJsonNode& node = child(news_page, row.index);
        EXPECT_EQ(node.id, row.id);
        EXPECT_EQ(degrade_message(node), row.message) << row.id;
    }
}

// The chain runs from the host to loop-a, shown as "a", then to deep-2, shown as "a-two", and ends
// at deep-3, which is refused. The refused node still carries both namespaces in its id,
// "a-two-three", and its message child adds "-msg" to that.
TEST_F(HostFixture, CyclesAndTheDepthLimitDegradeInsteadOfRecursing) {
    const VopJsonNode& loop = page("loop");
    EXPECT_EQ(degrade_message(child(loop, 0)),
              "Embedded tinket 'host' is unavailable in this environment.");
    const VopJsonNode& a = child(loop, 1);
    EXPECT_EQ(a.id, "a");
    // Inside loop-a (depth 1): back to the host is a cycle, itself is refused.
    EXPECT_EQ(child(a, 0).id, "a-back");
    EXPECT_EQ(degrade_message(child(a, 0)),
              "Embedded tinket 'host' is unavailable in this environment.");
    EXPECT_EQ(child(a, 1).id, "a-me");
    EXPECT_EQ(degrade_message(child(a, 1)),
              "Embedded tinket 'loop-a' is unavailable in this environment.");
    // deep-2 is loaded at depth 2, where its own embed of deep-3 degrades.
    const VopJsonNode& two = child(a, 2);
    EXPECT_EQ(two.id, "a-two");
    EXPECT_EQ(runtime::PropReader(child(two, 0)).raw_text("content"), "second level");
    EXPECT_EQ(child(two, 1).id, "a-two-three");
    EXPECT_EQ(child(child(two, 1), 0).id, "a-two-three-msg");
    EXPECT_EQ(degrade_message(child(two, 1)),
              "Embedded tinket 'deep-3' is unavailable in this environment.");
}

// Starting at depth 2 leaves no room for another level, so even embeds that work in a top-level
// load degrade. The host's own pages still load.
TEST(AppBundleLoad, EveryEmbedDegradesInABundleLoadedAtDepthTwo) {
    ::testing::internal::CaptureStderr();
    auto bundle = load(fixture_app("host"), "host", 2);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_EQ(degrade_message(child(bundle->pages.at("news"), 0)),
              "Embedded tinket 'feed-reader' is unavailable in this environment.");
    EXPECT_EQ(degrade_message(child(bundle->pages.at("loop"), 1)),
              "Embedded tinket 'loop-a' is unavailable in this environment.");
    // This accepts a missing key as well as the host's own value; it fails only if the entry holds
    // some other text, such as the sibling's.
    EXPECT_FALSE(bundle->locales.at("en").contains("news.title") &&
                 bundle->locales.at("en").at("news.title") != "Host keeps this");
    // In the full load this key comes from the embedded app alone, so its absence shows that a
    // degraded embed adds no locale entries.
    EXPECT_FALSE(bundle->locales.at("en").contains("news.empty"));
}

// The two bundles are compared as whole values, so the plain entry point and the one with explicit
// locations must agree on pages, locales, wrapper and manifest.
TEST(AppBundleLoad, TopLevelLoadGivesTheSameBundle) {
    ::testing::internal::CaptureStderr();
    auto top = VopAppBundle::load_from_dir(fixture_app("host"), "host");
    auto nested_env = load(fixture_app("host"), "host");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(top.has_value()) << top.error();
    ASSERT_TRUE(nested_env.has_value());
    EXPECT_EQ(*top, *nested_env);
    // A copy is whole and independent.
    VopAppBundle copy = top->clone();
    // Emptying the children in the copy must leave both children of the original page in place, so
    // the clone cannot share its nodes.
    copy.pages.at("home").children->clear();
    EXPECT_EQ(top->pages.at("home").children->size(), 2u);
}

// The capability sits on a child without a type, so the walk has to go below the page's root.
// Removing the last key leaves the props present but empty, and a key such as x is kept.
TEST(AppBundleLoad, StrippingABundleCoversPagesAndWrapper) {
    VopAppBundle bundle;
    bundle.pages.emplace("a", *VopJsonNode::deserialize(
                                   R"({"type":"view","children":[{"props":{"pickFile":1}}]})"));
    bundle.wrapper = *VopJsonNode::deserialize(R"({"props":{"formSubmit":1,"x":2}})");
    runtime::strip_auth_caps_in_bundle(bundle);
    EXPECT_TRUE(bundle.pages.at("a").children->at(0).props->empty());
    EXPECT_EQ(text(*bundle.wrapper->props), R"({"x":2})");
}

// A name made of spaces is treated like no name at all, but a name with other characters is not
// trimmed: " x " keeps its spaces in the message. The expected JSON is parsed and written out
// again so that its line breaks and indentation do not matter.
TEST(AppBundleLoad, DegradeNodeShape) {
    EXPECT_EQ(text(runtime::build_tinket_embed_degrade_node("w", "  ")),
              text(runtime::build_tinket_embed_degrade_node("w", std::nullopt)));
    EXPECT_EQ(
        runtime::build_tinket_embed_degrade_node("w", " x ").to_value().to_string(),
        JsonValue::parse(R"({"id":"w","type":"view","$ref":null,
            "props":{"mode":"card","style":{"padding":"12px"}},"src":null,"bind":null,
            "propBind":null,"state":null,"visible":null,"events":null,
            "children":[{"id":"w-msg","type":"text","$ref":null,
              "props":{"content":"Embedded tinket ' x ' is unavailable in this environment.",
                       "intent":"error","scale":"caption"},
              "src":null,"bind":null,"propBind":null,"state":null,"visible":null,
              "events":null,"children":null,"testId":null}],"testId":null})")
            ->to_string());
}

// Temporary app directories for the error and confinement cases.
class AppDir : public ::testing::Test {
protected:
    // The app sits below a "tinkets" folder so that a test can put a sibling beside it, where an
    // embed looks the app up by name.
    fs::path app() const { return dir_.path() / "tinkets/app/.vop"; }
    void file(const std::string& relative, std::string_view content) const {
        write(app() / relative, content);
    }
    // Each call replaces diagnostics_, so it holds the lines of the latest load and must be read
    // before the next one.
    std::expected<VopAppBundle, std::string> load_quietly(std::string_view name = "app",
                                                          std::uint32_t depth = 0,
                                                          const std::optional<fs::path>& repo = {}) {
        ::testing::internal::CaptureStderr();
        auto result = load(app(), name, depth, repo);
        diagnostics_ = ::testing::internal::GetCapturedStderr();
        return result;
    }

    test_support::TempDir dir_;
    std::string diagnostics_;
};

// The serviceCall prop is a capability, so the same page also shows whether a load stripped it.
constexpr const char* kPage = R"({"id":"p","type":"view","props":{"serviceCall":{"s":1}}})";

// The steps build on each other in one directory: each rewrites app.json and keeps the files
// already there. They go from no manifest, to one that does not parse, to one without a default
// page, to one whose pages all fail.
TEST_F(AppDir, LoadErrorsNameThePaths) {
    const std::string manifest = (app() / "app.json").string();
    fs::create_directories(app());
    auto missing = load_quietly();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to read " + manifest +
                                   ": neither app.json nor app.vop found in " + app().string());

    file("app.vop", "page home\n");
    file("app.json", R"({"defaultPage": "home",)");
    auto malformed = load_quietly();
    ASSERT_FALSE(malformed);
    // A broken manifest is never handed to the compiler because an app.vop is there.
    EXPECT_EQ(malformed.error().rfind("Failed to parse " + manifest + ": EOF while parsing", 0),
              0u)
        << malformed.error();

    file("app.json", R"({"title": "x"})");
    auto no_default = load_quietly();
    ASSERT_FALSE(no_default);
    EXPECT_THAT(no_default.error(), HasSubstr("missing field `defaultPage`"));

    // Page a has a file that does not parse and page b has a blank tree path. Single broken pages
    // are skipped, but a bundle left with no page at all is an error.
    file("app.json", R"({"defaultPage":"a","pages":{"a":{"tree":"pages/a.json"},"b":{"tree":" "}}})");
    file("pages/a.json", "[1,");
    auto no_pages = load_quietly();
    ASSERT_FALSE(no_pages);
    EXPECT_EQ(no_pages.error(), "No valid VOP pages loaded from " + app().string());
}

// The page's id "p" comes from the JSON file, which shows which source was used.
TEST_F(AppDir, JsonTreesWinOverAnAppVopFile) {
    file("app.vop", "this is not read\n");
    file("app.json", R"({"defaultPage":"a","pages":{"a":{"tree":"pages/a.json"}}})");
    file("pages/a.json", kPage);
    auto bundle = load_quietly();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->pages.at("a").id, "p");
}

// One page with a .vop tree is enough to take the JSON page out of the ordinary path. The trailing
// space in "pages/b.vop " checks that the path is trimmed before its ending is examined.
TEST_F(AppDir, AnyPageLanguageTreeSendsTheWholeAppToTheCompiler) {
    file("app.json",
         R"({"defaultPage":"a","pages":{"a":{"tree":"pages/a.json"},"b":{"tree":"pages/b.vop "}}})");
    file("pages/a.json", "not json");
    auto result = load_quietly();
    // No JSON tree was read, so nothing about pages/a.json was reported.
    EXPECT_THAT(diagnostics_, Not(HasSubstr("pages/a.json")));
    // The load may fail or succeed here, and both are accepted; on success, page a must still not
    // have come from its JSON file.
    if (result) {
        EXPECT_FALSE(result->pages.contains("a"));
    }
}

// The existing file is reachable through d and e as well, yet both are refused: the spelling of
// the path decides, not where it leads. A doubled slash is allowed, while a leading slash, a
// backslash and the segments "." and ".." are not.
TEST_F(AppDir, PathsWithEmptySegmentsLoadAndUnsafeOnesDoNot) {
    file("app.json", R"({"defaultPage":"a","pages":{
        "a":{"tree":"pages//a.json"},
        "b":{"tree":"/pages/a.json"},
        "c":{"tree":"pages\\a.json"},
        "d":{"tree":"pages/./a.json"},
        "e":{"tree":"pages/../pages/a.json"}}})");
    file("pages/a.json", kPage);
    auto bundle = load_quietly();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->pages.size(), 1u);
    EXPECT_TRUE(bundle->pages.contains("a"));
}

// A link is judged by where it ends: the one to another file inside the app loads, while those
// leading outside are refused for a page, a locale and the wrapper. None of the refusals fails the
// load.
TEST_F(AppDir, SymbolicLinksCannotLeadOutOfTheAppDirectory) {
    write(dir_.path() / "outside/page.json", kPage);
    write(dir_.path() / "outside/en.json", R"({"k":"outside"})");
    file("app.json", R"({"defaultPage":"in","locales":["en","de"],"wrapper":"wrap.json",
        "pages":{"in":{"tree":"pages/in.json"},"out":{"tree":"pages/out.json"},
                 "linked-in":{"tree":"pages/linked-in.json"}}})");
    file("pages/in.json", kPage);
    fs::create_symlink(app() / "pages/in.json", app() / "pages/linked-in.json");
    fs::create_symlink(dir_.path() / "outside/page.json", app() / "pages/out.json");
    // Creating a link does not create its parent folder, so the folder has to be made first; the
    // file helper does this by itself.
    fs::create_directories(app() / "locales");
    fs::create_symlink(dir_.path() / "outside/en.json", app() / "locales/en.json");
    file("locales/de.json", R"({"k":"drinnen"})");
    fs::create_symlink(dir_.path() / "outside/page.json", app() / "wrap.json");

    auto bundle = load_quietly();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE(bundle->pages.contains("in"));
    EXPECT_TRUE(bundle->pages.contains("linked-in"));
    EXPECT_FALSE(bundle->pages.contains("out"));
    EXPECT_FALSE(bundle->locales.contains("en"));
    EXPECT_EQ(bundle->locales.at("de").at("k"), "drinnen");
    EXPECT_FALSE(bundle->wrapper);
    EXPECT_THAT(diagnostics_, HasSubstr("skipped page 'out'"));
    EXPECT_THAT(diagnostics_, HasSubstr("skipped locale 'en'"));
}

// The path is trimmed and may begin with "./", but "..", a leading slash, a backslash, a missing
// file and a directory each leave the wrapper unset. The load succeeds in every row, so a bad
// wrapper never costs the app its pages.
TEST_F(AppDir, WrapperPathRules) {
    file("pages/a.json", kPage);
    file("shell/w.json", R"({"id":"w","type":"view"})");
    struct Row {
        std::string wrapper;
        bool loaded;
    } rows[] = {
        {"shell/w.json", true},      {" ./shell/w.json ", true}, {"shell/../shell/w.json", false},
        {"/shell/w.json", false},    {"shell\\\\w.json", false},   {"", false},
        {"shell/missing.json", false}, {"shell", false},
    };
    for (const auto& row : rows) {
        // The path is pasted into the JSON unescaped. The backslash row therefore needs four
        // backslashes in the source: two reach the file, and parsing leaves one.
        file("app.json", R"({"defaultPage":"a","wrapper":")" + row.wrapper +
                             R"(","pages":{"a":{"tree":"pages/a.json"}}})");
        auto bundle = load_quietly();
        ASSERT_TRUE(bundle) << row.wrapper << ": " << bundle.error();
        EXPECT_EQ(bundle->wrapper.has_value(), row.loaded) << row.wrapper;
    }
}

// Each row after the first changes one condition: the depth, the case of the name, the repository
// root, or the name itself. Any one of them is enough to lose the capability, even though the
// directory stays the same.
TEST_F(AppDir, OnlyTheTopLevelIdentityLoadFromTheTrustedPlaceKeepsCapabilities) {
    const fs::path repo = dir_.path() / "repo";
    const fs::path identity = repo / "tinkets/identity/.vop";
    write(identity / "app.json", R"({"defaultPage":"a","pages":{"a":{"tree":"a.json"}}})");
    write(identity / "a.json", kPage);
    struct Row {
        fs::path dir;
        std::string name;
        std::uint32_t depth;
        std::optional<fs::path> repo;
        bool keeps;
    } rows[] = {
        {identity, "identity", 0, repo, true},
        {identity, "identity", 1, repo, false},
        {identity, "Identity", 0, repo, false},
        {identity, "identity", 0, std::nullopt, false},
        {identity, "other", 0, repo, false},
    };
    for (const auto& row : rows) {
        auto bundle = load(row.dir, row.name, row.depth, row.repo);
        ASSERT_TRUE(bundle) << bundle.error();
        EXPECT_EQ(bundle->pages.at("a").props->contains("serviceCall"), row.keeps)
            << row.name << " depth " << row.depth;
    }
}

// One window shows one account button: an embedded app keeps its own user menu only when the
// host's header, read as the header itself reads it, draws none.
TEST_F(AppDir, AnEmbeddedAppLosesItsUserMenuExactlyWhenTheHostHeaderDrawsOne) {
    const fs::path sibling = dir_.path() / "tinkets/sib/.vop";
    write(sibling / "app.json", R"({"defaultPage":"m","pages":{"m":{"tree":"m.json"}}})");
    // The sibling has two sources of a user menu: a switch on a header that also has a title, and
    // a header whose sole action is the menu. They are treated differently when the menu has to
    // go, so both are needed.
    write(sibling / "m.json", R"({"id":"m","type":"view","children":[
        {"id":"head","type":"app-header","props":{"title":"Photos","userMenu":true}},
        {"id":"account","type":"app-header","props":{"actions":[{"kind":"user-menu"}]}},
        {"id":"body","type":"text"}]})");
    // An object counts as switched on unless it says enabled false, so one holding just an empty
    // sections list still draws the menu.
    struct Row {
        std::string host_header;
        bool host_draws_menu;
    } rows[] = {
        {R"({"userMenu":true})", true},
        {R"({"userMenu":{"sections":[]}})", true},
        {R"({"actions":[{"kind":"back"},{"kind":"user-menu"}]})", true},
        {R"({"userMenu":{"enabled":false}})", false},
        // Switched off, the header drops a user-menu action it also lists.
        {R"({"userMenu":false,"actions":[{"kind":"user-menu"}]})", false},
        {R"({"userMenu":{"enabled":false},"actions":[{"kind":"user-menu"}]})", false},
        // Neither a switch nor an object: the actions decide.
        {R"({"userMenu":"on","actions":[{"kind":"user-menu"}]})", true},
        {R"({"userMenu":"on"})", false},
        {R"({"title":"Home"})", false},
    };
    for (const auto& row : rows) {
        file("app.json", R"({"defaultPage":"a","pages":{"a":{"tree":"a.json"}}})");
        file("a.json", R"({"id":"a","type":"view","children":[{"id":"top","type":"app-header",)"
                       R"("props":)" + row.host_header +
                           R"(},{"id":"e","type":"tinket-embed","props":{"tinket":"sib"}}]})");
        auto bundle = load_quietly();
        ASSERT_TRUE(bundle) << bundle.error();
        const VopJsonNode& embedded = child(bundle->pages.at("a"), 1);
        // The embed has to have been grafted before its children are read below, so this check
        // stops the test when it was not.
        ASSERT_EQ(embedded.type, "view") << row.host_header;
        std::vector<std::string> ids;
        for (const auto& node : *embedded.children) ids.push_back(node.id);
        const core::JsonValue* own_menu = child(embedded, 0).props->find("userMenu");
        // When the host draws the menu, the header with a title stays and its switch is set to
        // false rather than removed, while the header that held nothing but the menu disappears.
        // Otherwise both headers and the true switch are kept.
        if (row.host_draws_menu) {
            EXPECT_THAT(ids, ::testing::ElementsAre("e-head", "e-body")) << row.host_header;
            EXPECT_TRUE(own_menu && own_menu->is_bool() && !own_menu->as_bool())
                << row.host_header;
        } else {
            EXPECT_THAT(ids, ::testing::ElementsAre("e-head", "e-account", "e-body"))
                << row.host_header;
            EXPECT_TRUE(own_menu && own_menu->is_bool() && own_menu->as_bool())
                << row.host_header;
        }
    }
}

// The sibling contains one page that does not parse, which yields one reported line per load. The
// number of lines is therefore the number of loads.
TEST_F(AppDir, ASiblingIsLoadedOncePerExpansionEvenForTenEmbeds) {
    std::string children;
    for (int i = 0; i < 10; ++i) {
        if (i) children += ",";
        children += R"({"id":"e)" + std::to_string(i) +
                    R"(","type":"tinket-embed","props":{"tinket":"sib"}})";
    }
    file("app.json", R"({"defaultPage":"a","pages":{"a":{"tree":"a.json"},"b":{"tree":"b.json"}}})");
    file("a.json", R"({"id":"a","type":"view","children":[)" + children + "]}");
    file("b.json", R"({"id":"b","type":"view","children":[)" + children + "]}");
    // The sibling reports its one broken page each time it is loaded.
    const fs::path sibling = dir_.path() / "tinkets/sib/.vop";
    write(sibling / "app.json",
          R"({"defaultPage":"m","pages":{"m":{"tree":"m.json"},"x":{"tree":"x.json"}}})");
    write(sibling / "m.json", R"({"id":"m","type":"text"})");
    write(sibling / "x.json", "{");

    auto bundle = load_quietly();
    ASSERT_TRUE(bundle) << bundle.error();
    // Ten embeds on each of two pages make twenty uses, yet one line shows that a single load
    // served them all. The loop below checks that each use still received the sibling's tree.
    EXPECT_EQ(std::count(diagnostics_.begin(), diagnostics_.end(), '\n'), 1) << diagnostics_;
    for (const auto& id : {"a", "b"}) {
        for (const auto& embed : *bundle->pages.at(id).children) EXPECT_EQ(embed.type, "text");
    }
}

// A key of the wrong type falls back to its default: page 7 becomes "page" and locale 3 becomes
// "en". An empty string has the right type and is kept as it is. Capabilities are granted for the
// JSON true alone, not for "true" or 1.
TEST(ServerRender, FrameKeysAndDefaults) {
    struct Row {
        std::string frame;
        std::string page;
        std::vector<std::string> locales;
        std::string title;
        bool grant;
        std::optional<std::string> tone;
    } rows[] = {
        {R"({"root":{"type":"view"}})", "page", {"en"}, "", false, std::nullopt},
        {R"({"root":{"type":"view"},"page":"","locale":""})", "page", {""}, "", false,
         std::nullopt},
        {R"({"root":{"type":"view"},"page":7,"locale":3,"title":"T","authCapabilities":true,)"
         R"("tone":"warm"})",
         "page", {"en"}, "T", true, "warm"},
        {R"({"root":{"type":"view"},"page":"signin","locale":"de","authCapabilities":"true",)"
         R"("tone":1})",
         "signin", {"de"}, "", false, std::nullopt},
        {R"({"root":{"type":"view"},"authCapabilities":1})", "page", {"en"}, "", false,
         std::nullopt},
    };
    for (const auto& row : rows) {
        auto result = VopAppBundle::from_server_render(*JsonValue::parse(row.frame), "identity");
        ASSERT_TRUE(result) << row.frame << ": " << result.error();
        const auto& [bundle, grant] = *result;
        EXPECT_EQ(grant, row.grant) << row.frame;
        EXPECT_EQ(bundle.app_name, "identity");
        // A frame has no directory and its manifest lists no pages; the single tree is stored in
        // the bundle under the page id, which is also the default page.
        EXPECT_TRUE(bundle.app_dir.empty());
        EXPECT_EQ(bundle.manifest.default_page, row.page);
        EXPECT_EQ(bundle.manifest.locales, row.locales);
        EXPECT_EQ(bundle.manifest.title, row.title);
        EXPECT_EQ(bundle.manifest.tone, row.tone);
        EXPECT_TRUE(bundle.manifest.pages.empty());
        EXPECT_EQ(bundle.pages.size(), 1u);
        EXPECT_TRUE(bundle.pages.contains(row.page));
        EXPECT_TRUE(bundle.locales.empty());
    }
}

// The same tree goes through with and without the grant. The capability follows the flag, while
// the label must survive both times, so a stripped action keeps its ordinary props.
TEST(ServerRender, CapabilitiesStayOnlyWhenTheFrameGrantsThem) {
    const std::string root =
        R"("root":{"type":"view","children":[{"type":"action","props":{"webauthn":{},"label":"Go"}}]})";
    for (bool grant : {true, false}) {
        auto frame = JsonValue::parse("{" + root + R"(,"authCapabilities":)" +
                                      (grant ? "true" : "false") + "}");
        auto result = VopAppBundle::from_server_render(*frame, "identity");
        ASSERT_TRUE(result) << result.error();
        const auto& action = result->first.pages.at("page").children->at(0);
        EXPECT_EQ(action.props->contains("webauthn"), grant);
        EXPECT_EQ(runtime::PropReader(action).raw_text("label"), "Go");
    }
}

// A root of null differs from no root at all: it is present but cannot be read as a tree, so it
// gets the second message. A frame that is an array has no keys and is reported as having no root.
TEST(ServerRender, FramesWithoutAUsableRootFail) {
    struct Row {
        std::string frame;
        std::string error_start;
    } rows[] = {
        {R"({"page":"x"})", "render frame has no root"},
        {R"([1,2])", "render frame has no root"},
        {R"({"root":null})", "render frame root is not an VOP tree: invalid type: null"},
        {R"({"root":[1]})", "render frame root is not an VOP tree: invalid type"},
    };
    for (const auto& row : rows) {
        auto result = VopAppBundle::from_server_render(*JsonValue::parse(row.frame), "x");
        ASSERT_FALSE(result) << row.frame;
        EXPECT_EQ(result.error().rfind(row.error_start, 0), 0u) << result.error();
    }
}

}  // namespace
