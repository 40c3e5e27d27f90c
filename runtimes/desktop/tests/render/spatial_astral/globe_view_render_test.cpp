// The globe card: header, shell bar, viewport and footer from the node's props and the store's
// view state, and what each control reports to the host.

#include <gtest/gtest.h>

#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "runtime/gesture_states.hpp"
#include "render/spatial_astral/globe_markers.hpp"
#include "render/spatial_astral/globe_svg.hpp"
#include "render/spatial_astral/globe_view.hpp"

namespace spatial_tests {
namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;

// Draws the globe card from JSON props and checks what it shows and what it tells the host. Each
// card is made as an element tree, whose texts and ids can be searched directly, and is placed on
// a surface where bounds, styles or clicks are needed. Language and stored view live in the store,
// so they have to be set before the card is drawn. The last test leaves the card out and gives the
// SVG renderer the largest pictures.
class GlobeView : public render_tests::WidgetTest {
protected:
    // The node id is fixed as "g", which is why the ids of the card's controls contain it, as in
    // "globe-vp-g".
    ui::Element globe(std::string_view props) {
        return draw(std::string(R"({"id":"g","type":"globe","props":)") + std::string(props) + "}");
    }
    float viewport_height(ui::Element root) {
        auto s = surface(root, {800, 1200});
        auto vp = ui::find(s->root(), "globe-vp-g");
        // A missing viewport gives -1, which equals none of the expected heights, so the test
        // fails without reading a null element.
        return vp ? vp->bounds.height : -1;
    }
};

TEST_F(GlobeView, NoPropsShowsTheTitleThe3DTabAndTheDefaultCentre) {
    auto root = globe("{}");
    EXPECT_TRUE(find_text(root, "Orbital Telemetry & Global Trajectories"));
    EXPECT_TRUE(find_text(root, "Center 22.0°N, 18.0°E · Drag to rotate"));
    // The tree is moved into the surface here, so the text searches on it have to come before.
    auto s = surface(std::move(root), {800, 1200});
    auto tab3d = ui::find(s->root(), "globe-3d-g");
    ASSERT_TRUE(tab3d);
    EXPECT_EQ(tab3d->style->background, render_tests::rgb(0x0284c7));
    EXPECT_EQ(ui::find(s->root(), "globe-2d-g")->style->background, ui::Color::rgba(0));
    EXPECT_EQ(ui::find(s->root(), "globe-vp-g")->bounds.height, 360);
    // The shell buttons appear only when the props ask for an orbital view.
    EXPECT_FALSE(ui::find(s->root(), "globe-sh-g-all"));
    // The picture is drawn: the viewport holds the rasterised globe.
    EXPECT_EQ(ui::find(s->root(), "globe-vp-g")->element->children.size(), 1u);
}

TEST_F(GlobeView, ItsOwnWordsFollowThePageLanguageAndAGivenTitleStays) {
    struct Case {
        const char *locale, *props;
        std::vector<std::string> shown;
    };
    const char* orbital = R"({"engine":"orbital","lat":-33.86,"lng":151.2})";
    for (const auto& c : std::vector<Case>{
             {"en", orbital,
              {"Orbital Telemetry & Global Trajectories", "3D Globe", "2D Day/Night",
               "All Shells (4)", "51.6° ISS", "Center 33.9°S, 151.2°E · Drag to rotate"}},
             {"zh", orbital,
              {"轨道遥测与全球航迹", "3D 地球", "2D 昼夜", "全部轨道层 (4)", "51.6° 国际空间站",
               "中心 33.9°S, 151.2°E · 拖动旋转"}},
             {"zh-CN", R"({"label":"Fleet"})", {"Fleet", "中心 22.0°N, 18.0°E · 拖动旋转"}}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.props);
        // The store is shared by the cases of the loop, so each one sets its language anew, before
        // drawing. "zh-CN" gets the same words as "zh", and a label from the props is not
        // translated.
        w.store->page_session().set_locale(c.locale);
        const auto root = globe(c.props);
        for (const auto& text : c.shown) EXPECT_TRUE(find_text(root, text)) << text;
    }
}

TEST_F(GlobeView, PropsChooseModeSizeShellsDayNightAndHeader) {
    // Heights are held between 240 and 520. Text may carry "px" and outer blanks, but a blank
    // before the unit, "nan" and "inf" give the default of 360.
    struct Height {
        const char* props;
        float want;
    } heights[] = {{R"({"height":100})", 240},     {R"({"height":"600px"})", 520},
                   {R"({"height":"300px"})", 300}, {R"({"height":"300 px"})", 360},
                   {R"({"height":"nan"})", 360},   {R"({"height":"inf"})", 360},
                   {R"({"height":" 280 "})", 280}};
    for (const auto& h : heights) EXPECT_EQ(viewport_height(globe(h.props)), h.want) << h.props;

    auto tab_active = [&](std::string_view props, std::string_view id) {
        auto s = surface(globe(props));
        return ui::find(s->root(), id)->style->background == render_tests::rgb(0x0284c7);
    };
    EXPECT_TRUE(tab_active(R"({"viewMode":"2D"})", "globe-2d-g"));
    // Case is ignored, blanks are not: "2d " is no known mode, so the 3D tab stays active.
    EXPECT_TRUE(tab_active(R"({"viewMode":"2d "})", "globe-3d-g"));

    // For "shells" and "orbits" it is enough that the key is there, even as false or null. The
    // engine is compared without regard to case but as a whole word, so "orbit" brings no bar.
    struct Orbital {
        const char* props;
        bool bar;
    } orbitals[] = {{R"({"engine":"ORBITAL"})", true},
                    {R"({"constellation":"Starlink"})", true},
                    {R"({"shells":false})", true},
                    {R"({"orbits":null})", true},
                    {R"({"engine":"orbit"})", false}};
    for (const auto& o : orbitals) {
        auto ids = all_ids(globe(o.props));
        EXPECT_EQ(std::ranges::count(ids, "globe-sh-g-polar"), o.bar ? 1 : 0) << o.props;
    }

    auto hidden = globe(R"({"hideHeader":true,"engine":"orbital"})");
    EXPECT_FALSE(find_text(hidden, "3D Globe"));
    EXPECT_EQ(all_ids(hidden).front(), "globe-sh-g-all");  // the shell bar comes first
    // With both given, the label wins over the title.
    EXPECT_TRUE(find_text(globe(R"({"label":"Mesh","title":"T"})"), "Mesh"));
    EXPECT_TRUE(find_text(globe(R"({"title":"T"})"), "T"));
}

TEST_F(GlobeView, DayNightFollowsTerminatorThenDayNightBooleans) {
    // The picture differs with the sun layer; compare against the SVG the card would draw.
    auto svg_for = [](bool day_night) {
        // The values are flat, day and night, shells, shell name, height, latitude and longitude.
        // They have to equal the card's own defaults, or neither picture would match.
        return spatial_astral::build_globe_svg({false, day_night, false, "all", 360, 22, 18}, {},
                                               {});
    };
    auto picture = [&](std::string_view props) {
        auto s = surface(globe(props), {800, 1200});
        return ui::find(s->root(), "globe-vp-g")->element->children.at(0).image().image;
    };
    auto with_sun = ui::render_svg_trusted(svg_for(true))->image;
    auto without = ui::render_svg_trusted(svg_for(false))->image;
    EXPECT_EQ(picture("{}"), with_sun);
    EXPECT_EQ(picture(R"({"terminator":false})"), without);
    // A terminator given as text is no boolean, yet it hides "dayNight", so the default with the
    // sun applies. Only without a terminator does "dayNight" decide, as the last check shows.
    EXPECT_EQ(picture(R"({"terminator":"false","dayNight":false})"), with_sun);
    EXPECT_EQ(picture(R"({"dayNight":false})"), without);
}

TEST_F(GlobeView, ControlsReportToTheHost) {
    auto s = surface(globe(R"({"engine":"orbital","lat":10,"lng":-20})"), {800, 1200});
    // The host only records the calls, and the card is not drawn again between clicks. The shell
    // click after both mode clicks therefore still reports the 3D mode, 0, and the centre from the
    // props.
    ASSERT_TRUE(ui::dispatch_click(*s, "globe-2d-g"));
    ASSERT_TRUE(ui::dispatch_click(*s, "globe-3d-g"));
    ASSERT_TRUE(ui::dispatch_click(*s, "globe-sh-g-iss"));
    ASSERT_TRUE(ui::dispatch_press(*s, "globe-vp-g"));
    // The press is expected at the middle of the viewport, so its coordinates are worked out from
    // the laid-out bounds and written with the same six decimals. The drag call takes longitude
    // before latitude, the reverse of the mode and shell calls.
    auto vp = ui::find(s->root(), "globe-vp-g")->bounds;
    const std::string x = std::to_string(vp.x + vp.width / 2);
    const std::string y = std::to_string(vp.y + vp.height / 2);
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{{"vop_set_globe_mode", {"g", "1", "10.000000", "-20.000000"}},
                           {"vop_set_globe_mode", {"g", "0", "10.000000", "-20.000000"}},
                           {"vop_set_globe_shell", {"g", "iss", "0", "10.000000", "-20.000000"}},
                           {"vop_begin_globe_drag", {"g", "-20.000000", "10.000000", x, y, "0"}}}));
}

