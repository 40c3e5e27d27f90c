/*
 * Turns small kind numbers into avatar emblem polygons and cuts field divisions out of a given
 * outline. Emblem kinds index constant point tables; a lookup splits the points into polygons and,
 * for one-sided shapes, adds the mirror image. Divisions instead start from the caller's field
 * polygon and keep what lies inside sets of half-planes, one clip after another. No state is kept
 * between calls.
 */
#include "render/runemark/emblems.hpp"

#include <array>
#include <cmath>
#include <span>

#include "render/runemark/silhouettes.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

// Names the coordinate that is flipped, not the fold line: X swaps left and right, Y swaps top and
// bottom.
enum class Mirror { None, X, Y };

// One emblem kind: its polygons, each a run of points; a mirrored kind adds the mirror image of
// its one polygon.
struct Emblem {
    std::span<const Point> points;
    // The counts have to add up to the number of points: leftover points are ignored, and a run
    // that overshoots is dropped with those after it.
    std::array<unsigned char, 4> runs{};  // point counts of up to four polygons
    Mirror mirror = Mirror::None;
};

constexpr Point P(double x, double y) {
    return {x, y};
}

// Wings: the left wing, mirrored across x = 50.
constexpr std::array<Point, 4> kWing0{P(18, 42), P(26, 46), P(25, 58), P(18, 54)};
constexpr std::array<Point, 6> kWing1{P(25, 40), P(18, 50), P(25, 60),
                                      P(28, 57), P(23, 50), P(28, 43)};
constexpr std::array<Point, 4> kWing2{P(22.5, 44), P(27.5, 50), P(22.5, 56), P(17.5, 50)};
// Both sides are spelled out, since mirroring copies just one polygon and this kind has two per
// side.
constexpr std::array<Point, 16> kWing3{P(18, 43),     P(26.5, 43),   P(26.5, 47.5), P(18, 47.5),
                                       P(73.5, 43),   P(82, 43),     P(82, 47.5),   P(73.5, 47.5),
                                       P(19.5, 52.5), P(26.5, 52.5), P(26.5, 57),   P(19.5, 57),
                                       P(73.5, 52.5), P(80.5, 52.5), P(80.5, 57),   P(73.5, 57)};
constexpr std::array<Point, 4> kWing4{P(18, 39), P(26.5, 45), P(26.5, 55), P(19.5, 50)};
constexpr std::array<Point, 4> kWing5{P(19.5, 50), P(26.5, 45), P(26.5, 55), P(18, 61)};
constexpr std::array<Point, 4> kWing6{P(19.5, 41), P(25, 41), P(25, 59), P(19.5, 59)};
constexpr std::array<Point, 6> kWing7{P(18, 43), P(26.5, 50), P(18, 57),
                                      P(18, 52), P(21.5, 50), P(18, 48)};

constexpr std::array<Emblem, 8> kWings{{
    {kWing0, {4}, Mirror::X},
    {kWing1, {6}, Mirror::X},
    {kWing2, {4}, Mirror::X},
    {kWing3, {4, 4, 4, 4}},
    {kWing4, {4}, Mirror::X},
    {kWing5, {4}, Mirror::X},
    {kWing6, {4}, Mirror::X},
    {kWing7, {6}, Mirror::X},
}};

// Crests: the top one, mirrored across y = 50.
constexpr std::array<Point, 4> kCrest0{P(50, 15.5), P(54.5, 20), P(50, 24.5), P(45.5, 20)};
constexpr std::array<Point, 6> kCrest1{P(41, 23),   P(50, 15.5), P(59, 23),
                                       P(55.5, 25), P(50, 20),   P(44.5, 25)};
constexpr std::array<Point, 4> kCrest2{P(42, 18), P(58, 18), P(58, 22.5), P(42, 22.5)};
constexpr std::array<Point, 16> kCrest3{P(41, 17.5), P(44.5, 21), P(41, 24.5), P(37.5, 21),
                                        P(59, 17.5), P(62.5, 21), P(59, 24.5), P(55.5, 21),
                                        P(41, 75.5), P(44.5, 79), P(41, 82.5), P(37.5, 79),
                                        P(59, 75.5), P(62.5, 79), P(59, 82.5), P(55.5, 79)};
