// Planet data, glyphs, signs, aspects and label spreading of the natal chart.

#include <gtest/gtest.h>

#include "render/renderer/render_fixture.hpp"
#include "render/spatial_astral/natal.hpp"

namespace spatial_tests {
namespace {

using namespace spatial_astral;

// The parsed value stays in a local because the parser is given a pointer into it. The input must
// be a JSON object; the null pointer case is tested by calling the parser directly.
std::vector<PlanetPosition> parse(std::string_view object_json) {
    auto v = render_tests::json(object_json);
    return parse_planet_degrees(&v.as_object());
}

// Joining the names lets one comparison check membership, count and order together.
std::string names(const std::vector<PlanetPosition>& planets) {
    std::string out;
    for (const auto& p : planets) out += (out.empty() ? "" : ",") + p.name;
    return out;
}

// Ordered by longitude, from Uranus at 53.9 to Neptune at 358.2, so a change to a sample longitude
// may reorder this list.
constexpr const char* kSampleOrder =
    "Uranus,Moon,Jupiter,Mars,Mercury,Sun,Pluto,Venus,Saturn,Neptune";

TEST(NatalData, AbsentEmptyOrUnusableDataGivesTheSortedSample) {
    EXPECT_EQ(names(parse_planet_degrees(nullptr)), kSampleOrder);
    EXPECT_EQ(names(parse("{}")), kSampleOrder);
    // None of these kinds yields a longitude, numeric text included. An object without one usable
    // entry gives the sample, not an empty chart.
    EXPECT_EQ(names(parse(R"({"a":null,"b":"10","c":[],"d":{"lon":"1"},"e":true,"f":["1"]})")),
              kSampleOrder);
    const auto sample = parse_planet_degrees(nullptr);
    EXPECT_EQ(sample.front(), (PlanetPosition{"Uranus", 53.9, true}));
}

TEST(NatalData, EntriesReadByKind) {
    // Longitudes wrap into one turn: -30 becomes 330 and 720.5 becomes 0.5. In an array a negative
    // second number or `true` means retrograde; in an object only a boolean `true` does. `lon`
    // goes before `deg`, and a `lon` that is present but unusable skips the entry without trying
    // `deg`.
    struct Case {
        const char* value;
        std::optional<double> lon;  // nothing: skipped
        bool retro;
    } cases[] = {
        {"-30", 330, false},
        {"720.5", 0.5, false},
        {"[100,-0.5]", 100, true},
        {"[100,0.3]", 100, false},
        {"[100,true]", 100, true},
        {"[100,\"r\"]", 100, false},
        {"[100]", 100, false},
        {"[]", std::nullopt, false},
        {"[\"100\"]", std::nullopt, false},
        {R"({"lon":"100","deg":50})", std::nullopt, false},
        {R"({"deg":50,"retrograde":"yes"})", 50, false},
        {R"({"longitude":12,"retrograde":true})", 12, true},
        {R"({"deg":50,"lon":7})", 7, false},
        {"\"42\"", std::nullopt, false},
        {"null", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A second usable entry keeps the sample out of the way.
        auto got = parse(std::string(R"({"X":)") + c.value + R"(,"Anchor":359})");
        if (!c.lon) {
            EXPECT_EQ(names(got), "Anchor") << c.value;
            continue;
        }
        ASSERT_EQ(got.size(), 2u) << c.value;
        EXPECT_DOUBLE_EQ(got[0].longitude, *c.lon) << c.value;
        EXPECT_EQ(got[0].retrograde, c.retro) << c.value;
    }
}

TEST(NatalData, AtMostThirtyTwoEntriesSortedStably) {
    std::string object = "{";
    for (int i = 0; i < 40; ++i)
        object += (i ? "," : "") + ("\"p" + std::to_string(i) + "\":" + std::to_string(i));
    auto got = parse(object + "}");
    // The cut is made in the object's order, so p0 to p31 remain and the last eight are dropped.
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got.back().name, "p31");
    // The 32 looked at include unusable ones.
    EXPECT_EQ(names(parse(R"({"a":"x","b":5})")), "b");
    // Equal longitudes keep the object's order.
    EXPECT_EQ(names(parse(R"({"Zed":10,"Alpha":10,"Mid":5,"Beta":10})")), "Mid,Zed,Alpha,Beta");
}

TEST(NatalData, GlyphsByLowerCasedName) {
    struct Case {
        const char* name;
        const char* glyph;
        const char* colour;
    } cases[] = {
        {"MOON", "☽", "#e2e8f0"},       {"Sun", "☉", "#fbbf24"},    {"nn", "☊", "#34d399"},
        {"NorthNode", "☊", "#34d399"},  {"Chiron", "⚷", "#fca5a5"}, {"Ceres", "★", "#94a3b8"},
        {"North Node", "★", "#94a3b8"}, {"", "★", "#94a3b8"},       {" moon", "★", "#94a3b8"}};
    // Names are lower-cased but not trimmed or joined: "NorthNode" is known, while "North Node"
    // and " moon" get the star.
    for (const auto& c : cases) {
        auto g = planet_glyph_and_color(c.name);
        EXPECT_EQ(g.glyph, c.glyph) << c.name;
        EXPECT_EQ(g.colour, c.colour) << c.name;
    }
}

TEST(NatalData, AspectWindows) {
    struct Case {
        double a, b;
        std::optional<AspectKind> kind;
        double orb;
    } cases[] = {
        {0, 6.5, AspectKind::Conjunction, 6.5},
        {10, 75, AspectKind::Sextile, 5},
        {0, 173.5, AspectKind::Opposition, 6.5},
        {0, 6.6, std::nullopt, 0},
        {0, 65.1, std::nullopt, 0},
        {170, 350, AspectKind::Opposition, 0},
        {10, 350, std::nullopt, 0},
        {100, 203.5, std::nullopt, 0},
        {0, 84, AspectKind::Square, 6},
        {0, 126.5, AspectKind::Trine, 6.5},
        {0, 3, AspectKind::Conjunction, 3},
    };
    // Separation is measured the short way round, so 10 and 350 are 20° apart and match nothing.
    // The sextile window ends at 5, so 65 passes and 65.1 doesn't; the others shown reach 6.5,
    // with that value included. The orb is the distance from the exact angle: 84 is a square with
    // orb 6.
    for (const auto& c : cases) {
        auto got = classify_aspect(c.a, c.b);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.a << " " << c.b;
        // Both sides are known to be empty here, so there is no kind or orb to read.
        if (!got) continue;
        EXPECT_EQ(got->kind, *c.kind) << c.a << " " << c.b;
        EXPECT_NEAR(got->orb, c.orb, 1e-9) << c.a << " " << c.b;
    }
}

TEST(NatalData, SpreadingPushesCrowdedNeighboursApart) {
    auto spread = [](std::vector<double> lons, double gap) {
        std::vector<PlanetPosition> ps;
        for (double l : lons) ps.push_back({"p", l, false});
        return spread_angles(ps, gap);
    };
    EXPECT_EQ(spread({42}, 9), std::vector<double>{42});
    auto two = spread({100, 100}, 9);
    EXPECT_DOUBLE_EQ(two[0], 95.5);
    EXPECT_DOUBLE_EQ(two[1], 104.5);
    // Across 0° the two are 2° apart, 7 short of the gap, so each moves 3.5: 1 goes up to 4.5 and
    // 359 down to 355.5. Results keep the order of the input.
    auto wrap = spread({1, 359}, 9);
    EXPECT_DOUBLE_EQ(wrap[0], 4.5);
    EXPECT_DOUBLE_EQ(wrap[1], 355.5);
    // The sample moves only Uranus and the Moon.
    const auto sample = parse_planet_degrees(nullptr);
    const auto got = spread_angles(sample, 9);
    // The Moon is at 62.8, 8.9° from Uranus. The missing 0.1 is shared, which gives 53.85 and
    // 62.85.
    EXPECT_NEAR(got[0], 53.85, 1e-9);
    EXPECT_NEAR(got[1], 62.85, 1e-9);
    for (std::size_t i = 2; i < sample.size(); ++i)
        EXPECT_DOUBLE_EQ(got[i], sample[i].longitude) << sample[i].name;
}

TEST(NatalData, SignPositions) {
    EXPECT_EQ(sign_position_text(53.9), "♉ Taurus 23.9°");
    EXPECT_EQ(sign_position_text(271.5), "♑ Capricorn 01.5°");
    // A sign's first degree belongs to that sign, not to the end of the one before.
    EXPECT_EQ(sign_position_text(30), "♉ Taurus 00.0°");
    EXPECT_EQ(sign_position_text(358.2), "♓ Pisces 28.2°");
    EXPECT_TRUE(sign_position_text(359.95).starts_with("♓ Pisces "));
}

}  // namespace
}  // namespace spatial_tests