TEST_F(GlobeView, StoredViewWinsOverPropsAndFiveLinksGiveFourChips) {
    // Mode 1 is the flat map. The stored centre must replace the latitude of 10 from the props,
    // and -33.87 is shown as 33.9°S.
    w.store->gesture_views().set_globe_mode("g", 1, -33.87, 151.21);
    w.store->gesture_views().set_globe_shell("g", "leo", 1, -33.87, 151.21);
    auto root = globe(R"({"engine":"orbital","lat":10,"arcs":[
        {"from":[0,0],"to":[1,1],"label":"A1"},{"from":[0,0],"to":[1,1],"label":"A2"},
        {"from":[0,0],"to":[1,1],"label":"A3"},{"from":[0,0],"to":[1,1],"label":"A4"},
        {"from":[0,0],"to":[1,1],"label":"A5"}]})");
    EXPECT_TRUE(find_text(root, "Center 33.9°S, 151.2°E · Drag to rotate"));
    // The fourth link still gets a chip and the fifth does not; the codes and "ARC" are the
    // defaults for arcs.
    EXPECT_TRUE(find_text(root, "✈ A4 SRC→DST (ARC)"));
    EXPECT_FALSE(find_text(root, "✈ A5 SRC→DST (ARC)"));
    auto s = surface(std::move(root), {800, 1400});
    EXPECT_EQ(ui::find(s->root(), "globe-2d-g")->style->background, render_tests::rgb(0x0284c7));
    EXPECT_EQ(ui::find(s->root(), "globe-sh-g-leo")->style->background,
              render_tests::rgb(0x0ea5e9));
    EXPECT_EQ(ui::find(s->root(), "globe-sh-g-all")->style->background,
              render_tests::rgb(0x0f172a));
    // Without an id, two globes share the entry of the empty text.
    w.store->gesture_views().set_globe_mode("", 0, 45, 0);
    EXPECT_TRUE(find_text(draw(R"({"type":"globe"})"), "Center 45.0°N, 0.0°E · Drag to rotate"));
}

