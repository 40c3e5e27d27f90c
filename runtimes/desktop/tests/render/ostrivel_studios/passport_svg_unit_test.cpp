// The passport's two pictures as SVG text: the mini globe over small hand-made land rings and
// the column chart, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/ostrivel_studios/home_base.hpp"
#include "render/ostrivel_studios/passport_svg.hpp"

namespace {

using ostrivel_studios::build_coordinate_column_svg;
using ostrivel_studios::build_mini_ortho_globe_svg;
using ostrivel_studios::ColumnChartBar;
using ostrivel_studios::LatLng;
using spatial_astral::LandRing;

// Both pictures open with this text. It ends in a space because the width attribute follows
// directly. Being a string_view, it has to be wrapped in std::string before a literal can be added
// to it.
constexpr std::string_view kSvgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
// The tail of a route path, starting with the quote that closes its d attribute, so a test appends
// it straight after the last coordinate.
const std::string kRoute =
    "\" fill=\"none\" stroke=\"#fbbf24\" stroke-opacity=\"0.55\" stroke-width=\"1.1\"/>";

std::string marker(std::string_view x, std::string_view y) {
    const std::string at = "cx=\"" + std::string(x) + "\" cy=\"" + std::string(y) + "\"";
    return "<circle " + at + " r=\"4.5\" fill=\"#fbbf24\" fill-opacity=\"0.3\"/><circle " + at +
           " r=\"2.3\" fill=\"#fbbf24\" stroke=\"#ffffff\" stroke-width=\"0.8\"/>";
}

// Counts occurrences by restarting one character after each hit, so overlapping matches count
// separately: "aa" is found twice in "aaa". A part that does not occur gives 0.
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Lets a test write points and rings as braced lists. The lat and lng arguments are the centre of
// the view, not a point to draw, and without rings the globe has no land.
std::string globe(std::vector<LatLng> points, double lat, double lng, float size,
                  std::vector<LandRing> rings = {}) {
    return build_mini_ortho_globe_svg(points, lat, lng, size, rings);
}

// The disc is centred at half the size and its radius is 0.45 of the size: 118 gives 59.0 and
// 53.1. The head prints a whole size without decimals, while circle coordinates keep one. With no
// land and no points, nothing stands between the disc and the closing tag.
TEST(MiniGlobe, AnEmptyGlobeIsTheOceanDiscUnderItsSizedHead) {
    EXPECT_EQ(globe({}, 32, 15, 118),
              std::string(kSvgHead) +
                  "width=\"118\" height=\"118\" viewBox=\"0 0 118 118\">"
                  "<circle cx=\"59.0\" cy=\"59.0\" r=\"53.1\" fill=\"#0a192f\" stroke=\"#38bdf8\" "
                  "stroke-opacity=\"0.45\" stroke-width=\"1.2\"/></svg>");
    // The same proportions at another size: 44 / 2 = 22.0 and 44 * 0.45 = 19.8.
    EXPECT_TRUE(globe({}, 0, 0, 44)
                    .starts_with(std::string(kSvgHead) +
                                 "width=\"44\" height=\"44\" viewBox=\"0 0 44 44\">"
                                 "<circle cx=\"22.0\" cy=\"22.0\" r=\"19.8\""));
    // A size with a fraction keeps it in the head instead of being rounded to a whole number.
    EXPECT_TRUE(globe({}, 0, 0, 96.5f)
                    .starts_with(std::string(kSvgHead) + "width=\"96.5\" height=\"96.5\""));
}

// Ring vertices are longitude first, the reverse of LatLng. With radius 45 around (50, 50),
// longitude 80 on the equator lands at x = 50 + 45 * sin 80° = 94.3. Longitude 100 is behind the
// rim, so the sub-path ends there and the next visible vertex starts a new one with M. No sub-path
// is closed with Z, since closing it would draw a chord across the disc.
TEST(MiniGlobe, ARingCrossingTheRimSplitsIntoOpenSubPathsAndAHiddenRingDrawsNothing) {
    const std::string svg = globe(
        {}, 0, 0, 100, {{{80, 0}, {100, 0}, {85, 10}, {70, 10}}, {{150, 0}, {160, 5}, {170, 0}}});
    EXPECT_NE(svg.find("<path d=\"M94.3,50.0M94.1,42.2L91.6,42.2\" fill=\"#17385c\" "
                       "fill-opacity=\"0.72\" stroke=\"#38bdf8\" stroke-opacity=\"0.45\" "
                       "stroke-width=\"0.7\"/></svg>"),
              std::string::npos)
        << svg;
    // Land shares one path element, so the second ring, whose vertices all lie beyond longitude
    // 90, must not add another. There are no points here, hence no route paths to confuse the
    // count.
    EXPECT_EQ(count(svg, "<path"), 1u);
}

// The rim itself counts as visible: longitudes 90 and -90 land on x = 95.0 and 5.0, while 90.01 is
// dropped. The point (20, 10) shows both axes: x = 50 + 45 * cos 20° * sin 10° = 57.3 and y = 50 -
// 45 * sin 20° = 34.6, with y growing downwards.
TEST(MiniGlobe, PointsOnTheRimAreDrawnAndBeyondItAreNot) {
    // Seen from (0, 0) the home base is on the far side: markers only, no routes.
    const std::string svg = globe({{0, 90}, {0, -90}, {0, 90.01}, {20, 10}}, 0, 0, 100);
    // Comparing the whole document also proves that markers follow the order of the points and
    // that no route slipped in.
    EXPECT_EQ(svg, std::string(kSvgHead) +
                       "width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
                       "<circle cx=\"50.0\" cy=\"50.0\" r=\"45.0\" fill=\"#0a192f\" "
                       "stroke=\"#38bdf8\" stroke-opacity=\"0.45\" stroke-width=\"1.2\"/>" +
                       marker("95.0", "50.0") + marker("5.0", "50.0") + marker("57.3", "34.6") +
                       "</svg>");
}

// A route is a quadratic curve whose control point lies 10 above the midpoint of its ends. From
// (50.0, 50.0) to (75.5, 40.7) the midpoint is about (62.75, 45.35), which gives the control point
// 62.8,35.3. The y axis points down, so "above" means a smaller y.
TEST(MiniGlobe, RoutesRunFromTheVisibleHomeBaseToEachOfTheFirstTenVisiblePoints) {
    namespace home = ostrivel_studios::home_base;
    const LatLng here{home::kLat, home::kLng};
    // Seen from the home base, every route starts at the centre of the disc and bows 10 above
    // the midpoint; a point on the home base itself still gets its (empty) route and marker.
    const std::string svg = globe({here, {40.7128, -74.0060}}, home::kLat, home::kLng, 100);
    // Route and marker are searched as one string, so each marker must follow its own route
    // directly rather than come after all the routes.
    EXPECT_NE(
        svg.find("<path d=\"M50.0,50.0 Q50.0,40.0 50.0,50.0" + kRoute + marker("50.0", "50.0")),
        std::string::npos)
        << svg;
    EXPECT_NE(
        svg.find("<path d=\"M50.0,50.0 Q62.8,35.3 75.5,40.7" + kRoute + marker("75.5", "40.7")),
        std::string::npos)
        << svg;

    // Twelve points, the third on the far side: points 1, 2 and 4 to 10 are drawn, and the
    // eleventh and twelfth do not take the third's place.
    std::vector<LatLng> twelve;
    // Each point lies one more degree north and east than the one before, and the first is the
    // home base itself.
    for (int i = 0; i < 12; ++i) twelve.push_back({home::kLat + i, home::kLng + i});
    // Negating the latitude and turning the longitude by 180 gives the exact opposite point of the
    // globe, which is hidden whatever position the home base has.
    twelve[2] = {-home::kLat, home::kLng + 180};
    twelve[10] = twelve[11] = {10, -100};
    const std::string many = globe(twelve, home::kLat, home::kLng, 118);
    // The limit of ten applies to places in the list, before hidden points are dropped: 10 - 1 =
    // 9. Three counts cover it: the route stroke, the inner dot of the markers, and the routes
    // that start at the centre, 118 / 2 = 59.0.
    EXPECT_EQ(count(many, "fill=\"none\" stroke=\"#fbbf24\""), 9u);
    EXPECT_EQ(count(many, "r=\"2.3\""), 9u);
    EXPECT_EQ(count(many, "<path d=\"M59.0,59.0 Q"), 9u);
}

// The second comparison guards against a globe that ignores its points. The step of 0.01 degree is
// small: it moves the marker's x from about 51.348 to 51.354, which prints as 51.3 and 51.4.
// Another pair of values this close could round to the same text and make the check fail.
TEST(MiniGlobe, EqualInputsGiveIdenticalText) {
    const std::vector<LandRing> rings{{{-10, 40}, {5, 50}, {20, 45}}};
    EXPECT_EQ(globe({{48.85, 2.35}}, 32, 15, 118, rings),
              globe({{48.85, 2.35}}, 32, 15, 118, rings));
    EXPECT_NE(globe({{48.85, 2.35}}, 32, 15, 118, rings),
              globe({{48.85, 2.36}}, 32, 15, 118, rings));
}

// The sine, cosine and radian longitude are stored as constants beside the position, so whoever
// moves the home base must change them together. EXPECT_DOUBLE_EQ tolerates a few units in the
// last place, not a stale value.
TEST(HomeBase, TheStoredTrigonometryIsThatOfTheStoredPosition) {
    namespace home = ostrivel_studios::home_base;
    // Pi / 180, the factor from degrees to radians.
    constexpr double k = 0.017453292519943295;
    EXPECT_DOUBLE_EQ(home::kSinLat, std::sin(home::kLat * k));
    EXPECT_DOUBLE_EQ(home::kCosLat, std::cos(home::kLat * k));
    EXPECT_DOUBLE_EQ(home::kLngRad, home::kLng * k);
    // The airport code is repeated in two other texts: it must open the placeholder list and stand
    // in parentheses in the label.
    EXPECT_TRUE(home::kPlaceholderAirports.starts_with(home::kAirportCode));
    EXPECT_NE(home::kLabel.find("(" + std::string(home::kAirportCode) + ")"), std::string::npos);
}

// ---- column chart ----

const std::string kDarkFrame =
    "<rect x=\"0\" y=\"0\" width=\"440\" height=\"136\" fill=\"#0f172a\"/>"
    "<line x1=\"34.0\" y1=\"62.0\" x2=\"430.0\" y2=\"62.0\" stroke=\"#334155\" "
    "stroke-width=\"1\" stroke-dasharray=\"3,3\"/>"
    "<line x1=\"34.0\" y1=\"12.0\" x2=\"34.0\" y2=\"112.0\" stroke=\"#cbd5e1\" stroke-width=\"1\"/>"
    "<line x1=\"34.0\" y1=\"112.0\" x2=\"430.0\" y2=\"112.0\" stroke=\"#cbd5e1\" "
    "stroke-width=\"1\"/>";

// One tick of the value axis in the dark palette: a mark 4 wide that ends on the axis at x = 34,
// and a label that ends at x = 28. The label's y is passed separately because its baseline sits
// 3.2 below the mark, as in 12.0 and 15.2.
std::string dark_tick(std::string_view y, std::string_view label_y, std::string_view label) {
    return "<line x1=\"30.0\" y1=\"" + std::string(y) + "\" x2=\"34.0\" y2=\"" + std::string(y) +
           "\" stroke=\"#cbd5e1\" stroke-width=\"1\"/><text x=\"28.0\" y=\"" +
           std::string(label_y) +
           "\" text-anchor=\"end\" fill=\"#94a3b8\" font-family=\"monospace\" "
           "font-size=\"9.5\">" +
           std::string(label) + "</text>";
}

// Identical bars make every value the maximum, so each non-zero column has the full height of 100
// and a test can look at widths and positions alone.
std::vector<ColumnChartBar> bars(std::size_t n, std::uint64_t value, bool labels = false) {
    return std::vector<ColumnChartBar>(n, ColumnChartBar{"b", "#0284c7", value, labels});
}

// The defaults are no trend and the dark palette, which is the one kDarkFrame and dark_tick
// describe.
std::string chart(const std::vector<ColumnChartBar>& b, bool trend = false, bool dark = true) {
    return build_coordinate_column_svg(b, trend, dark);
}

TEST(ColumnChart, OneLabelledBarIsTheWholeDocument) {
    const std::vector<ColumnChartBar> one{{"R&D <1>", "#d97706", 7, true}};
    EXPECT_EQ(chart(one, true),
              std::string(kSvgHead) + "width=\"440\" height=\"136\" viewBox=\"0 0 440 136\">" +
                  kDarkFrame + dark_tick("12.0", "15.2", "7") + dark_tick("62.0", "65.2", "4") +
                  dark_tick("112.0", "115.2", "0") +
                  "<rect x=\"221.0\" y=\"12.0\" width=\"22.0\" height=\"100.0\" rx=\"0\" "
                  "fill=\"#d97706\" fill-opacity=\"0.88\"/>"
                  "<line x1=\"232.0\" y1=\"112.0\" x2=\"232.0\" y2=\"116.0\" stroke=\"#cbd5e1\" "
                  "stroke-width=\"1\"/><text x=\"232.0\" y=\"127.0\" text-anchor=\"middle\" "
                  "fill=\"#94a3b8\" font-family=\"monospace\" font-size=\"9.5\">"
                  "R&amp;D &lt;1&gt;</text></svg>");
}

// A column takes 0.68 of its slot, held between 3 and 22. With 24 bars the slot is 396 / 24 =
// 16.5, the width 11.2 and the start 34 + 8.25 - 5.61 = 36.6. With 200 bars 0.68 * 1.98 falls
// below the floor, and the first column, centred in its narrow slot, starts at 33.5, just left of
// the axis. With 2 bars the cap applies.
TEST(ColumnChart, ColumnWidthFollowsTheSlotBetweenItsFloorAndCap) {
    struct Case {
        std::size_t n;
        std::string first_column;
    };
    for (const auto& c :
         std::vector<Case>{{24, "<rect x=\"36.6\" y=\"12.0\" width=\"11.2\" height=\"100.0\""},
                           {200, "<rect x=\"33.5\" y=\"12.0\" width=\"3.0\" height=\"100.0\""},
                           {2, "<rect x=\"122.0\" y=\"12.0\" width=\"22.0\" height=\"100.0\""}}) {
        SCOPED_TRACE(c.n);
        const std::string svg = chart(bars(c.n, 5));
        EXPECT_NE(svg.find(c.first_column), std::string::npos) << svg.substr(0, 1200);
        // Columns carry an rx attribute and the background rectangle does not, so this counts
        // columns: even 200 overlapping ones are all written.
        EXPECT_EQ(count(svg, " rx=\"0\""), c.n);
    }
}

// The maximum is found wherever it stands in the list, and its half is rounded up: 7 gives 4 and 8
// gives 4. When all values are zero the scale acts as if the maximum were 1, so the top and half
// ticks both read 1.
TEST(ColumnChart, TicksReadTheMaximumItsHalfRoundedUpAndZero) {
    struct Case {
        std::vector<std::uint64_t> values;
        std::string top, half;
    };
    for (const auto& c : std::vector<Case>{
             {{7, 2}, "7", "4"}, {{3, 8}, "8", "4"}, {{0, 0, 0}, "1", "1"}, {{1}, "1", "1"}}) {
        std::vector<ColumnChartBar> b;
        for (auto v : c.values) b.push_back({"x", "#2563eb", v, false});
        const std::string svg = chart(b);
        // The three ticks are searched as one string, which also fixes their order and that
        // nothing is written between them.
        EXPECT_NE(svg.find(dark_tick("12.0", "15.2", c.top) + dark_tick("62.0", "65.2", c.half) +
                           dark_tick("112.0", "115.2", "0")),
                  std::string::npos)
            << c.top;
    }
}

// Three slots of 132 have their centres at 100, 232 and 364. A value of 0 leaves out the column,
// but its trend point remains at y = 112, so the line does not skip a slot.
TEST(ColumnChart, ZeroBarsDrawNoColumnAndTheirTrendPointsLieOnTheBaseline) {
    const std::string svg = chart(bars(3, 0), true);
    EXPECT_EQ(count(svg, "fill-opacity=\"0.88\""), 0u);
    EXPECT_NE(svg.find("<path d=\"M100.0,112.0L232.0,112.0L364.0,112.0\" fill=\"none\" "
                       "stroke=\"#38bdf8\" stroke-width=\"1.3\" stroke-opacity=\"0.85\"/></svg>"),
              std::string::npos)
        << svg;
}

// Two bars draw no trend even when it is asked for; the third makes the difference. The values 4,
// 2 and 1 against a maximum of 4 give heights 100, 50 and 25, hence y = 12, 62 and 87.
TEST(ColumnChart, TheTrendNeedsThreeBarsAndRunsThroughTheColumnTops) {
    std::vector<ColumnChartBar> b{{"a", "#111111", 4, false}, {"b", "#222222", 2, false}};
    EXPECT_EQ(chart(b, true).find("<path"), std::string::npos);
    b.push_back({"c", "#333333", 1, true});
    const std::string svg = chart(b, true);
    EXPECT_NE(svg.find("<path d=\"M100.0,12.0L232.0,62.0L364.0,87.0\""), std::string::npos) << svg;
    // The trend is drawn over the columns and the labels.
    EXPECT_GT(svg.find("<path"), svg.rfind("</text>"));
    EXPECT_EQ(chart(b, false).find("<path"), std::string::npos);
}

// The colour #cbd5e1 is the axis in the dark palette and the grid in the light one. The parts
// therefore include neighbouring attributes, without which a swapped palette could still match.
TEST(ColumnChart, BothPalettes) {
    struct Case {
        bool dark;
        std::vector<std::string> parts;
    };
    for (const auto& c : std::vector<Case>{
             {true,
              {"fill=\"#0f172a\"/>", "stroke=\"#334155\" stroke-width=\"1\" stroke-dasharray",
               "y2=\"112.0\" stroke=\"#cbd5e1\"", "fill=\"#94a3b8\" font-family"}},
             {false,
              {"fill=\"#ffffff\"/>", "stroke=\"#cbd5e1\" stroke-width=\"1\" stroke-dasharray",
               "y2=\"112.0\" stroke=\"#1e293b\"", "fill=\"#475569\" font-family"}}}) {
        const std::string svg = chart(bars(3, 2, true), true, c.dark);
        for (const auto& part : c.parts) EXPECT_NE(svg.find(part), std::string::npos) << part;
        // The trend line keeps its colour in both palettes.
        EXPECT_NE(svg.find("stroke=\"#38bdf8\" stroke-width=\"1.3\""), std::string::npos);
    }
    EXPECT_NE(chart(bars(3, 2), false, true), chart(bars(3, 2), false, false));
}

}  // namespace
