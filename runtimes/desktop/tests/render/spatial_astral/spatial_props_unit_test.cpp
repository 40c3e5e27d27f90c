// The spatial views' escaping and number text, and the coastline rings.

#include <gtest/gtest.h>

#include <cmath>

#include "render/renderer/render_fixture.hpp"
#include "runtime/store.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_tests {
namespace {

using namespace spatial_astral;

// The first byte, 0x0a, checks that the leading zero stays: dropping it would leave five digits,
// which is no valid hex colour. Its upper-case B checks that letter case in the source plays no
// part.
TEST(SpatialText, ColoursAreSixLowerCaseHexDigits) {
    EXPECT_EQ(hex_colour(0x0a0B0c), "#0a0b0c");
}

TEST(Coastline, DecodesDeltaRingsAndSkipsWhatCannotBeARing) {
    using Rings = std::vector<LandRing>;
    // Sizes are compared before points so that no index runs past the shorter list. The tolerance
    // is there because tenths such as 178.1 have no exact binary value.
    auto near = [](const Rings& got, const Rings& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].size() != want[i].size()) return false;
            for (std::size_t j = 0; j < got[i].size(); ++j)
                if (std::abs(got[i][j].first - want[i][j].first) > 1e-9 ||
                    std::abs(got[i][j].second - want[i][j].second) > 1e-9)
                    return false;
        }
        return true;
    };
    // The integers are tenths of a degree: the first pair is a position and later pairs are steps
    // from the point before. So 1781,-175 is (178.1, -17.5), and the step 6,-1 leads to 1787,-176,
    // which is (178.7, -17.6). A semicolon ends a ring, and dropped items close up before pairing.
    struct Case {
        const char* encoded;
        Rings want;
    } cases[] = {
        {"1781,-175,6,-1,-8,-7,-6,6",
         {{{178.1, -17.5}, {178.7, -17.6}, {177.9, -18.3}, {177.3, -17.7}}}},
        {"1,2,3,4,5", {}},                                         // fewer than three points
        {"10,20,1,1,1,1,9", {{{1, 2}, {1.1, 2.1}, {1.2, 2.2}}}},   // the odd integer is ignored
        {"10,,20,1,x,1,1,1", {{{1, 2}, {1.1, 2.1}, {1.2, 2.2}}}},  // items that are no integer
        {";;10,20,1,1,1,1;", {{{1, 2}, {1.1, 2.1}, {1.2, 2.2}}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(near(decode_land_rings(c.encoded), c.want)) << c.encoded;

    // The text is what stands between two double quotes; with none, or with only one, it is empty.
    EXPECT_EQ(encoded_land_text(R"(export const X = "1,2;3";)"), "1,2;3");
    EXPECT_EQ(encoded_land_text("export const X = 12;"), "");
    EXPECT_EQ(encoded_land_text(R"(only "one quote)"), "");
}

TEST(Coastline, ShippedRingsCoverTheWorldWithinTheFlatMapsFrame) {
    const auto& rings = world_land_rings();
    EXPECT_EQ(&rings, &world_land_rings());  // decoded once
    std::size_t points = 0;
    // The limits start outside the range of degrees, so the first point replaces them.
    double min_lon = 999, max_lon = -999, min_lat = 999, max_lat = -999;
    for (const auto& ring : rings) {
        EXPECT_GE(ring.size(), 3u);
        points += ring.size();
        for (auto [lon, lat] : ring) {
            min_lon = std::min(min_lon, lon), max_lon = std::max(max_lon, lon);
            min_lat = std::min(min_lat, lat), max_lat = std::max(max_lat, lat);
        }
    }
    EXPECT_GT(rings.size(), 80u);
    EXPECT_GT(points, 1500u);
    EXPECT_LE(points, 2200u);
    EXPECT_EQ(min_lon, -180);  // cut at the antimeridian
    EXPECT_EQ(max_lon, 180);
    EXPECT_EQ(min_lat, -90);  // Antarctica closed through the pole
    EXPECT_GT(max_lat, 80);
    // The decoder skips items that are no integer, so a stray character in the shipped text would
    // silently shift the pairs after it. This check catches that.
    const std::string_view text = encoded_land_text(kWorldLand110m);
    EXPECT_EQ(text.find_first_not_of("0123456789-,;"), std::string_view::npos);
}

}  // namespace
}  // namespace spatial_tests
