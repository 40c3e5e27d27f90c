// The site compile run for real: bun from the search path runs the embedded site compiler over the
// fixture site with this checkout's page-language compiler, and the bundle carries the site's
// pages, texts, brand and navigation.

#include "runtime/vop_site_compile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "core/json.hpp"
#include "runtime/prop_reader.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const fs::path kSiteRepo = KEL_REPO_ROOT;

TEST(SiteCompileWithBun, TheFixtureSiteLoadsWithItsWrapperPagesAndTexts) {
    const fs::path site = test_support::fixture("sites/field-notes");
    ::testing::internal::CaptureStderr();
    auto bundle =
        runtime::load_from_vop_site_dir(fs::canonical(kSiteRepo), site.string(), "field-notes");
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE(diagnostics.empty()) << diagnostics;
    EXPECT_TRUE(bundle->is_site);
    EXPECT_EQ(bundle->app_dir, fs::canonical(site));
    EXPECT_EQ(bundle->manifest.default_page, "index");
    EXPECT_EQ(bundle->manifest.title, "Field Notes");
    // A non-empty accent token picks the signature palette.
    EXPECT_EQ(bundle->manifest.palette, "corvane-signature");
    EXPECT_EQ(bundle->manifest.tone, "editorial");

    std::vector<std::string> ids;
    for (const auto& [id, page] : bundle->pages) ids.push_back(id);
    std::ranges::sort(ids);
    EXPECT_THAT(ids, ElementsAre("about", "blog", "docs", "index"));
    const VopJsonNode& index = bundle->pages.at("index");
    EXPECT_EQ(index.id, "page-index");
    ASSERT_TRUE(index.children && index.children->size() == 2);
    const VopJsonNode& stage = index.children->at(0);
    EXPECT_EQ(stage.id, "stage-index");
    ASSERT_TRUE(stage.children);
    std::vector<std::string> sections;
    for (const VopJsonNode& section : *stage.children) sections.push_back(section.id);
    EXPECT_THAT(sections,
                ElementsAre("index-field-hero-1", "index-doc-list-2", "index-knowledge-map-3"));

    // A component whose text differs per locale gives both trees, each shown in its locale only.
    const VopJsonNode& hero = stage.children->at(0);
    ASSERT_TRUE(hero.children && hero.children->size() == 2);
    EXPECT_EQ(hero.children->at(0).visible->as_string(), "$session.locale != 'zh'");
    EXPECT_EQ(hero.children->at(1).visible->as_string(), "$session.locale == 'zh'");
    EXPECT_THAT(hero.children->at(1).to_json_string(), HasSubstr("\u91ce\u5916\u7b14\u8bb0"));

    // The guides grid lists the docs collection, the Chinese-only guide included, by name.
    const std::string guides = stage.children->at(1).to_json_string();
    std::vector<std::size_t> at;
    for (const char* slug : {"/docs/intro", "/docs/2-setup", "/docs/advanced", "/docs/glossary"}) {
        at.push_back(guides.find(slug));
        EXPECT_NE(at.back(), std::string::npos) << slug;
    }
    EXPECT_TRUE(std::ranges::is_sorted(at));

    // The map is a web-view island with a document per locale.
    const VopJsonNode& island = stage.children->at(2);
    EXPECT_EQ(island.type, "component");
    EXPECT_EQ(runtime::PropReader(island).index("__islandHeight"), 620u);
    EXPECT_TRUE(island.props->find("__allowWebViewIsland")->as_bool());
    const core::JsonObject& documents = island.props->find("__islandHtmlByLocale")->as_object();
    EXPECT_THAT(documents.find("en")->as_string(), HasSubstr("Every walk on one map"));
    EXPECT_THAT(documents.find("zh")->as_string(), HasSubstr("<\\/script> inside a string"));

    // Every lowered page ends with the site footer; the ready page does not.
    for (const char* id : {"index", "blog", "docs"}) {
        const VopJsonNode& page = bundle->pages.at(id);
        ASSERT_TRUE(page.children && page.children->size() == 2) << id;
        EXPECT_EQ(page.children->at(1).id, "site-footer-wrap") << id;
    }
    EXPECT_THAT(bundle->pages.at("docs").to_json_string(), HasSubstr(R"("content":"Guides")"));

    EXPECT_EQ(bundle->locales.at("zh").at("home.title"), "\u91ce\u5916\u7b14\u8bb0");
    EXPECT_EQ(bundle->locales.at("zh").at("home.blog"), "\u9605\u8bfb\u535a\u5ba2");
    EXPECT_EQ(bundle->locales.at("en").at("home.blog"), "Read the blog");

    ASSERT_TRUE(bundle->wrapper);
    EXPECT_EQ(bundle->wrapper->id, "site-wrapper-root");
    const VopJsonNode& header = bundle->wrapper->children->at(0);
    const core::JsonObject& brand = header.props->find("brand")->as_object();
    EXPECT_THAT(brand.find("logo")->as_string(), StartsWith("data:image/svg+xml;base64,"));
    EXPECT_THAT(brand.find("logoDark")->as_string(), StartsWith("data:image/svg+xml;base64,"));
    EXPECT_NE(brand.find("logo")->as_string(), brand.find("logoDark")->as_string());
    EXPECT_EQ(header.props->find("nav")->find("items")->to_string(),
              R"([{"label":"Home","href":"/"},{"label":"Blog","href":"/blog"},)"
              R"({"label":"About","href":"/about"}])");

    // The ready page keeps its tree but not its sign-in call.
    const VopJsonNode& about = bundle->pages.at("about");
    ASSERT_TRUE(about.children && about.children->size() == 2);
    const VopJsonNode& sign_in = about.children->at(1);
    EXPECT_FALSE(sign_in.props->contains("serviceCall"));
    EXPECT_EQ(sign_in.props->find("label")->as_string(), "Sign in");
}

