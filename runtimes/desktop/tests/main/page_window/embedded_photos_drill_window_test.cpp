// The photos app's drills through the real window, on its own and embedded in the default app's
// Photos page, where the embed renames the app's shell and prefixes its other ids: an "Explore →"
// button of the places studio opens the library filtered to the place under its way-back banner,
// and the way back returns to the places.

#include "main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

int count_drawn(const ui::Element& e, std::string_view prefix) {
    int n = e.id.starts_with(prefix) ? 1 : 0;
    for (const auto& c : e.children) n += count_drawn(c, prefix);
    return n;
}

struct PhotosPlacement {
    const char* name;
    const char* app;
    const char* nav_to_photos;  // empty: the app opens on its library
    const char* ids;            // what the app's own ids are prefixed with
};

class PhotosDrillWindow : public ShippedAppsSuite,
                          public ::testing::WithParamInterface<PhotosPlacement> {
protected:
    ShippedApp& open_library(const PhotosPlacement& p) {
        auto [window, page] = open_real_window(std::string("vop-ir:drill-") + p.name, port(),
                                               WindowBounds{20, 40, 1400, 1000}, p.app, p.app);
        EXPECT_TRUE(window && page) << p.app;
        shipped.push_back({window, page});
        EXPECT_TRUE(pump_until(executor, [&] { return page && page->store() != nullptr; }));
        ShippedApp& app = shipped.back();
        if (*p.nav_to_photos) click(app, p.nav_to_photos);
        return app;
    }
};

TEST_P(PhotosDrillWindow, ExploreOpensTheLibraryFilteredToThePlaceUnderItsBanner) {
    const PhotosPlacement& p = GetParam();
    ShippedApp& app = open_library(p);
    const std::string ids = p.ids;
    const std::string tiles = "hox-tpl-sel-" + ids + "library-";
    int all_photos = 0;
    ASSERT_TRUE(pump_until(executor, [&] {
        all_photos = count_drawn(app.window->surface().root(), tiles);
        return all_photos > 0;
    })) << "the library shows its photos";

    click(app, "vop-action-" + ids + "nav-places");
    const std::string explore = "places-exp-" + ids + "places-hero-0";
    ASSERT_TRUE(drawn_soon(app, explore));
    const auto button = drawn(app, explore);
    ASSERT_LT(button->bounds.y + button->bounds.height, float(app.window->height()))
        << "the button is inside the window";
    click(app, explore);

    std::optional<ui::Found> banner;
    ASSERT_TRUE(pump_until(executor, [&] {
        banner = drawn(app, "ostrivel-drill-back-btn");
        return banner.has_value();
    })) << "the drill shows the library with its way back";
    EXPECT_TRUE(drawn_text_of(*banner->element).starts_with("← Map & Places"))
        << drawn_text_of(*banner->element);
    EXPECT_GT(ink_in(picture(app), banner->bounds), 20)
        << "the way back is drawn, not only laid out";
    int shown = 0;
    ASSERT_TRUE(pump_until(executor,
                           [&] {
                               shown = count_drawn(app.window->surface().root(), tiles);
                               return shown > 0 && shown < all_photos;
                           }))
        << shown << " of " << all_photos << " photos shown";
    EXPECT_FALSE(drawn(app, explore)) << "the places view gave way to the library";

    // Back returns to the places the drill came from.
    click(app, "ostrivel-drill-back-btn");
    EXPECT_TRUE(drawn_soon(app, explore));
}

INSTANTIATE_TEST_SUITE_P(Placements, PhotosDrillWindow,
                         ::testing::Values(PhotosPlacement{"alone", "kel-photos", "", ""},
                                           PhotosPlacement{"embedded", "my-kel-computer",
                                                           "vop-action-nav-photos", "photos-app-"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace page_window_tests
