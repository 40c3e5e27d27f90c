// The sky dome card and picture: modes, the dish mask and obstruction wedges, the astro track.

#include <gtest/gtest.h>

#include "astral_goldens.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/sky_dome.hpp"

namespace spatial_tests {
namespace {

using render_tests::all_text;
using namespace spatial_astral;

class SkyDome : public render_tests::WidgetTest {
protected:
    VopJsonNode dome(std::string_view props) {
        return render_tests::node(std::string(R"({"id":"s","type":"sky-dome","props":)") +
                                  std::string(props) + "}");
    }
    std::string header(std::string_view props) {
        return all_text(draw(dome(props)).children.at(0));
    }
    // The sectors (by starting azimuth) that draw an obstruction wedge.
    static std::vector<int> wedges(const std::string& svg) {
        std::vector<int> out;
        // A wedge starts on the horizon: "M x,y L" where x,y is the horizon point of 30·j.
        const char* starts[] = {"M 200.0,34.0 L",  "M 283.0,56.2 L",  "M 343.8,117.0 L",
                                "M 366.0,200.0 L", "M 343.8,283.0 L", "M 283.0,343.8 L",
                                "M 200.0,366.0 L", "M 117.0,343.8 L", "M 56.2,283.0 L",
                                "M 34.0,200.0 L",  "M 56.2,117.0 L",  "M 117.0,56.2 L"};
        for (int j = 0; j < 12; ++j)
            if (svg.find(std::string(R"(<path d=")") + starts[j]) != std::string::npos)
                out.push_back(30 * j);
        return out;
    }
    std::string svg(std::string_view props, double min_elevation, bool astro = false) {
        return build_sky_dome_svg(runtime::PropReader(dome(props)), astro, min_elevation);
    }
};

TEST_F(SkyDome, WithoutPropsShowsTheSatelliteDomeAtTwentyFive) {
    EXPECT_EQ(header("{}"), "Polar Az/El Satellite Sky Dome|DISHY LOCK · ≥25°");
    const auto s = svg("{}", 25);
    EXPECT_NE(
        s.find("M 200.0 80.1 A 119.9 119.9 0 1 1 200.0 319.9 A 119.9 119.9 0 1 1 200.0 80.1 Z"),
        std::string::npos);
    EXPECT_NE(s.find(R"(<circle cx="200.0" cy="200.0" r="119.9" fill="none" stroke="#f87171")"),
              std::string::npos);
    EXPECT_EQ(wedges(s), (std::vector<int>{0, 30, 270, 300, 330}));
    EXPECT_NE(s.find(">STARLINK-3104<"), std::string::npos);
    EXPECT_NE(s.find(R"(stroke="#38bdf8" stroke-width="2.2")"), std::string::npos) << "dish lock";
    // The card shows the picture in a 330 px box.
    auto laid = surface(ui::div().w(600).child(draw(dome("{}"))), {600, 900});
    const auto& box = laid->root().children.at(0).children.at(1);
    EXPECT_EQ(box.layout.bounds.height, 330);
    EXPECT_TRUE(box.children.at(0).image().image);
}

TEST_F(SkyDome, ModeTitleAndMinimumElevation) {
    EXPECT_EQ(header(R"({"mode":"ASTRO"})"), "Local Horizon Celestial Dome|ASTRO · ZENITH 90°");
    EXPECT_EQ(header(R"({"mode":"astronomy"})"),
              "Polar Az/El Satellite Sky Dome|DISHY LOCK · ≥25°");
    EXPECT_EQ(header(R"({"title":"${$state.none}"})"),
              "Polar Az/El Satellite Sky Dome|DISHY LOCK · ≥25°");
    EXPECT_EQ(header(R"({"title":"Roof dish","minElevation":0})"), "Roof dish|DISHY LOCK · ≥0°");
    EXPECT_EQ(header(R"({"minElevation":75})"), "Polar Az/El Satellite Sky Dome|DISHY LOCK · ≥75°");
    // A mask of 0 is drawn at 5 but every positive obstruction counts.
    const auto zero = svg("{}", 0);
    EXPECT_NE(zero.find(R"(r="156.8" fill="none" stroke="#f87171")"), std::string::npos);
    EXPECT_EQ(wedges(zero).size(), 12u);
    EXPECT_NE(svg("{}", 75).find(R"(r="55.3" fill="none" stroke="#f87171")"), std::string::npos);
    EXPECT_TRUE(wedges(svg("{}", 75)).empty());
    // An override text of digits counts as the number.
    store_tests::replace_props(*w.store, "s",
                               render_tests::json(R"({"minElevation":"30"})").as_object());
    EXPECT_EQ(header(R"({"minElevation":10})"), "Polar Az/El Satellite Sky Dome|DISHY LOCK · ≥30°");
}

TEST_F(SkyDome, ObstructionProfiles) {
    // Fifteen values: the first twelve; a text of digits counts as 0.
    EXPECT_EQ(wedges(svg(R"({"obstructions":[40,"50",0,0,0,0,0,0,0,0,0,30,90,90,90]})", 25)),
              (std::vector<int>{0, 330}));
    EXPECT_TRUE(wedges(svg(R"({"obstructions":[]})", 25)).empty());
    EXPECT_EQ(wedges(svg(R"({"obstructions":"high"})", 25)),
              (std::vector<int>{0, 30, 270, 300, 330}));
    // The wedge reaches up to its elevation: sector 0 at 40° ends at the sky point (30, 40).
    EXPECT_NE(svg(R"({"obstructions":[40]})", 25)
                  .find("M 200.0,34.0 L 283.0,56.2 L 246.1,120.1 L 200.0,107.8 Z"),
              std::string::npos);
}

TEST_F(SkyDome, AstroTrackAndGoldens) {
    const auto astro = svg("{}", 25, true);
    EXPECT_NE(astro.find(R"(<path d="M346.1,160.9L)"), std::string::npos);
    EXPECT_NE(astro.find(">♃ Jupiter<"), std::string::npos);
    EXPECT_EQ(astro.find("#f87171\" stroke-opacity=\"0.65\""), std::string::npos) << "no mask";
    expect_golden("sky_dome_astro", astro);
    expect_golden("sky_dome_satellite", svg("{}", 25));
}

}  // namespace
}  // namespace spatial_tests
