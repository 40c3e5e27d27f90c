// The globe picture's SVG text and the pins and links read from a globe node's props.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "render/spatial_astral/globe_markers.hpp"
#include "render/spatial_astral/globe_svg.hpp"

namespace spatial_tests {
namespace {

using namespace spatial_astral;

// Builds globe and flat-map pictures as SVG text and checks them by searching for exact attribute
// strings and counting them, so attribute order and number format are part of what is tested. Most
// picture tests start from a plain input with the optional layers off, change a field or two, and
// pass links and pins in directly. The later tests take the other half of the path: a node's JSON
// props are parsed into the same pin and link types, with their fallbacks, limits and sample sets.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The shells flag is left at its default, and the shell test has to switch it on itself. The 22,
// 18 centre and the height of 360 are what the literal coordinates in the tests below are worked
// out from.
GlobeSvgInput bare(bool flat) {
    GlobeSvgInput in;
    in.flat = flat;
    in.day_night = false;
    in.shell = "all";
    in.height = 360;
    in.latitude = 22;
    in.longitude = 18;
    return in;
}

TEST(GlobeSvg, BareGlobeIsHeaderGraticuleAndLandOnly) {
    const std::string svg = build_globe_svg(bare(false), {}, {});
    EXPECT_TRUE(
        svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"680\" "
                        "height=\"360\" viewBox=\"0 0 680 360\"><defs>"));
    EXPECT_TRUE(svg.ends_with("</g></svg>"));  // nothing after the clipped group
    // The centre is half of 680 by 360, and the radius is 0.41 × 360 = 147.6.
    EXPECT_NE(svg.find("<clipPath id=\"g-clip\"><circle cx=\"340.0\" cy=\"180.0\" r=\"147.6\""),
              std::string::npos);
    EXPECT_EQ(count(svg, "stroke-opacity=\"0.34\""), 1u);   // the equator
    EXPECT_EQ(count(svg, "stroke-opacity=\"0.15\""), 4u);   // the other parallels
    EXPECT_EQ(count(svg, "stroke-opacity=\"0.14\""), 12u);  // the meridians, all partly visible
    EXPECT_GT(count(svg, "fill=\"#17445a\""), 20u);
    EXPECT_EQ(build_globe_svg(bare(false), {}, {}), svg);  // the same text every time
    // The same figure is used in the card tests as the size a page SVG may not exceed.
    EXPECT_LT(svg.size(), 65536u);
}

// A label's box as the picture draws it: 9 px monospace, whose glyphs advance 0.6 em, from the
// baseline's ascent to its descent.
struct DrawnLabel {
    std::string text;
    // SVG y grows downwards, so top is the smaller number of the two.
    double left, top, right, bottom;
};

std::vector<DrawnLabel> drawn_labels(const std::string& svg) {
    std::vector<DrawnLabel> out;
    // The pattern needs x and y to be the first two attributes and the content to be plain text
    // without child elements. A text element written in another way would be left out of the
    // overlap check without any failure.
    static const std::regex text_re(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"[^>]*>([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text_re);
         it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
        const std::string text = (*it)[3];
        std::size_t chars = 0;
        // Counts the bytes that are not UTF-8 continuation bytes, which gives characters: a
        // two-byte "é" adds 1 and not 2. An escaped character is counted as it is spelled, so
        // "&amp;" adds 5.
        for (const unsigned char c : text) chars += (c & 0xc0) != 0x80;
        // With 9 px type a baseline at y = 100 gives a box from 92.8 to 102.25, and each character
        // adds 5.4 px of width: the nine of "Kyoto (2)" take 48.6.
        out.push_back({text, x, y - 0.8 * 9, x + 0.6 * 9 * double(chars), y + 0.25 * 9});
    }
    return out;
}

TEST(GlobeSvg, LabelsThatWouldOverlapAreDroppedByPriority) {
    // Reykjavik and Selfoss lie 50 km apart: at this scale their names would cover each other.
    // The first pin given keeps its name and the second only its dot; Kyoto, far away, keeps its
    // own.
    const std::vector<GlobeMarker> pins = {{"Reykjavik (1)", 64.15, -21.94, "#38bdf8"},
                                           {"Selfoss (1)", 63.93, -21.0, "#38bdf8"},
                                           {"Kyoto (2)", 35.01, 135.77, "#38bdf8"}};
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat map" : "globe");
        GlobeSvgInput in = bare(flat);
        // Kyoto has to be on the visible side of the globe. Seen from the 22, 18 centre it would
        // be about 98° away and hidden; from 50, 40 it is about 67° away, and Iceland about 35°.
        in.latitude = 50, in.longitude = 40;
        const std::string svg = build_globe_svg(in, {}, pins);
        const auto labels = drawn_labels(svg);
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                const auto &a = labels[i], &b = labels[j];
                // Two boxes overlap only if they do so on both axes. The comparisons are strict,
                // so labels that merely touch at an edge pass.
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom &&
                             b.top < a.bottom)
                    << a.text << " covers " << b.text;
            }
        auto shown = [&](std::string_view text) {
            return std::ranges::any_of(labels, [&](const auto& l) { return l.text == text; });
        };
        EXPECT_TRUE(shown("Reykjavik (1)"));
        EXPECT_FALSE(shown("Selfoss (1)"));
        EXPECT_TRUE(shown("Kyoto (2)"));
        // Three pins with two dots each make 6; a pin dropped together with its name would leave
        // 4.
        EXPECT_EQ(count(svg, "fill=\"#38bdf8\""), 6u) << "every pin keeps its two dots";
    }
}