constexpr std::array<Point, 3> kCrest4{P(50, 15), P(55.5, 24), P(44.5, 24)};
constexpr std::array<Point, 4> kCrest5{P(44.5, 16.5), P(55.5, 16.5), P(53, 24), P(47, 24)};
constexpr std::array<Point, 8> kCrest6{P(41, 23),     P(41, 17.5),   P(45.5, 17.5), P(45.5, 20.5),
                                       P(54.5, 20.5), P(54.5, 17.5), P(59, 17.5),   P(59, 23)};
constexpr std::array<Point, 4> kCrest7{P(50, 15.5), P(53.5, 20), P(50, 24.5), P(46.5, 20)};

// Kind 7 has neither a mirror nor a lower polygon, so it appears at the top alone.
constexpr std::array<Emblem, 8> kCrests{{
    {kCrest0, {4}, Mirror::Y},
    {kCrest1, {6}, Mirror::Y},
    {kCrest2, {4}, Mirror::Y},
    {kCrest3, {4, 4, 4, 4}},
    {kCrest4, {3}, Mirror::Y},
    {kCrest5, {4}, Mirror::Y},
    {kCrest6, {8}, Mirror::Y},
    {kCrest7, {4}},
}};

// Totems; kinds 8 and 13 are waves, built on the fly.
constexpr std::array<Point, 8> kTotem0{P(50, 29), P(56, 44), P(71, 50), P(56, 56),
                                       P(50, 71), P(44, 56), P(29, 50), P(44, 44)};
constexpr std::array<Point, 4> kTotem1{P(50, 30), P(68, 50), P(50, 70), P(32, 50)};
constexpr std::array<Point, 12> kTotem2{P(50, 30), P(69, 49), P(63, 55), P(50, 42),
                                        P(37, 55), P(31, 49), P(50, 48), P(64, 62),
                                        P(58, 68), P(50, 60), P(42, 68), P(36, 62)};
constexpr std::array<Point, 18> kTotem3{P(50, 29),   P(55.5, 43), P(53, 56), P(50, 70), P(47, 56),
                                        P(44.5, 43), P(45, 52),   P(33, 43), P(35, 36), P(45, 44),
                                        P(55, 52),   P(67, 43),   P(65, 36), P(55, 44), P(37, 54),
                                        P(63, 54),   P(63, 59),   P(37, 59)};
constexpr std::array<Point, 16> kTotem4{
    P(34, 48), P(66, 48), P(68, 68), P(32, 68), P(45, 31), P(55, 31), P(55, 50), P(45, 50),
    P(33, 37), P(41, 37), P(41, 50), P(33, 50), P(59, 37), P(67, 37), P(67, 50), P(59, 50)};
constexpr std::array<Point, 12> kTotem5{P(44, 31), P(56, 31), P(56, 44), P(69, 44),
                                        P(69, 56), P(56, 56), P(56, 69), P(44, 69),
                                        P(44, 56), P(31, 56), P(31, 44), P(44, 44)};
constexpr std::array<Point, 12> kTotem6{P(36, 31), P(50, 45), P(64, 31), P(69, 36),
                                        P(55, 50), P(69, 64), P(64, 69), P(50, 55),
                                        P(36, 69), P(31, 64), P(45, 50), P(31, 36)};
constexpr std::array<Point, 6> kTotem7{P(50, 31), P(66.5, 40.5), P(66.5, 59.5),
                                       P(50, 69), P(33.5, 59.5), P(33.5, 40.5)};
constexpr std::array<Point, 12> kTotem9{P(33, 32), P(67, 32), P(67, 39), P(33, 39),
                                        P(35, 42), P(44, 42), P(44, 68), P(35, 68),
                                        P(56, 42), P(65, 42), P(65, 68), P(56, 68)};
constexpr std::array<Point, 6> kTotem10{P(33, 32), P(67, 32), P(53, 50),
                                        P(67, 68), P(33, 68), P(47, 50)};
constexpr std::array<Point, 6> kTotem11{P(32, 33), P(50, 46), P(68, 33),
                                        P(68, 67), P(50, 54), P(32, 67)};
constexpr std::array<Point, 7> kTotem12{P(31, 65), P(31, 40), P(42, 51), P(50, 31),
                                        P(58, 51), P(69, 40), P(69, 65)};