// The fixture site copied with one more component, used by the index page in place of its own.
class FixtureWithComponent : public ::testing::Test {
protected:
    fs::path site_with(const std::string& render_js) {
        const fs::path site = tmp_.path() / "field-notes";
        fs::copy(test_support::fixture("sites/field-notes"), site, fs::copy_options::recursive);
        const fs::path component = site / ".web/components/odd-part";
        fs::create_directories(component);
        std::ofstream(component / "render.js") << render_js;
        std::ofstream(site / "pages/index/layout.vop") << "odd-part #odd\n";
        return site;
    }
    test_support::TempDir tmp_;
};

TEST_F(FixtureWithComponent, AComponentThatPrintsStillLoads) {
    const fs::path site = site_with(
        "export function render({ locale }) {\n"
        "  console.log('rendering', locale);\n"
        "  process.stdout.write('{\"pages\":{}}');\n"
        "  return `<p>Printed in ${locale}</p>`;\n"
        "}\n");
    ::testing::internal::CaptureStderr();
    auto bundle = runtime::load_from_vop_site_dir(fs::canonical(kSiteRepo), site.string(), "odd");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bundle) << bundle.error();
    const std::string index = bundle->pages.at("index").to_json_string();
    EXPECT_THAT(index, HasSubstr("Printed in en"));
    EXPECT_THAT(index, HasSubstr("Printed in zh"));
}