TEST(GlobeSvg, BareFlatMapHasFrameGridAndLandButNoSun) {
    const std::string svg = build_globe_svg(bare(true), {}, {});
    // The frame keeps 18 px free on the left and right and 14 px above and below: 18 + 644 + 18 =
    // 680 and 14 + 332 + 14 = 360.
    EXPECT_NE(svg.find("<rect x=\"18.0\" y=\"14.0\" width=\"644.0\" height=\"332.0\" rx=\"6\""),
              std::string::npos);
    EXPECT_EQ(count(svg, "<line"), 16u);
    EXPECT_EQ(count(svg, "stroke-opacity=\"0.38\""), 1u);
    EXPECT_EQ(svg.find("#fbbf24"), std::string::npos);
    EXPECT_GT(count(svg, "fill=\"#17384c\""), 80u);
    // The text ends with a self-closed element straight inside the svg element, unlike the globe,
    // whose last element is a clipped group.
    EXPECT_TRUE(svg.ends_with("/></svg>"));
    // Every number is fixed-point: no exponent anywhere.
    const std::string numbers = std::regex_replace(svg, std::regex("#[0-9a-fA-F]+"), "#");
    EXPECT_FALSE(std::regex_search(numbers, std::regex("[0-9]e[-+0-9]")));
}

TEST(GlobeSvg, RadiusFollowsTheHeight) {
    // 98.4 and 213.2 are 0.41 of the height. For 200 that would be 82, so the expected 88.0 checks
    // that the radius has a lower bound.
    for (auto [h, r] : {std::pair{240.0, "98.4"}, {520.0, "213.2"}, {200.0, "88.0"}}) {
        auto in = bare(false);
        in.height = h;
        EXPECT_NE(build_globe_svg(in, {}, {}).find(std::string("r=\"") + r + "\"/></clipPath>"),
                  std::string::npos)
            << h;
    }
}

TEST(GlobeSvg, PoleCentredViewDrawsOnlyTheNorthernHemisphere) {
    auto in = bare(false);
    // From above the pole the equator is the rim, so two of the four other parallels stay in view
    // and two lie behind.
    in.latitude = 90;
    const std::string svg = build_globe_svg(in, {}, {});
    // Southern parallels leave no path; each meridian is one radius from the rim to the pole.
    EXPECT_EQ(count(svg, "stroke-opacity=\"0.15\""), 2u);
    std::smatch m;
    // The group captures only the path data, and the 0.14 opacity tells meridians from the
    // parallels.
    const std::regex meridian(
        "<path d=\"(M[^\"]*)\" fill=\"none\" stroke=\"#38bdf8\" "
        "stroke-opacity=\"0.14\"");
    std::string rest = svg;
    int meridians = 0;
    while (std::regex_search(rest, m, meridian)) {
        ++meridians;
        // A single "M" means that the meridian is one unbroken line.
        EXPECT_EQ(count(m[1].str(), "M"), 1u);
        EXPECT_TRUE(m[1].str().ends_with("L340.0,180.0")) << m[1];  // the pole at the centre
        // The suffix is turned into a new string before it replaces the one that m points into.
        // After this line m must not be read until the next search has filled it again.
        rest = m.suffix();
    }
    EXPECT_EQ(meridians, 12);
}

