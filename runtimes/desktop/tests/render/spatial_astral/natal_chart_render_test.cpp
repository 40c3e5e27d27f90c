// The natal chart card: variants, titles and badges, the wheel's houses, aspects, spreading and
// transit ring, the two tables and the trace chart.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astral_goldens.hpp"
#include "ui/svg/svg_raster.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/natal.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_tests {
namespace {

using render_tests::all_text;
using render_tests::find_text;
using namespace spatial_astral;

// "x=\"…\" y=\"…\"" of a wheel point written from the drawing rule: the ascendant at nine
// o'clock, longitude increasing clockwise, one decimal.
std::string wheel_xy(double lon, double r, double asc, double dy = 0, const char* x = "x",
                     const char* y = "y") {
    // At `lon` equal to `asc` the angle is π, so the point is (280 - r, 280). Ninety degrees
    // further on it is π/2, the top of the wheel, because SVG's y axis points down. `dy` is added
    // to y alone and moves a label from its point to its text baseline.
    const double a = std::numbers::pi - (lon - asc) * std::numbers::pi / 180;
    return std::string(x) + "=\"" + fixed(280 + r * std::cos(a), 1) + "\" " + y + "=\"" +
           fixed(280 - r * std::sin(a) + dy, 1) + "\"";
}

// Two ways lead to the drawing: `chart` goes through the whole card and shows which body a variant
// picks, while `wheel` calls the SVG builder directly so that its text can be searched. Tests that
// compare the card's image with a rendered `wheel` tie the two together.
class NatalChart : public render_tests::WidgetTest {
protected:
    ui::Element chart(std::string_view props) {
        return draw(std::string(R"({"id":"n","type":"natal-chart","props":)") + std::string(props) +
                    "}");
    }
    // The ring and the palette come in as arguments, so a test can ask for either without naming a
    // variant or touching the store.
    static std::string wheel(std::string_view props, bool transit = false, bool dark = true) {
        const auto n = render_tests::node(
            std::string(R"({"id":"n","type":"natal-chart","props":)") + std::string(props) + "}");
        return build_natal_wheel_svg(runtime::PropReader(n), dark, transit);
    }
    // Title and badge of the card's header.
    static std::pair<std::string, std::string> header(const ui::Element& card) {
        const auto& h = card.children.at(0);
        return {all_text(h.children.at(0)), all_text(h.children.at(1))};
    }
};

TEST_F(NatalChart, VariantChoosesTitleBadgeAndBody) {
    using Header = std::pair<std::string, std::string>;
    // The table separates three readings of `variant`. The title needs the exact lower-case
    // spelling, so "Transit" keeps the radix title; the body ignores case, so "Aspects-Table"
    // still gives a table. The badge is the upper-cased text itself, with full Unicode mapping:
    // "straße" becomes "STRASSE". An unknown variant gets the 440 high wheel, and a given `title`
    // wins over the default.
    struct Case {
        const char* props;
        Header header;
        float body_height;  // 0: a table
    } cases[] = {
        {"{}", {"Natal Radix Ephemeris Wheel", "RADIX"}, 440},
        {R"({"variant":"transit"})", {"Natal + Transit Bi-Wheel Ephemeris", "TRANSIT"}, 440},
        {R"({"variant":"Transit"})", {"Natal Radix Ephemeris Wheel", "TRANSIT"}, 440},
        {R"({"variant":"compact"})", {"Natal Radix Ephemeris Wheel", "COMPACT"}, 440},
        {R"({"variant":"star-trace"})", {"30-Day Ephemeris Harmonic Trace", "STAR-TRACE"}, 250},
        {R"({"variant":"planets-table"})", {"Planetary Ephemeris Positions", "PLANETS-TABLE"}, 0},
        {R"({"variant":"Aspects-Table"})", {"Natal Radix Ephemeris Wheel", "ASPECTS-TABLE"}, 0},
        {R"({"variant":"straße","title":"Mine"})", {"Mine", "STRASSE"}, 440},
    };
    for (const auto& c : cases) {
        // The card sits in a box 700 wide, so it is the root's first child, and the surface gives
        // its body the bounds read below.
        auto s = surface(ui::div().w(700).child(chart(c.props)), {700, 1400});
        const auto& card = s->root().children.at(0);
        EXPECT_EQ(header(card), c.header) << c.props;
        ASSERT_EQ(card.children.size(), 2u) << c.props;
        const auto& body = card.children.at(1);
        // Wheel and trace bodies hold a single image of fixed height. Table bodies hold rows, so
        // their first child must exist and carry no image.
        if (c.body_height > 0) {
            EXPECT_EQ(body.layout.bounds.height, c.body_height) << c.props;
            EXPECT_TRUE(body.children.at(0).image().image) << c.props;
        } else {
            EXPECT_FALSE(body.children.empty()) << c.props;
            EXPECT_FALSE(body.children.at(0).image().image) << c.props;
        }
    }
    // The transit body is the bi-wheel whatever the title.
    auto transit = chart(R"({"variant":"Transit"})");
    EXPECT_EQ(transit.children.at(1).children.at(0).image().image,
              ui::render_svg_trusted(wheel("{}", true))->image);
}

TEST_F(NatalChart, SampleWheelHasEqualHousesFromEighteen) {
    // The sample's ascendant is 18 and houses are 30° wide, so house 2 begins at 48. With r 206
    // the ascendant's label lands at x 280 - 206 = 74.0 and y 280 + 3.5 = 283.5.
    const auto svg = wheel("{}");
    // The ascendant's label sits at nine o'clock, house 2 starts at 48.
    EXPECT_NE(svg.find(wheel_xy(18, 206, 18, 3.5) + R"( text-anchor="middle" fill="#38bdf8")"),
              std::string::npos);
    // House lines run from radius 104 to 218. At longitude 48 the angle is 150°, so the inner end
    // is (189.9, 228.0).
    EXPECT_NE(svg.find("<line " + wheel_xy(48, 104, 18, 0, "x1", "y1") + " " +
                       wheel_xy(48, 218, 18, 0, "x2", "y2")),
              std::string::npos);
    for (auto label : {">ASC<", ">IC<", ">DSC<", ">MC<"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    // The circle of radius 262.0 belongs to the transit ring alone, so its presence tells a
    // bi-wheel from a plain wheel.
    EXPECT_EQ(svg.find(R"(r="262.0")"), std::string::npos) << "no transit ring";
    EXPECT_NE(wheel("{}", true).find(R"(r="262.0")"), std::string::npos);
}

TEST_F(NatalChart, CuspsSetTheAscendantAndHouses) {
    // Eleven numbers: the ascendant is the first, the houses equal from it.
    const auto eleven = wheel(R"({"data":{"cusps":[100,1,2,3,4,5,6,7,8,9,10]}})");
    EXPECT_NE(eleven.find("<line " + wheel_xy(0, 218, 100, 0, "x1", "y1")), std::string::npos)
        << "Aries starts where an ascendant of 100 puts it";
    EXPECT_NE(eleven.find("<line " + wheel_xy(130, 104, 100, 0, "x1", "y1")), std::string::npos);
    // Twelve elements with a text first: ascendant 18, first cusp 0.
    const auto text_first =
        wheel(R"({"data":{"cusps":["x",30,60,90,120,150,180,210,240,270,300,330]}})");
    // The wheel is turned by 18 while the label is placed at cusp 0, which puts it 18° away from
    // nine o'clock.
    EXPECT_NE(
        text_first.find(wheel_xy(0, 206, 18, 3.5) + R"( text-anchor="middle" fill="#38bdf8")"),
        std::string::npos);
    // A negative ascendant draws where its positive equivalent does.
    EXPECT_EQ(wheel(R"({"data":{"cusps":[-10]}})"),
              wheel(R"({"data":{"cusps":[350,20,50,80,110,140,170,200,230,260,290,320]}})"));
}

TEST_F(NatalChart, TransitRingShiftsTheSampleOnlyWithoutRealData) {
    // With no transit data the ring shows the sample planets moved on by 47°, so that they don't
    // repeat the natal ones. Empty objects count as no data and must give the identical SVG.
    const auto none = wheel("{}", true);
    EXPECT_EQ(wheel(R"({"transitData":{"planets":{}}})", true), none);
    EXPECT_EQ(wheel(R"({"data":{"transit":{}}})", true), none);
    // Uranus, the first sample planet, stays at 53.9 with the ring's gap of 8 and turns by 47°.
    const std::string uranus_shifted = "<text " + wheel_xy(100.9, 245, 18, 4);
    // 53.9 + 47 = 100.9 is the shifted place. Uranus and the Moon, at 62.8, are 8.9° apart, which
    // satisfies this ring's gap of 8 but not the gap of 9 used for the natal planets, so here
    // neither is pushed aside.
    const std::string uranus_plain = "<text " + wheel_xy(53.9, 245, 18, 4);
    EXPECT_NE(none.find(uranus_shifted), std::string::npos);
    // This object has an entry, so it counts as real data and turns the shift off. The entry is
    // unusable, though, so parsing falls back to the sample, which is then drawn at its own
    // longitudes.
    const auto unusable = wheel(R"({"transitData":{"planets":{"x":"a"}}})", true);
    EXPECT_NE(unusable.find(uranus_plain), std::string::npos);
    EXPECT_EQ(unusable.find(uranus_shifted), std::string::npos);
    // `transitData` wins over the keys inside `data`; `transit` present but no object: none.
    const auto real =
        wheel(R"({"transitData":{"planets":{"Mars":10}},"data":{"transit":{"Sun":200}}})", true);
    // Mars at 10 comes from `transitData`, which is read although `data` has a transit object of
    // its own.
    EXPECT_NE(real.find("<text " + wheel_xy(10, 245, 18, 4)), std::string::npos);
    // A `transit` key that is present ends the search even when its value is no object, so the Sun
    // under `transits` is not picked up.
    EXPECT_EQ(wheel(R"({"data":{"transit":5,"transits":{"Sun":200}}})", true), none);
}

TEST_F(NatalChart, PlanetsAtOneLongitudeAreSpreadAndAspectLinesCarryTheirDashes) {
    // Both planets are at 100 and the gap is 9, so their discs move 4.5° each way, to 95.5 and
    // 104.5.
    const auto twins = wheel(R"({"data":{"planets":{"A":100,"B":100}}})");
    EXPECT_NE(twins.find("<circle " + wheel_xy(95.5, 188, 18, 0, "cx", "cy") + R"( r="11")"),
              std::string::npos);
    EXPECT_NE(twins.find("<circle " + wheel_xy(104.5, 188, 18, 0, "cx", "cy") + R"( r="11")"),
              std::string::npos);
    // The connecting lines start at the true longitude on radius 218, not at the spread one, so
    // the reader still sees where the planet stands. Two twins give two lines with the same start,
    // and the second search begins one character past the first hit to find the other.
    const std::string band = "<line " + wheel_xy(100, 218, 18, 0, "x1", "y1");
    EXPECT_NE(twins.find(band), std::string::npos);
    EXPECT_NE(twins.find(band, twins.find(band) + 1), std::string::npos) << "both join the band";

    // The strings run on to the closing "/>", so they also settle whether a dash pattern exists:
    // sextiles and oppositions have one, and squares and trines end right after the stroke width.
    EXPECT_NE(
        wheel(R"({"data":{"planets":{"A":0,"B":60}}})")
            .find(
                R"(stroke="#38bdf8" stroke-opacity="0.7" stroke-width="0.95" stroke-dasharray="3 2"/>)"),
        std::string::npos);
    EXPECT_NE(
        wheel(R"({"data":{"planets":{"A":0,"B":180}}})")
            .find(
                R"(stroke="#f59e0b" stroke-opacity="0.7" stroke-width="1.2" stroke-dasharray="5 2"/>)"),
        std::string::npos);
    EXPECT_NE(wheel(R"({"data":{"planets":{"A":0,"B":90}}})")
                  .find(R"(stroke="#f43f5e" stroke-opacity="0.7" stroke-width="1.1"/>)"),
              std::string::npos);
    EXPECT_NE(wheel(R"({"data":{"planets":{"A":0,"B":120}}})")
                  .find(R"(stroke="#34d399" stroke-opacity="0.7" stroke-width="1.1"/>)"),
              std::string::npos);
    // Planets 3° apart are in conjunction, but the wheel draws no line for that; the aspects table
    // does list it.
    EXPECT_EQ(wheel(R"({"data":{"planets":{"A":0,"B":3}}})").find(R"(stroke-opacity="0.7")"),
              std::string::npos);
    // A retrograde planet carries the mark after its glyph.
    EXPECT_NE(wheel(R"({"data":{"planets":{"Mars":[10,-1]}}})").find(">♂℞</text>"),
              std::string::npos);
}

TEST_F(NatalChart, WheelAndTraceGoldens) {
    // Both palettes are compared with stored drawings. The trace takes no props, so one drawing
    // per palette covers it.
    for (bool dark : {true, false}) {
        const std::string palette = dark ? "dark" : "light";
        expect_golden("natal_radix_" + palette, wheel("{}", false, dark));
        expect_golden("natal_transit_" + palette, wheel("{}", true, dark));
        expect_golden("harmonic_trace_" + palette, build_harmonic_trace_svg(dark));
    }
    // The store's dark flag picks the palette; the card's own colours stay the theme's.
    w.store->page_chrome().set_dark(false);
    auto light = chart("{}");
    EXPECT_EQ(light.children.at(1).children.at(0).image().image,
              ui::render_svg_trusted(wheel("{}", false, false))->image);
    EXPECT_EQ(light.style.background, render_tests::rgb(theme.surface));
}

TEST_F(NatalChart, TraceHasOnePathOfSixtyOneSamplesPerSeries) {
    const auto svg = build_harmonic_trace_svg(true);
    std::size_t paths = 0;
    // Each search resumes one character past the last hit, so the loop ends after visiting every
    // path once.
    for (auto at = svg.find("<path d=\""); at != std::string::npos;
         at = svg.find("<path d=\"", at + 1)) {
        ++paths;
        // The opening text `<path d="` is nine characters long, so the path data starts at `at +
        // 9` and runs up to the next quote.
        const auto d = svg.substr(at + 9, svg.find('"', at + 9) - at - 9);
        EXPECT_TRUE(d.starts_with("M42.0,"));
        // One move and 60 line commands make 61 points, from x 42.0 to x 696.0.
        EXPECT_EQ(std::count(d.begin(), d.end(), 'L'), 60);
        EXPECT_NE(d.find("L696.0,"), std::string::npos);
        EXPECT_EQ(d.find(' '), std::string::npos);
    }
    EXPECT_EQ(paths, 4u);
    EXPECT_NE(svg.find(">D+05<"), std::string::npos);
    EXPECT_NE(svg.find(">D+30<"), std::string::npos);
    // Only the palette differs between the two flags.
    EXPECT_NE(build_harmonic_trace_svg(false), svg);
}

// The texts of each row of a table card.
std::vector<std::string> rows_of(const ui::Element& card) {
    // Rows are the children of the card's second child. A table without entries gives an empty
    // vector, which the aspects test relies on.
    std::vector<std::string> out;
    for (const auto& row : card.children.at(1).children) out.push_back(all_text(row));
    return out;
}

TEST_F(NatalChart, PlanetsTableListsTheSampleBySign) {
    auto rows = rows_of(chart(R"({"variant":"planets-table"})"));
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), "♅ Uranus ℞|♉ Taurus 23.9°");
    EXPECT_EQ(rows.back(), "♆ Neptune|♓ Pisces 28.2°");
    // Mercury stands at 271.5, which is 9 × 30 + 1.5: the tenth sign, with the degrees padded to
    // two digits.
    EXPECT_EQ(rows.at(4), "☿ Mercury ℞|♑ Capricorn 01.5°");
    rows =
        rows_of(chart(R"({"variant":"planets-table","data":{"planets":{"Ceres":30,"x":359.95}}})"));
    ASSERT_EQ(rows.size(), 2u);
    // A longitude of exactly 30 already belongs to the second sign, so the degrees restart at
    // 00.0.
    EXPECT_EQ(rows.at(0), "★ Ceres|♉ Taurus 00.0°");
    // 359.95 is 29.95° into Pisces, halfway between two one-decimal texts. What matters is that
    // the sign doesn't wrap round to Aries, so the degrees are left open.
    EXPECT_TRUE(rows.at(1).find("♓ Pisces") != std::string::npos);
}

TEST_F(NatalChart, AspectsTableCountsConjunctionsAndStopsAtFourteen) {
    auto rows = rows_of(chart(R"({"variant":"aspects-table"})"));
    ASSERT_EQ(rows.size(), 12u);
    // Pairs are taken in longitude order, with the lower planet named first, so Uranus leads the
    // list and Neptune appears as a second partner.
    EXPECT_EQ(rows.front(), "Uranus  □ Square  Mars|orb 1.9°");
    EXPECT_EQ(rows.back(), "Pluto  ⚹ Sextile  Neptune|orb 4.2°");
    rows = rows_of(chart(R"({"variant":"aspects-table","data":{"planets":{"A":10,"B":13}}})"));
    EXPECT_EQ(rows, std::vector<std::string>{"A  ☌ Conjunction  B|orb 3.0°"});
    // Twenty planets one degree apart: every near pair is a conjunction; the first 14 pairs show.
    std::string many = "{";
    // Name and longitude share the same number, so sorting by longitude gives P0 to P19 and the
    // expected pairs can be counted by hand.
    for (int i = 0; i < 20; ++i)
        many += (i ? "," : "") + ("\"P" + std::to_string(i) + "\":" + std::to_string(i));
    rows = rows_of(chart(R"({"variant":"aspects-table","data":{"planets":)" + many + "}}}"));
    // Conjunctions reach 6.5°, so P0 pairs with P1 to P6 and P1 with P2 to P7. That makes 12 rows,
    // and P2 with P3 and P4 fills the limit of 14.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows.front(), "P0  ☌ Conjunction  P1|orb 1.0°");
    EXPECT_EQ(rows.back(), "P2  ☌ Conjunction  P4|orb 2.0°");
    // No aspect at all: an empty column.
    EXPECT_TRUE(
        rows_of(chart(R"({"variant":"aspects-table","data":{"planets":{"A":0,"B":40}}})")).empty());
}

}  // namespace
}  // namespace spatial_tests
