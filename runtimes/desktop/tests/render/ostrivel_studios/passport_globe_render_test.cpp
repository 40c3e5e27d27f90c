// The mini globe over the program's own coastline: it draws at the passport's and the
// footprint's sizes wherever it is centred, and the element is exactly its size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/ostrivel_studios/home_base.hpp"
#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/passport_svg.hpp"

namespace {

namespace home = ostrivel_studios::home_base;

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(MiniGlobeCoastline, DrawsOverThePolesTheAntimeridianAndTheHomeBase) {
    struct Centre {
        std::string name;
        double lat, lng;
    };
    const std::vector<ostrivel_studios::LatLng> places{
        {48.86, 2.35}, {-33.87, 151.21}, {64.15, -21.94}, {-54.8, -68.3}, {35.68, 139.69}};
    for (const auto& c : std::vector<Centre>{{"north pole", 90, 0},
                                             {"south pole", -90, 0},
                                             {"antimeridian", 0, 180},
                                             {"antimeridian west", 10, -180},
                                             {"home base", home::kLat, home::kLng}}) {
        for (float size : {118.0f, 44.0f}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(size));
            const std::string svg = ostrivel_studios::build_mini_ortho_globe_svg(
                places, c.lat, c.lng, size, spatial_astral::world_land_rings());
            // Land on the front hemisphere wherever the globe looks.
            EXPECT_GT(count(svg, "fill=\"#17385c\""), 3u);
            EXPECT_EQ(svg.find("nan"), std::string::npos);
            const auto element =
                ostrivel_studios::render_mini_ortho_globe_svg(places, c.lat, c.lng, size);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->style.width, ui::Length::px(size));
            EXPECT_EQ(element->style.height, ui::Length::px(size));
            EXPECT_EQ(element->style.shrink, 0);
            ASSERT_EQ(element->children.size(), 1u);
            EXPECT_TRUE(element->children[0].image().image);
        }
    }
    // From the home base the home base faces the viewer: every visible place has its route.
    const std::string from_home = ostrivel_studios::build_mini_ortho_globe_svg(
        places, home::kLat, home::kLng, 118, spatial_astral::world_land_rings());
    EXPECT_EQ(count(from_home, "stroke=\"#fbbf24\""), count(from_home, "r=\"2.3\""));
    EXPECT_GT(count(from_home, "r=\"2.3\""), 0u);
}

}  // namespace