TEST(GlobeSvg, ShellSelectionIsExactAndCountsPlanesAndSatellites) {
    auto with_shells = [](std::string_view shell, bool flat) {
        // The shell name is passed on as given, which lets the first check show that "ALL" selects
        // nothing while "all" selects every shell colour listed.
        auto in = bare(flat);
        in.shells = true;
        in.shell = shell;
        in.latitude = 0;
        return build_globe_svg(in, {}, {});
    };
    // The graticule has a line of opacity 0.34 of its own, so the stroke width is part of the
    // search text; without it the count could not be expected to be 0.
    EXPECT_EQ(count(with_shells("ALL", false), "stroke-opacity=\"0.34\" stroke-width=\"0.85\""),
              0u);
    const std::string all = with_shells("all", false);
    for (auto colour : {"#38bdf8\" stroke-opacity=\"0.34\" stroke-width=\"0.85",
                        "#a78bfa\" stroke-opacity=\"0.34\"", "#fbbf24\" stroke-opacity=\"0.34\"",
                        "#34d399\" stroke-opacity=\"0.34\""})
        EXPECT_GT(count(all, colour), 0u) << colour;
    const std::string iss = with_shells("iss", false);
    EXPECT_EQ(count(iss, "stroke=\"#fbbf24\" stroke-opacity=\"0.34\""), 1u);
    // An upper bound and not an exact count, as the globe may draw fewer satellites than the shell
    // has. The flat map below is checked exactly.
    EXPECT_LE(count(iss, "r=\"3.20\" fill=\"#fbbf24\""), 2u);
    EXPECT_EQ(count(iss, "r=\"1.85\""), 0u);
    const std::string polar = with_shells("polar", false);
    EXPECT_EQ(count(polar, "stroke=\"#a78bfa\" stroke-opacity=\"0.34\""), 3u);
    const std::string leo_flat = with_shells("leo", true);
    EXPECT_EQ(count(leo_flat, "stroke=\"#38bdf8\" stroke-opacity=\"0.32\""), 3u);
    // Twelve satellites on three planes are four on each.
    EXPECT_EQ(count(leo_flat, "r=\"2.1\" fill=\"#38bdf8\""), 12u);
}

// Arguments go from latitude, longitude to latitude, longitude, then progress from 0 to 1. The
// colour is fixed because the track search further down looks for it; the codes and the altitude
// keep their defaults.
FlightSpec flight(double lat0, double lon0, double lat1, double lon1, double progress) {
    FlightSpec f;
    f.callsign = "EQ1";
    f.colour = "#38bdf8";
    f.from_latitude = lat0, f.from_longitude = lon0, f.to_latitude = lat1, f.to_longitude = lon1;
    f.progress = progress;
    return f;
}

TEST(GlobeSvg, PlaneFliesElevenPercentAboveTheSurfaceAlongItsHeading) {
    auto in = bare(false);
    in.latitude = 0;
    in.longitude = 20;
    // Half way from 0° to 40° E is 20° E, the centre of this view. The lift therefore points
    // straight at the viewer and the plane stays at 340, 180, turned by 90° for its eastward
    // course.
    const std::string svg = build_globe_svg(in, {flight(0, 0, 0, 40, 0.5)}, {});
    EXPECT_NE(svg.find("<g transform=\"translate(340.0,180.0) rotate(90.0)\"><polygon"),
              std::string::npos);
    // The path's top point: the arc at t = 0.5 lifted by 1.11 R straight over the centre.
    auto gc = great_circle_point(0, 0, 0, 40, 0.5);
    EXPECT_NEAR(gc.first, 0, 1e-9);
    EXPECT_NEAR(gc.second, 20, 1e-9);
    // The label starts 9 px to the right of the plane and 6 px above it: 340 + 9 and 180 - 6.
    EXPECT_NE(svg.find("<text x=\"349.0\" y=\"174.0\""), std::string::npos);
}