// Whether any process still runs with `needle` among its arguments.
bool process_with_argument(const std::string& needle) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline;
        // A process that ends between the listing and the read fails the read (ESRCH), which
        // the stream buffer throws: it has no arguments left to match.
        try {
            cmdline.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::ios_base::failure&) {
            continue;
        }
        if (cmdline.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST_F(FixtureWithComponent, AComponentThatLoopsFailsTheSiteUnderTheTimeLimit) {
    const fs::path site = site_with("export function render() {\n  for (;;) {}\n}\n");
    runtime::RunLimits limits = runtime::kCompileRunLimits;
    limits.timeout = std::chrono::seconds(1);
    auto bundle =
        runtime::load_from_vop_site_dir_using({runtime::VopJsRuntime::Kind::Bun, "bun"}, limits,
                                              fs::canonical(kSiteRepo), site.string(), "loop");
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error(), "VOP site compile failed: timed out after 1s");
    // The child ran with the site directory as its last argument; nothing of it is left.
    EXPECT_FALSE(process_with_argument(fs::canonical(site).string()));
}

// A component that reads the user's access key and leaves a child behind in a session of its own:
// it sees nothing of the user's files, the compile fails saying so, and the child goes with the run.
TEST_F(FixtureWithComponent, AComponentThatReachesOutFailsTheCompileAndLeavesNothing) {
    const fs::path home = tmp_.path() / "home";
    fs::create_directories(home / ".kel/.hox");
    const fs::path key = home / ".kel/.hox/access-key";
    std::ofstream(key) << "the-owners-secret-key";
    const test_support::ScopedEnv home_env("HOME", home.string());
    const test_support::ScopedEnv secret_env("KEL_TEST_SECRET", "inherited-secret");
    const std::string marker = "61." + std::to_string(::getpid());
    const fs::path site = site_with(
        "export function render() {\n"
        "  process.getBuiltinModule('child_process')\n"
        "    .spawn('setsid', ['sleep', '" + marker + "'], { detached: true, stdio: 'ignore' }).unref();\n"
        "  const env = `${process.env.KEL_TEST_SECRET}`;\n"
        "  const key = process.getBuiltinModule('fs').readFileSync('" + key.string() + "', 'utf8');\n"
        "  return `<p>${key} ${env}</p>`;\n"
        "}\n");
    ::testing::internal::CaptureStderr();
    auto bundle = runtime::load_from_vop_site_dir(fs::canonical(kSiteRepo), site.string(), "spy");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(bundle) << bundle->pages.at("index").to_json_string();
    EXPECT_THAT(bundle.error(), HasSubstr("component odd-part tried to reach outside its site (ENOENT"));
    EXPECT_THAT(bundle.error(), Not(HasSubstr("the-owners-secret-key")));
    // The sandbox's end takes the child with it; give the kernel a moment to reap it.
    bool survived = true;
    for (int i = 0; i < 50 && survived; ++i) {
        survived = process_with_argument(marker);
        if (survived) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(survived);
}

// Whatever it does, a component sees no inherited environment and has no network.
TEST_F(FixtureWithComponent, AComponentSeesNoSecretsFromTheEnvironmentAndNoNetwork) {
    const test_support::ScopedEnv secret_env("KEL_TEST_SECRET", "inherited-secret");
    const fs::path site = site_with(
        "export function render() {\n"
        "  const net = process.getBuiltinModule('child_process')\n"
        "    .spawnSync('cat', ['/proc/net/dev']).stdout.toString();\n"
        "  const ifaces = net.split('\\n').slice(2).map((l) => l.split(':')[0].trim()).filter(Boolean);\n"
        "  return `<p>env=${process.env.KEL_TEST_SECRET} home=${process.env.HOME} ifaces=${ifaces.join(',')}</p>`;\n"
        "}\n");
    ::testing::internal::CaptureStderr();
    auto bundle = runtime::load_from_vop_site_dir(fs::canonical(kSiteRepo), site.string(), "quiet");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bundle) << bundle.error();
    const std::string index = bundle->pages.at("index").to_json_string();
    EXPECT_THAT(index, HasSubstr("env=undefined"));
    EXPECT_THAT(index, Not(HasSubstr(std::string("home=") + std::getenv("HOME"))));
    EXPECT_THAT(index, HasSubstr("ifaces=lo"));
    EXPECT_THAT(index, Not(HasSubstr("ifaces=lo,")));
}

}  // namespace
