// A page window running its ambient effect: frame after frame comes and goes while the page's own
// pictures stay in the shared SVG cache, drawn once.

#include <gtest/gtest.h>

#include <chrono>

#include "app/main/page_window/page_window_fixture.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/ambient.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

// A red disc, its colour percent-encoded.
constexpr std::string_view kIcon =
    "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96'>"
    "<circle cx='48' cy='48' r='44' fill='%23dc2626'/></svg>";

const ui::Element* icon_in(const ui::Element& root) {
    if (root.image().image && root.image().fit == ui::ImageFit::Contain) return &root;
    for (const auto& child : root.children)
        if (const auto* found = icon_in(child)) return found;
    return nullptr;
}

// Pixels of the disc's red, more or less (the effect tints what lies under it).
int red_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 90 && c.blue() < 90) ++count;
        }
    return count;
}

class AmbientPictures : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
    }
};

std::string media_page(std::string_view id, std::string_view props, std::string_view src) {
    return R"({"id":")" + std::string(id) + R"(","type":"view","props":{)" + std::string(props) +
           R"(},"children":[{"id":")" + std::string(id) +
           R"(-pic","type":"media","props":{"type":"image","width":96,"src":")" + std::string(src) +
           R"("}}]})";
}

// The pictures of a page the window showed before, and of the page it shows, are drawn once
// however many cycles the effect runs: each frame the window steps to is drawn once and nothing
// else is drawn again.
TEST_F(AmbientPictures, PagePicturesStayCachedThroughEffectCycles) {
    std::string blue(kIcon);
    blue.replace(blue.find("dc2626"), 6, "2563eb");
    write_app({{"gallery", media_page("gallery", "", blue)},
               {"fx", media_page("fx", R"("ambient":"aurora")", kIcon)}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    auto frame_text = [&] {
        return renderer::ambient_fx_svg("aurora", "dappled", store.page_chrome().dark(),
                                        store.page_chrome().ambient_phase(), 0.28f)
            .value_or("");
    };

    ui::Element gallery = window.render();
    ASSERT_TRUE(icon_in(gallery));
    const ui::ImageRef left_behind = icon_in(gallery)->image().image;
    window.vop_switch_page("fx");
    ASSERT_EQ(store.page_session().current_page(), "fx");
    ui::Element first = window.render();
    const ui::Element* icon = icon_in(first);
    ASSERT_TRUE(icon);
    const ui::ImageRef picture = icon->image().image;
    ASSERT_TRUE(ui::svg_data_cache().contains(kIcon));
    EXPECT_GT(red_pixels(ui::render_offscreen(std::move(first), {800, 600})), 4000);

    const std::size_t drawn_before = ui::svg_rasterisations();
    std::string shown = frame_text();
    std::size_t frames = 0;
    // Three turns of the phase (the window steps it by 0.085 every 95 ms): 72 frames, well past
    // what the cache's budget holds of them.
    for (int tick = 0; tick < 225; ++tick) {
        executor.advance(95ms);
        ui::Element page = window.render();
        if (auto text = frame_text(); text != shown) {
            shown = text;
            ++frames;
        }
        const ui::Element* now = icon_in(page);
        ASSERT_TRUE(now);
        ASSERT_EQ(now->image().image, picture) << "after " << frames << " frames";
    }
    EXPECT_GE(frames, 3 * 24u - 1);
    EXPECT_GT(red_pixels(ui::render_offscreen(window.render(), {800, 600})), 4000);

    window.vop_switch_page("gallery");
    ASSERT_EQ(store.page_session().current_page(), "gallery");
    ui::Element back = window.render();
    ASSERT_TRUE(icon_in(back));
    EXPECT_EQ(icon_in(back)->image().image, left_behind);
    EXPECT_TRUE(ui::svg_data_cache().contains(blue));
    // One drawing per new frame and nothing else: no picture of either page was drawn again.
    EXPECT_EQ(ui::svg_rasterisations() - drawn_before, frames);
}

}  // namespace
}  // namespace page_window_tests