TEST(GlobeSvg, CoincidentEndsInterpolateWithoutFailing) {
    // The angle between the two ends is zero, and so is its sine, by which great-circle
    // interpolation normally divides. The shared point has to come back for a progress in between.
    auto p = great_circle_point(10, 20, 10, 20, 0.3);
    EXPECT_NEAR(p.first, 10, 1e-9);
    EXPECT_NEAR(p.second, 20, 1e-9);
    auto in = bare(false);
    const std::string svg = build_globe_svg(in, {flight(10, 20, 10, 20, 0.5)}, {});
    // A failed division would show up in the text as "nan" coordinates; the next check makes sure
    // that the track is still drawn.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("stroke-dasharray=\"5 2.5\""), std::string::npos);
}

TEST(GlobeSvg, FlatMapSplitsRingsAtTheFrameEdgeAndCentresOnTheLongitude) {
    auto in = bare(true);
    in.longitude = 180;
    // The short way from 170° E to 170° W is 20° across the date line, not 340° back through
    // Greenwich.
    FlightSpec f = flight(0, 170, 0, -170, 0.5);  // crosses the date line: one piece at 180
    GlobeMarker m{"zero", 0, 0, "#2ec8ae"};
    const std::string svg = build_globe_svg(in, {f}, {m});
    // Longitude 0 lies on the frame's left edge when the middle meridian is 180.
    EXPECT_NE(svg.find("<circle cx=\"18.0\" cy=\"180.0\" r=\"6\""), std::string::npos);
    // Centred on 0, a track across the date line breaks with a new "M" instead of crossing.
    in.longitude = 0;
    const std::string split = build_globe_svg(in, {f}, {});
    std::smatch track;
    // Finds the first path with the track's colour and width. It has to be an ASSERT, since the
    // group is read straight afterwards.
    ASSERT_TRUE(std::regex_search(split, track,
                                  std::regex("<path d=\"([^\"]*)\" fill=\"none\" "
                                             "stroke=\"#38bdf8\" stroke-width=\"1.6\"")));
    EXPECT_EQ(count(track[1].str(), "M"), 2u);
    // Two moves and 31 lines make 33 points, or 32 steps; the step across the frame edge is the
    // one that is not drawn.
    EXPECT_EQ(count(track[1].str(), "L"), 31u);
}

TEST(GlobeSvg, LabelsAreEscaped) {
    // Holds the characters that would end the text or open a new element if they reached the SVG
    // unescaped. The search includes the closing tag, so the label must be there in full.
    GlobeMarker m{"<b>Rio</b> & 'co'", -22.9, -43.2, "#f00"};
    const std::string svg = build_globe_svg(bare(true), {}, {m});
    EXPECT_NE(svg.find(">&lt;b&gt;Rio&lt;/b&gt; &amp; &#39;co&#39;</text>"), std::string::npos);
}

TEST(GlobeSvg, DayNightLayers) {
    // No time is passed in, so the sun's place has to be fixed for the literal coordinates to
    // hold. The 644 px frame spans 360°, so 60° left of the middle is 340 - 60 / 360 × 644 =
    // 232.7.
    auto in = bare(true);
    in.day_night = true;
    const std::string flat = build_globe_svg(in, {}, {});
    EXPECT_NE(flat.find("fill=\"#020617\" fill-opacity=\"0.62\""), std::string::npos);
    EXPECT_NE(flat.find("stroke=\"#fbbf24\" stroke-opacity=\"0.75\""), std::string::npos);
    EXPECT_NE(flat.find("r=\"3.5\" fill=\"#fde047\""), std::string::npos);
    // The sun at 42° W on a map centred on 18° E: 60° left of the middle.
    EXPECT_NE(flat.find("<circle cx=\"232.7\" cy=\"145.9\" r=\"8\""), std::string::npos);
    // The globe shades its night side with opacity 0.54 instead of 0.62, so the text searched for
    // below cannot come from the flat map's layer.
    in.flat = false;
    const std::string globe = build_globe_svg(in, {}, {});
    EXPECT_NE(globe.find("fill=\"#020617\" fill-opacity=\"0.54\""), std::string::npos);
}