constexpr std::array<Point, 4> kTotem14{P(43, 30), P(57, 30), P(65, 68), P(35, 68)};
constexpr std::array<Point, 6> kTotem15{P(50, 30), P(67, 40), P(62, 62),
                                        P(50, 70), P(38, 62), P(33, 40)};

// The two empty rows hold places 8 and 13 so that later kinds keep their index; totem_polygons
// returns before reading them.
constexpr std::array<Emblem, 16> kTotems{{
    {kTotem0, {8}},
    {kTotem1, {4}},
    {kTotem2, {6, 6}},
    {kTotem3, {6, 4, 4, 4}},
    {kTotem4, {4, 4, 4, 4}},
    {kTotem5, {12}},
    {kTotem6, {12}},
    {kTotem7, {6}},
    {},
    {kTotem9, {4, 4, 4}},
    {kTotem10, {6}},
    {kTotem11, {6}},
    {kTotem12, {7}},
    {},
    {kTotem14, {4}},
    {kTotem15, {6}},
}};

std::vector<Polygon> expand(const Emblem& e) {
    std::vector<Polygon> out = polygons_from_runs(e.points, e.runs);
    if (e.mirror != Mirror::None && !out.empty()) {
        // Just the first polygon is copied, so a mirrored row has to describe a single one. A wing
        // point at x = 18 gets a twin at 100 - 18 = 82.
        Polygon mirrored = out.front();
        for (auto& p : mirrored) {
            if (e.mirror == Mirror::X)
                p.x = 100 - p.x;
            else
                p.y = 100 - p.y;
        }
        out.push_back(std::move(mirrored));
    }
    return out;
}

// Keeps the side where a*x + b*y + c >= 0: {1, 0, -50} keeps x >= 50 and {-1, 0, 50} keeps x <=
// 50.
struct HalfPlane {
    double a, b, c;
};

// Each pass clips the previous result, so what remains satisfies every plane; once a pass leaves
// nothing, later ones return empty too.
Polygon clip_all(Polygon poly, std::initializer_list<HalfPlane> planes) {
    for (const auto& h : planes) poly = clip_polygon_half_plane(poly, h.a, h.b, h.c);
    return poly;
}

}  // namespace

std::vector<Polygon> polygons_from_runs(std::span<const Point> points,
                                        std::span<const unsigned char> runs) {
    std::vector<Polygon> out;
    std::size_t at = 0;
    for (unsigned char run : runs) {
        // Zero padding or a run past the end stops the split and keeps the polygons already made.
        // Runs {6, 6} over 12 points give points 0 to 5 and 6 to 11.
        if (run == 0 || at + run > points.size()) break;
        out.emplace_back(points.begin() + std::ptrdiff_t(at),
                         points.begin() + std::ptrdiff_t(at + run));
        at += run;
    }
    return out;
}

std::vector<Polygon> wing_polygons(unsigned kind) {
    return expand(kWings[kind & 7]);
}

std::vector<Polygon> crest_polygons(unsigned kind) {
    return expand(kCrests[kind & 7]);
}

std::vector<Polygon> totem_polygons(unsigned kind) {
    // Reduced before the wave tests so that they see the table's index: 24 becomes 8 and is a
    // wave.
    kind &= 15;
    if (kind == 8) return {wave_polygon(8, 18.5, 0, 1)};
    if (kind == 13) return {wave_polygon(16, 15, 5.5, 8)};
    return expand(kTotems[kind]);
}

Polygon clip_polygon_half_plane(const Polygon& poly, double a, double b, double c) {
    Polygon out;
    // The call to back() below needs at least one point.
    if (poly.empty()) return out;
    auto dist = [&](Point p) { return a * p.x + b * p.y + c; };
    // The small tolerance counts a vertex on the line as inside despite rounding error in its
    // distance.
    constexpr double kInside = -1e-7;
    // Starting from the last point makes the closing edge the first one tested.
    Point prev = poly.back();
    double d_prev = dist(prev);
    for (const Point& cur : poly) {
        double d_cur = dist(cur);
        bool prev_in = d_prev >= kInside, cur_in = d_cur >= kInside;
        if (prev_in != cur_in) {
            // The share of the way from prev to cur at which the distance reaches 0. For x >= 50,
            // an edge from (40, 0) to (60, 10) has distances -10 and 10, so t = -10 / -20 = 0.5
            // and the crossing is (50, 5). Nearly equal distances would divide by almost 0, so
            // prev is used instead.
            double t = std::abs(d_prev - d_cur) < 1e-9 ? 0 : d_prev / (d_prev - d_cur);
            out.push_back(
                {round1(prev.x + t * (cur.x - prev.x)), round1(prev.y + t * (cur.y - prev.y))});
        }
        // Added after the crossing, which keeps the outline in order when an edge enters the kept
        // side.
        if (cur_in) out.push_back(cur);
        prev = cur;
        d_prev = d_cur;
    }
    return out;
}

