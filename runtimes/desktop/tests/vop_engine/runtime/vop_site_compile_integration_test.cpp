// The site compile run for real: bun from the search path runs the embedded site compiler over the
// fixture site with this checkout's page-language compiler, and the bundle carries the site's
// pages, texts, brand and navigation.

#include "vop_engine/runtime/vop_site_compile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_paths.hpp"
#include "vop_engine/core/json.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The path comes from the build as a macro, so the test finds the compiler sources whatever
// directory it is run from.
const fs::path kRepo = KEL_REPO_ROOT;

// Runs the compile once and checks the resulting bundle in parts, because each run starts an
// outside program. It needs bun on the search path.
TEST(SiteCompileWithBun, TheFixtureSiteLoadsWithItsWrapperPagesAndTexts) {
    const fs::path site = test_support::fixture("sites/field-notes");
    ::testing::internal::CaptureStderr();
    auto bundle =
        runtime::load_from_vop_site_dir(fs::canonical(kRepo), site.string(), "field-notes");
    // Taken before the first assertion: reading the text also ends the capture, which a failed
    // assertion would otherwise leave running for later tests.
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
    // Sorted because the order in which the pages are stored is not part of what is checked.
    std::ranges::sort(ids);
    EXPECT_THAT(ids, ElementsAre("about", "blog", "index"));
    const VopJsonNode& index = bundle->pages.at("index");
    EXPECT_EQ(index.id, "page-index");
    ASSERT_TRUE(index.children && index.children->size() == 1);
    const VopJsonNode& stage = index.children->at(0);
    EXPECT_EQ(stage.id, "stage-index");
    ASSERT_TRUE(stage.children);
    std::vector<std::string> sections;
    for (const VopJsonNode& section : *stage.children) sections.push_back(section.id);
    // Not sorted, unlike the page ids: sections must keep the order in which they appear on the
    // page.
    EXPECT_THAT(sections, ElementsAre("home-title", "home-lead", "home-links"));

    // The same key is read in both languages below, so a mix-up between the locale tables would
    // show.
    EXPECT_EQ(bundle->locales.at("zh").at("home.title"), "\u91ce\u5916\u7b14\u8bb0");
    EXPECT_EQ(bundle->locales.at("zh").at("home.blog"), "\u9605\u8bfb\u535a\u5ba2");
    EXPECT_EQ(bundle->locales.at("en").at("home.blog"), "Read the blog");

    ASSERT_TRUE(bundle->wrapper);
    EXPECT_EQ(bundle->wrapper->id, "site-wrapper-root");
    const VopJsonNode& header = bundle->wrapper->children->at(0);
    const core::JsonObject& brand = header.props->find("brand")->as_object();
    // The logos are embedded as data, so the bundle can show them without reading the site's
    // files.
    EXPECT_THAT(brand.find("logo")->as_string(), StartsWith("data:image/svg+xml;base64,"));
    EXPECT_THAT(brand.find("logoDark")->as_string(), StartsWith("data:image/svg+xml;base64,"));
    // Two different images prove that the dark logo is not just the light one repeated.
    EXPECT_NE(brand.find("logo")->as_string(), brand.find("logoDark")->as_string());
    // Comparing the serialized text also fixes the order of the items and of the keys within each
    // item.
    EXPECT_EQ(header.props->find("nav")->find("items")->to_string(),
              R"([{"label":"Home","href":"/"},{"label":"Blog","href":"/blog"},)"
              R"({"label":"About","href":"/about"}])");

    // The ready page keeps its tree but not its sign-in call.
    const VopJsonNode& about = bundle->pages.at("about");
    // The assertion guards the index below, where the sign-in node is the second child.
    ASSERT_TRUE(about.children && about.children->size() == 2);
    const VopJsonNode& sign_in = about.children->at(1);
    EXPECT_FALSE(sign_in.props->contains("serviceCall"));
    // The label shows that only the call was removed and the node's other props survived.
    EXPECT_EQ(sign_in.props->find("label")->as_string(), "Sign in");
}

}  // namespace