// ---- props ----

using render_tests::node;

// The node's own props, as code without a store reads them.
std::vector<GlobeMarker> pins(const VopJsonNode& n) {
    return parse_globe_markers(runtime::PropReader(n));
}
// Flights and arcs come back in one list, flights first; the defaults test finds its first arc at
// index 6.
std::vector<FlightSpec> links_of(const VopJsonNode& n) {
    return parse_flights_and_arcs(runtime::PropReader(n));
}

TEST(GlobeMarkers, ReadsPinsWithTheirFallbacksAndCap) {
    std::string forty = R"({"id":"g","type":"globe","props":{"markers":[)";
    for (int i = 0; i < 40; ++i)
        forty += std::string(i ? "," : "") + R"({"lat":1,"lng":)" + std::to_string(i) + "}";
    // The list is cut at 32 of the 40 markers.
    EXPECT_EQ(pins(node(forty + "]}}")).size(), 32u);

    // Parses a single marker; an empty optional means that the marker was refused.
    auto one = [](std::string_view marker) {
        auto list = pins(
            node(R"({"id":"g","type":"globe","props":{"markers":[)" + std::string(marker) + "]}}"));
        return list.empty() ? std::optional<GlobeMarker>() : std::optional(list[0]);
    };
    auto paris = one(R"({"name":"Paris","location":[48.85,2.35]})");
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->label, "Paris");
    EXPECT_EQ(paris->latitude, 48.85);
    EXPECT_EQ(paris->longitude, 2.35);
    EXPECT_EQ(paris->colour, "#2ec8ae");
    // A latitude given as text is not converted, and the marker is refused.
    EXPECT_FALSE(one(R"({"lat":"48.85","lng":2})"));
    EXPECT_EQ(one(R"({"lat":1,"lng":null,"location":[10,20]})")->longitude, 20);
    // A null "lng" still counts as given, so the "lon" value of 5 is not tried and the longitude
    // comes from "location".
    EXPECT_EQ(one(R"({"lat":1,"lng":null,"lon":5,"location":[10,20]})")->longitude, 20);
    // A label of the wrong type gives an empty text and does not fall through to the name.
    EXPECT_EQ(one(R"({"lat":1,"lng":2,"label":7,"name":"x"})")->label, "");
    // Accepted are "#" and 3, 6 or 8 hex digits, with their case kept. Four digits, colour names,
    // a missing "#", a non-hex letter and a number give the default colour.
    struct Colour {
        const char* json;
        const char* want;
    } colours[] = {{R"("#abc")", "#abc"},           {R"("#A1B2C3")", "#A1B2C3"},
                   {R"("#a1b2c3d4")", "#a1b2c3d4"}, {R"("#abcd")", "#2ec8ae"},
                   {R"("red")", "#2ec8ae"},         {R"("#abz")", "#2ec8ae"},
                   {R"("abcdef1")", "#2ec8ae"},     {"5", "#2ec8ae"}};
    for (const auto& c : colours)
        EXPECT_EQ(one(std::string(R"({"lat":1,"lng":2,"color":)") + c.json + "}")->colour, c.want)
            << c.json;
}

TEST(GlobeMarkers, SampleSetsByName) {
    // Given markers replace only the sample pins and given arcs only the sample links, hence 1
    // with 6 and 8 with 1. Names match by exact case, and an effect that is not text hides the
    // preset.
    struct Case {
        const char* props;
        std::size_t markers, links;
    } cases[] = {
        {R"({"effect":"chain"})", 8, 6},
        {R"({"effect":"users"})", 6, 0},
        {R"({"effect":"ai"})", 6, 3},
        {R"({"effect":3,"preset":"ai"})", 0, 0},
        {R"({"preset":"Chain"})", 0, 0},
        {R"({"effect":"chain","markers":[{"lat":1,"lng":2}]})", 1, 6},
        {R"({"effect":"chain","arcs":[{"from":[0,0],"to":[1,1]}],"flights":[]})", 8, 1},
        {"{}", 0, 0},
    };
    for (const auto& c : cases) {
        auto n = node(std::string(R"({"id":"g","type":"globe","props":)") + c.props + "}");
        EXPECT_EQ(pins(n).size(), c.markers) << c.props;
        EXPECT_EQ(links_of(n).size(), c.links) << c.props;
    }
    auto bare_node = node(R"({"id":"g","type":"globe"})");
    EXPECT_TRUE(pins(bare_node).empty());
    EXPECT_TRUE(links_of(bare_node).empty());
    // 32 unusable entries hide the valid ones after them; then the sample set applies.
    std::string hidden = R"({"id":"g","type":"globe","props":{"effect":"users","markers":[)";
    for (int i = 0; i < 32; ++i) hidden += R"({"lat":"x"},)";
    // Six is the size of the "users" set; a result of 1 would mean that the cap counts accepted
    // pins instead of entries read.
    EXPECT_EQ(pins(node(hidden + R"({"lat":1,"lng":1}]}})")).size(), 6u);
}

TEST(GlobeMarkers, FlightsAndArcsTakeTheirDefaults) {
    // Seven flights less the one without a "to", and two arcs, give the eight links.
    auto links = links_of(node(R"({"id":"g","type":"globe","props":{
        "flights":[{"from":[0,0]},
                   {"from":[0,0],"to":[1,1]},
                   {"from":[0,0],"to":[1,1],"id":5,"progress":1.4,"altitude":350},
                   {"fromLat":0,"fromLng":0,"toLat":1,"toLng":1,"progress":-1,"altitude":-5,"fl":"FL200"},
                   {"from":[0,0],"to":[1,1],"fl":"FL120","color":"#fff"},
                   {"from":[0,0],"to":[1,1],"altitude":null,"fl":"FL120"},
                   {"from":[0,0],"to":[1,1],"altitude":3.5}],
        "arcs":[{"from":[0,0],"to":[10,10]},{"fromLat":0,"fromLng":1,"toLat":2,"toLon":3,"label":"L"}]}})"));
    ASSERT_EQ(links.size(), 8u);
    EXPECT_EQ(links[0].callsign, "KEL01");
    EXPECT_EQ(links[0].from_code, "DEP");
    EXPECT_EQ(links[0].to_code, "ARR");
    EXPECT_NEAR(links[0].progress, 0.54, 1e-12);  // index 1: the skipped entry still counts
    EXPECT_EQ(links[0].colour, "#fbbf24");
    EXPECT_EQ(links[1].callsign, "KEL01");
    // Progress is held between 0.05 and 0.95: 1.4 becomes 0.95, and -1 becomes 0.05 two links on.
    EXPECT_EQ(links[1].progress, 0.95);
    EXPECT_EQ(links[1].altitude, "FL350");
    EXPECT_EQ(links[1].colour, "#38bdf8");
    EXPECT_EQ(links[2].progress, 0.05);
    // An altitude that is present but unusable, here -5, gives the default and hides "fl". The
    // same goes for null in links[4], while links[3] has no altitude and so takes its "fl".
    EXPECT_EQ(links[2].altitude, "FL380");
    EXPECT_EQ(links[3].altitude, "FL120");
    EXPECT_EQ(links[3].colour, "#fff");
    EXPECT_EQ(links[4].altitude, "FL380");
    // 3.5 is not a whole flight level, so the default applies.
    EXPECT_EQ(links[5].altitude, "FL380");
    EXPECT_EQ(links[6].callsign, "LINK");
    EXPECT_EQ(links[6].from_code, "SRC");
    EXPECT_EQ(links[6].to_code, "DST");
    EXPECT_EQ(links[6].altitude, "ARC");
    EXPECT_EQ(links[6].progress, 0.52);
    EXPECT_EQ(links[7].callsign, "L");
    // The default progress of arcs grows with their index: 0.52 for the first and 0.13 more for
    // the second.
    EXPECT_NEAR(links[7].progress, 0.65, 1e-12);
    EXPECT_EQ(links[7].to_longitude, 3);
}

}  // namespace
}  // namespace spatial_tests
