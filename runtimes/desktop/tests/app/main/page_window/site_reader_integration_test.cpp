// A web site directory in a page window: an article link builds the article's reader page, and
// its cover is read from the site's folders, a large photo through its web-sized variant.

#include <QImage>

#include <fstream>
#include <sstream>

#include "app/main/page_window/page_window_fixture.hpp"
#include "ui/image.hpp"
#include "ui/decode/media_decode.hpp"
#include "ui/surface/surface.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

// Adds the renderers and the repository root to the page window's set-up. The test copies a site,
// opens it, follows an article link, then draws until the cover turns up in the store's image
// tables.
class SiteReaderWindow : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        page_window::app_load_env().where.repo_root = fs::path(KEL_REPO_ROOT);
    }
};

TEST_F(SiteReaderWindow, AnArticleLinkBuildsItsReaderPageWhoseCoverLoadsTheWebVariant) {
    const fs::path site = apps.path() / "field-notes";
    // The test overwrites the cover, so it works on a copy and leaves the fixture as it was.
    fs::copy(test_support::fixture("sites/field-notes"), site, fs::copy_options::recursive);
    const fs::path cover = site / "content/docs/intro/cover.png";
    std::string bytes;
    {
        std::ifstream in(cover, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        bytes = text.str();
    }
    // Zero bytes after the end of the PNG leave its pixels alone: the picture stays 480 × 240
    // while the file grows to 2,000,000 bytes, which is what makes it a large photo here.
    bytes.resize(2'000'000, '\0');
    std::ofstream(cover, std::ios::binary | std::ios::trunc) << bytes;

    auto& w = open(0, "vop-site:" + site.string(), "vop-ir:vop-site:field-notes");
    VopRuntimeStore* store = w.store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->page_session().current_page(), "index");
    EXPECT_FALSE(store->bundle().pages.contains("docs/intro"));

    w.vop_open_href("/en/docs/intro/");
    ASSERT_EQ(store->page_session().current_page(), "docs/intro");
    EXPECT_TRUE(store->bundle().pages.contains("docs/intro"));

    const std::string url = "vop-site-media://docs/intro/cover.png";
    std::optional<runtime::PixelSize> size;
    ui::ImageRef image;
    // Drawing asks for the cover and run_pending does the queued work, so the tables are read
    // after both. A cover that does not arrive ends the loop after ten rounds.
    for (int round = 0; round < 10 && !image; ++round) {
        ui::Surface surface;
        surface.set_viewport({1280, 800});
        surface.set_root(w.render());
        executor.run_pending();
        store->view_tables().images().with([&](const auto& table) { image = table.find(url); });
        store->view_tables().image_sizes().with([&](const auto& table) {
            if (auto it = table.find(url); it != table.end()) size = it->second;
        });
    }
    ASSERT_TRUE(image) << "the cover was never loaded";
    // The fixture's cover is 480 × 240; its web variant 320 × 160.
    EXPECT_EQ(size, (runtime::PixelSize{320, 160}));
    // The size table alone would not show that the smaller picture was the one decoded.
    EXPECT_EQ(image->qimage().size(), QSize(320, 160));
}

}  // namespace
}  // namespace page_window_tests