TEST(TrustedSvg, TheLargestGlobeStillShowsAPicture) {
    // All shells, 48 links and 32 labelled pins: beyond the page SVG limit, within the trusted one.
    std::vector<spatial_astral::FlightSpec> links(48);
    // Ends move with the index so that the tracks differ: from -60, -170 for the first link to
    // 57.5, 159 for the last.
    for (std::size_t i = 0; i < links.size(); ++i)
        links[i] = {"KEL" + std::to_string(i),
                    "A",
                    "B",
                    "#38bdf8",
                    "FL380",
                    -60.0 + i * 2.5,
                    -170.0 + i * 7,
                    50.0 - i,
                    170.0 - i * 6,
                    0.5};
    std::vector<spatial_astral::GlobeMarker> pins(32);
    for (std::size_t i = 0; i < pins.size(); ++i)
        pins[i] = {"Station number " + std::to_string(i), -70.0 + i * 4.4, -175.0 + i * 11,
                   "#2ec8ae"};
    for (bool flat : {true, false}) {
        const std::string svg =
            spatial_astral::build_globe_svg({flat, true, true, "all", 520, 10, 0}, links, pins);
        // Shows that the picture really exceeds the page limit; otherwise the refusal below would
        // prove nothing about size.
        EXPECT_GT(svg.size(), 65536u) << flat;
        EXPECT_FALSE(ui::render_svg_raw(svg)) << flat;  // page SVG keeps its limit
        auto picture = ui::render_svg_trusted(svg);
        ASSERT_TRUE(picture) << flat;
        EXPECT_EQ(picture->width, 680);
        EXPECT_EQ(picture->height, 520);
    }
    // 4 + 1,048,576 + 2 bytes, just over 1 MiB, are refused by render_svg_trusted as well.
    EXPECT_FALSE(ui::render_svg_trusted("<svg" + std::string(1 << 20, ' ') + "/>"));
}

}  // namespace
}  // namespace spatial_tests
