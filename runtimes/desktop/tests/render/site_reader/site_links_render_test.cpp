// Links on a site page are resolved on every render; the content folders behind them are probed
// once per bundle.

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.hpp"
#include "ui/surface/surface.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"
#include "render/site_reader/content_probes.hpp"

namespace {

namespace fs = std::filesystem;

// Renders a page of 200 links three times and reads a running count of content-folder probes
// around the renders. The bundle is built from JSON text, given a temporary folder and the site
// flag, then moved into the store, so both have to be set before the store exists. The first
// render may probe; the two after it must add nothing.
TEST(SiteLinks, APageOfTwoHundredLinksRerendersWithoutProbing) {
    app_modules::register_all_renderers();
    test_support::TempDir dir;
    // Twenty folders exist, p0 to p190 in steps of ten, so the other 180 links lead nowhere and
    // missing folders must be remembered too.
    for (int i = 0; i < 200; i += 10) {
        fs::create_directories(dir.path() / "content/docs" / ("p" + std::to_string(i)));
        std::ofstream(dir.path() / "content/docs" / ("p" + std::to_string(i)) / "content.md")
            << "x";
    }
    std::string children;
    for (int i = 0; i < 200; ++i) {
        if (i) children += ',';
        const std::string n = std::to_string(i);
        // Odd entries are actions with a rooted href such as /docs/p1, even ones texts with a
        // relative href such as p2.
        children += i % 2 ? R"({"id":"a)" + n + R"(","type":"action","props":{"label":"L)" + n +
                                R"(","href":"/docs/p)" + n + R"("}})"
                          : R"({"id":"t)" + n + R"(","type":"text","props":{"content":"T)" + n +
                                R"(","href":"p)" + n + R"("}})";
    }
    auto bundle = store_tests::bundle_from_text(
        R"({"appName":"site","manifest":{"defaultPage":"index"},"pages":{"index":{"id":"index","type":"view","children":[)" +
        children + "]}}}");
    bundle.app_dir = dir.path();
    bundle.is_site = true;
    VopRuntimeStore store(std::move(bundle), std::nullopt);

    ui::Surface surface;
    surface.set_viewport({1000, 4000});
    const auto before = site_reader::content_probe_count();
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    const auto first = site_reader::content_probe_count() - before;
    // Without this check, a page that probed nothing would pass the last comparison as 0 equal to
    // 0.
    EXPECT_GT(first, 0u);
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    EXPECT_EQ(site_reader::content_probe_count() - before, first);
}

}  // namespace