Polygon clip_rect_box(const Polygon& poly, double x0, double y0, double x1, double y1) {
    // One plane per side: left, right, top, bottom. Swapped corners, with x0 > x1 or y0 > y1,
    // leave nothing.
    return clip_all(poly, {{1, 0, -x0}, {-1, 0, x1}, {0, 1, -y0}, {0, -1, y1}});
}

Polygon scale_about_centre(const Polygon& poly, double factor) {
    Polygon out;
    out.reserve(poly.size());
    // A factor of 0.5 moves x = 18 to (18 - 50) * 0.5 + 50 = 34. Results are not rounded, unlike
    // clip crossings.
    for (const auto& p : poly) out.push_back({(p.x - 50) * factor + 50, (p.y - 50) * factor + 50});
    return out;
}

std::vector<Polygon> get_division_polygons(unsigned index, const Polygon& f, bool small) {
    std::vector<Polygon> out;
    switch (index & 7) {
        case 0:  // quarterly
            // With y growing downwards, these are the top right and bottom left quarters.
            out.push_back(clip_rect_box(f, 50, 0, 100, 50));
            out.push_back(clip_rect_box(f, 0, 50, 50, 100));
            break;
        case 1:  // per-pale
            out.push_back(clip_polygon_half_plane(f, 1, 0, -50));
            break;
        case 2:  // per-fess
            out.push_back(clip_polygon_half_plane(f, 0, 1, -50));
            break;
        case 3:  // per-bend
            // Keeps x >= y, the part above the diagonal from top left to bottom right.
            out.push_back(clip_polygon_half_plane(f, 1, -1, 0));
            break;
        case 4:  // savoy-cross
            // Two bars 15 wide, returned as separate polygons that overlap at the centre.
            out.push_back(clip_rect_box(f, 42.5, 0, 57.5, 100));
            out.push_back(clip_rect_box(f, 0, 42.5, 100, 57.5));
            break;
        case 5: {  // saltire
            double w = small ? 9.5 : 7.5;
            // The first pair keeps |x - y| <= w, the second |x + y - 100| <= w, giving two
            // diagonal bands. Measured across, a band is 2w / sqrt(2) wide: about 10.6 for 7.5 and
            // 13.4 for 9.5.
            out.push_back(clip_all(f, {{1, -1, w}, {-1, 1, w}}));
            out.push_back(clip_all(f, {{1, 1, -(100 - w)}, {-1, -1, 100 + w}}));
            break;
        }
        case 6:  // paly
            if (small) {
                out.push_back(clip_rect_box(f, 40, 0, 60, 100));
            } else {
                // Bars 10 wide with gaps of 13, from 22 to 78, so the set is centred on 50.
                for (double x0 : {22.0, 45.0, 68.0})
                    out.push_back(clip_rect_box(f, x0, 0, x0 + 10, 100));
            }
            break;
        case 7:  // chevron
            // Left and right halves of a band 16 high with its point at the top. Both span y = 16
            // to 32 at x = 50, so they meet there; at x = 40 the left half spans 26 to 42.
            out.push_back(clip_all(f, {{-1, 0, 50}, {1, 1, -66}, {-1, -1, 82}}));
            out.push_back(clip_all(f, {{1, 0, -50}, {-1, 1, 34}, {1, -1, -18}}));
            break;
    }
    // A clip region that misses the field leaves an empty outline, so the result can hold fewer
    // shapes than the case pushed.
    std::erase_if(out, [](const Polygon& p) { return p.size() <= 2; });
    return out;
}

}  // namespace runemark
