/*
 * Compares the polygons and SVG path strings returned by the avatar's geometry functions with
 * exact coordinates. Shapes live on a field of 100 by 100 units centred on (50, 50), with y
 * growing downwards, and become pixels only when a size is given. The tests go from silhouettes,
 * as sampled points and as smooth paths, through the emblem shapes chosen by a number, to the
 * clipping that cuts a field into divisions. Polygons are compared as lists, so the starting
 * corner and the direction matter as much as the shape. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/runemark/emblems.hpp"
#include "render/runemark/silhouettes.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// Point. With it a failed polygon comparison prints coordinates instead of raw bytes.
void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
}  // namespace runemark

namespace {

using runemark::PathSeg;
using runemark::Point;
using runemark::Polygon;

// The fallback is a wave without amplitude, which is a plain circle of radius 44 sampled at 32
// points. It starts at the top, at 50 - 44 = 6, and point 8 of 32 lies a quarter turn on, at 50 +
// 44 = 94.
TEST(RunemarkSilhouettes, UnknownNamesGiveTheThirtyTwoGon) {
    const Polygon gon = runemark::wave_polygon(32, 44, 0, 1);
    ASSERT_EQ(gon.size(), 32u);
    EXPECT_EQ(gon[0], (Point{50, 6}));
    EXPECT_EQ(gon[8], (Point{94, 50}));  // clockwise on screen: a quarter turn is the right
    // The two capitalised names show that lookup is case-sensitive: they fall back just like a
    // name that does not exist.
    for (std::string_view name : {"", "no-such-shield", "Heater-Shield", "GEM-HEXAGON"}) {
        EXPECT_EQ(runemark::get_silhouette_base(name), gon) << name;
        const std::string path = runemark::get_silhouette_svg_path(name, 100, 1);
        EXPECT_TRUE(path.starts_with("M 50,6 L 58.6,6.8 L 66.8,9.3 L ")) << path;
        EXPECT_TRUE(path.ends_with(" Z"));
        // One M and 31 L commands make 32 points; the last edge is drawn by Z alone.
        EXPECT_EQ(std::count(path.begin(), path.end(), 'L'), 31);
    }
}

// An outline that returns to its start must not list that point twice. For the Iberian shield the
// count is the start, two line ends and ten points on each of two curves, 1 + 2 + 20 = 23; the
// closing line back to (13, 8) adds nothing.
TEST(RunemarkSilhouettes, SampledChainsDropTheClosingPoint) {
    struct Row {
        std::string_view name;
        std::size_t points;
        Point first, last;
    } rows[] = {
        {"iberian-shield", 23, {13, 8}, {13, 56}},    {"swiss-escutcheon", 23, {13, 8}, {13, 53}},
        {"heater-shield", 41, {12, 7}, {11.8, 13.3}}, {"app-squircle", 40, {50, 5.5}, {41.5, 5.9}},
        {"bastion-shield", 60, {50, 6}, {45.5, 6.1}}, {"portrait-crest", 40, {50, 4}, {42.5, 4.6}},
        {"wax-rosette", 72, {50, 4}, {46.2, 6.1}},    {"gem-hexagon", 6, {50, 4}, {10.2, 27}},
    };
    for (const auto& row : rows) {
        const Polygon base = runemark::get_silhouette_base(row.name);
        EXPECT_EQ(base.size(), row.points) << row.name;
        EXPECT_EQ(base.front(), row.first) << row.name;
        EXPECT_EQ(base.back(), row.last) << row.name;
    }
    // A line back to the start is dropped; a chain of one line keeps both points.
    const PathSeg back[] = {PathSeg::line({10, 0}), PathSeg::line({0, 0})};
    EXPECT_EQ(runemark::sample_cubic_chain(back, {0, 0}), (Polygon{{0, 0}, {10, 0}}));
    // At one decimal 0.04 becomes 0, so the end coincides with the start, and yet the pair is
    // kept.
    const PathSeg one[] = {PathSeg::line({0.04, 0})};
    EXPECT_EQ(runemark::sample_cubic_chain(one, {0, 0}), (Polygon{{0, 0}, {0, 0}}));
}

// Smooth outlines keep their curves as C commands instead of sampled points. Coordinates are
// scaled to the pixel size and rounded to one decimal: at 64 pixels 13 becomes 8.32 and is written
// 8.3.
TEST(RunemarkSilhouettes, SmoothPaths) {
    EXPECT_EQ(runemark::get_silhouette_svg_path("iberian-shield", 64, 1),
              "M 8.3,5.1 L 55.7,5.1 L 55.7,35.8 C 55.7,48.9 45.1,59.5 32,59.5 C 18.9,59.5 "
              "8.3,48.9 8.3,35.8 L 8.3,5.1 Z");
    // The arguments make a radius of 41.5 swinging by 4.5 over four lobes, sampled at 16 points.
    // The top is at 50 - 46 = 4. At 22.5 degrees the swing is zero, giving (65.9, 11.7), and at 45
    // degrees the radius is down to 37, giving (76.2, 23.8).
    const std::string wave = runemark::wave_bezier_svg_path(16, 41.5, 4.5, 4, 100, 1);
    EXPECT_TRUE(
        wave.starts_with("M 50,4 C 56,4 61.8,7.4 65.9,11.7 C 70,15.9 72.7,20.4 76.2,23.8 C "))
        << wave;
    EXPECT_TRUE(wave.ends_with(" 50,4 Z"));
    EXPECT_EQ(std::count(wave.begin(), wave.end(), 'C'), 16);
    EXPECT_EQ(runemark::get_silhouette_svg_path("fellowship-quatrefoil", 100, 1), wave);
    // Scaled about the centre: the half-size outline sits in the middle quarter.
    EXPECT_TRUE(runemark::get_silhouette_svg_path("iberian-shield", 100, 0.5)
                    .starts_with("M 31.5,29 L 68.5,29 L 68.5,53 C "));
    // Straight-edged silhouettes draw their points.
    EXPECT_EQ(runemark::get_silhouette_svg_path("heraldic-lozenge", 50, 1),
              "M 25,2 L 46.5,25 L 25,48 L 3.5,25 Z");
}

// The scale about the centre comes first, then the change to pixels, then the rounding. At 64
// pixels 89.8 gives 57.472 and is stored as 57.5.
TEST(RunemarkSilhouettes, ScalePolygonRoundsPixels) {
    EXPECT_EQ(runemark::scale_polygon({{50, 4}, {89.8, 27}, {0, 0}}, 64, 1),
              (Polygon{{32, 2.6}, {57.5, 17.3}, {0, 0}}));
    // Half scale pulls (0, 100) towards (50, 50): -50 * 0.5 + 50 = 25 and 50 * 0.5 + 50 = 75.
    EXPECT_EQ(runemark::scale_polygon({{0, 100}}, 100, 0.5), (Polygon{{25, 75}}));
}

// A kind number may be larger than the set of shapes, and the surplus high bits are ignored. Wings
// and crests are compared 8 apart, totems 16 apart.
TEST(RunemarkEmblems, OnlyTheLowBitsOfAKindCount) {
    EXPECT_EQ(runemark::wing_polygons(11), runemark::wing_polygons(3));
    EXPECT_EQ(runemark::crest_polygons(15), runemark::crest_polygons(7));
    EXPECT_EQ(runemark::totem_polygons(21), runemark::totem_polygons(5));
    struct Row {
        unsigned kind;
        std::size_t wings, crests, totems;
    } rows[] = {{0, 2, 2, 1}, {3, 4, 4, 4}, {7, 2, 1, 1}, {8, 2, 2, 1}, {9, 2, 2, 3}};
    for (const auto& row : rows) {
        EXPECT_EQ(runemark::wing_polygons(row.kind).size(), row.wings) << row.kind;
        EXPECT_EQ(runemark::crest_polygons(row.kind).size(), row.crests) << row.kind;
        EXPECT_EQ(runemark::totem_polygons(row.kind).size(), row.totems) << row.kind;
    }
}

// The second wing is the first with x replaced by 100 - x, so 18 becomes 82 and 26 becomes 74
// while y stays. The corners keep their order, so the two wings run in opposite directions on
// screen.
TEST(RunemarkEmblems, MirroredShapes) {
    const auto wings = runemark::wing_polygons(0);
    ASSERT_EQ(wings.size(), 2u);
    EXPECT_EQ(wings[0], (Polygon{{18, 42}, {26, 46}, {25, 58}, {18, 54}}));
    EXPECT_EQ(wings[1], (Polygon{{82, 42}, {74, 46}, {75, 58}, {82, 54}}));
    const auto crests = runemark::crest_polygons(4);
    ASSERT_EQ(crests.size(), 2u);
    EXPECT_EQ(crests[1], (Polygon{{50, 85}, {55.5, 76}, {44.5, 76}}));
}

// Totems can be waves too. The octagon has radius 18.5, hence its top at 31.5; the star alternates
// between tips at radius 20.5 and notches at 9.5, which takes 16 points for eight tips.
TEST(RunemarkEmblems, WaveTotems) {
    const auto octagon = runemark::totem_polygons(8);
    ASSERT_EQ(octagon.size(), 1u);
    EXPECT_EQ(octagon[0].size(), 8u);
    EXPECT_EQ(octagon[0][0], (Point{50, 31.5}));
    const auto star = runemark::totem_polygons(13);
    ASSERT_EQ(star[0].size(), 16u);
    EXPECT_EQ(star[0][0], (Point{50, 29.5}));  // radius 20.5 at the tips
    EXPECT_EQ(star[0][4], (Point{70.5, 50}));
    // Point 1 is the first notch, a sixteenth of a turn from the top, so its height is rounded
    // from the cosine of 22.5 degrees.
    EXPECT_EQ(star[0][1].y, runemark::round1(50 - 9.5 * std::cos(std::numbers::pi / 8)));
}

// The kept side is where a * x + b * y + c is not negative, give or take a small tolerance. With
// 1, 0, -50 that is x >= 50, the right half of the square.
TEST(RunemarkClipping, HalfPlanes) {
    const Polygon square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct Row {
        double a, b, c;
        Polygon out;
    } rows[] = {
        {1, 0, -50, {{50, 0}, {100, 0}, {100, 100}, {50, 100}}},
        {0, 1, -50, {{0, 50}, {100, 50}, {100, 100}, {0, 100}}},
        {1, 0, -200, {}},    // wholly outside
        {1, 0, 10, square},  // wholly inside
        // Corners on the line are inside, and the crossings at them are added as well.
        {1, -1, 0, {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {100, 100}}},
        {1, 0, -1e-8, square},  // within the tolerance: inside
        {1, 0, -33.33, {{33.3, 0}, {100, 0}, {100, 100}, {33.3, 100}}},  // crossings rounded
    };
    for (const auto& row : rows)
        EXPECT_EQ(runemark::clip_polygon_half_plane(square, row.a, row.b, row.c), row.out)
            << row.a << " " << row.b << " " << row.c;
    EXPECT_TRUE(runemark::clip_polygon_half_plane({}, 1, 0, 0).empty());
    // A kept vertex is not rounded.
    EXPECT_EQ(runemark::clip_polygon_half_plane({{0.123, 0}, {1, 0}, {1, 1}}, 1, 0, 0),
              (Polygon{{0.123, 0}, {1, 0}, {1, 1}}));
    // The box is given as left, top, right, bottom. The result begins at (10, 40) because the clip
    // at the bottom meets the edge running into the first corner before that corner itself.
    EXPECT_EQ(runemark::clip_rect_box(square, 10, 20, 30, 40),
              (Polygon{{10, 40}, {10, 20}, {30, 20}, {30, 40}}));
}

// Only the low three bits of the index count, as 15 gives the same number of polygons as 7. The
// small flag simplifies the drawing: index 6 goes from three pales to one.
TEST(RunemarkClipping, DivisionsOfTheField) {
    const Polygon square{{10, 10}, {90, 10}, {90, 90}, {10, 90}};
    struct Row {
        unsigned index;
        bool small;
        std::size_t polygons;
    } rows[] = {{0, false, 2}, {1, false, 1}, {2, false, 1}, {3, false, 1}, {4, false, 2},
                {5, false, 2}, {6, false, 3}, {6, true, 1},  {7, false, 2}, {15, false, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(runemark::get_division_polygons(row.index, square, row.small).size(),
                  row.polygons)
            << row.index << " " << row.small;
    // Per-pale keeps the right half.
    EXPECT_EQ(runemark::get_division_polygons(1, square, false)[0],
              (Polygon{{50, 10}, {90, 10}, {90, 90}, {50, 90}}));
    // A small saltire is wider: 9.5 each side of the diagonal.
    const auto wide = runemark::get_division_polygons(5, square, true)[0];
    // The full-size band reaches 7.5 each side, so on the edge x = 10 it begins at y = 17.5 where
    // the wide one begins at 19.5.
    const auto narrow = runemark::get_division_polygons(5, square, false)[0];
    EXPECT_EQ(wide.front(), (Point{10, 19.5}));
    EXPECT_EQ(narrow.front(), (Point{10, 17.5}));
    // A field left of x = 40 has no pale: the empty clips are dropped, the rest keep their order.
    const Polygon left{{0, 0}, {39, 0}, {39, 100}, {0, 100}};
    // Of the three pales only the one between x = 22 and x = 32 meets this field.
    const auto paly = runemark::get_division_polygons(6, left, false);
    ASSERT_EQ(paly.size(), 1u);
    EXPECT_EQ(paly[0], (Polygon{{22, 0}, {32, 0}, {32, 100}, {22, 100}}));
    // The small drawing has a single pale, which misses this field, so the list itself is empty
    // and holds no empty polygon.
    EXPECT_TRUE(runemark::get_division_polygons(6, left, true).empty());
}

// The expected values are written as the formula because the result keeps its full precision: 13
// becomes 17.255, which one decimal would turn into 17.3.
TEST(RunemarkClipping, ScaleAboutTheCentreIsNotRounded) {
    EXPECT_EQ(runemark::scale_about_centre({{0, 0}, {13, 8}}, 0.885),
              (Polygon{{(0 - 50) * 0.885 + 50, (0 - 50) * 0.885 + 50},
                       {(13 - 50) * 0.885 + 50, (8 - 50) * 0.885 + 50}}));
}

}  // namespace
