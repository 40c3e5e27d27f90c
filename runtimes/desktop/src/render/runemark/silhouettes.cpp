/*
 * Holds the avatar outlines and turns them into polygons or SVG path data. A name is looked up in
 * one table, whose row describes the outline as fixed points, a chain of segments or a wave around
 * the centre. Shapes are kept in design units, a 100 by 100 box centred on (50, 50) with y
 * pointing down, and become pixels in append_point or scale_polygon. The polygon and the drawn
 * path come from the same row, so a change to a row has to keep the two in step.
 */
#include "render/runemark/silhouettes.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

constexpr double kPi = std::numbers::pi;

// A ripple around the centre: n steps per turn at radius base + amp * cos(freq * angle). A
// whole-number freq makes the ripple meet itself after one turn.
struct Wave {
    unsigned n;
    double base, amp, freq;
};

// Segments carry no start point of their own; each begins where the one before ended. The span
// does not own its segments, so the array behind it must outlive the chain.
struct Chain {
    Point start;
    std::span<const PathSeg> segments;
};

using S = PathSeg;

// Runs clockwise from the top middle, and the last segment ends on the chain's start (50, 5.5).
// All the chains here close this way, which lets the sampler drop the doubled point.
constexpr std::array kAppSquircle{
    S::cubic({80, 5.5}, {94.5, 20}, {94.5, 50}), S::cubic({94.5, 80}, {80, 94.5}, {50, 94.5}),
    S::cubic({20, 94.5}, {5.5, 80}, {5.5, 50}), S::cubic({5.5, 20}, {20, 5.5}, {50, 5.5})};
// Starts at the top left corner, so the first line is the top edge. Left and right mirror each
// other about x = 50: 89.2 pairs with 10.8, and 77.2 with 22.8.
constexpr std::array kHeaterShield{S::line({88, 7}), S::cubic({89.2, 28}, {86.4, 48.5}, {77.2, 67}),
                                   S::cubic({69.8, 81.8}, {60.2, 90.6}, {50, 95}),
                                   S::cubic({39.8, 90.6}, {30.2, 81.8}, {22.8, 67}),
                                   S::cubic({13.6, 48.5}, {10.8, 28}, {12, 7})};
constexpr std::array kIberianShield{S::line({87, 8}), S::line({87, 56}),
                                    S::cubic({87, 76.4}, {70.4, 93}, {50, 93}),
                                    S::cubic({29.6, 93}, {13, 76.4}, {13, 56}), S::line({13, 8})};
constexpr std::array kBastionShield{
    S::cubic({65, 6}, {79, 9.5}, {89, 15}),     S::cubic({90.8, 37}, {86.5, 59}, {74, 78.5}),
    S::cubic({66, 90}, {57.5, 94.2}, {50, 96}), S::cubic({42.5, 94.2}, {34, 90}, {26, 78.5}),
    S::cubic({13.5, 59}, {9.2, 37}, {11, 15}),  S::cubic({21, 9.5}, {35, 6}, {50, 6})};
constexpr std::array kPortraitCrest{
    S::cubic({76, 4}, {94, 23}, {94, 49.5}), S::cubic({94, 76}, {75, 95}, {50, 95}),
    S::cubic({25, 95}, {6, 76}, {6, 49.5}), S::cubic({6, 23}, {24, 4}, {50, 4})};
constexpr std::array kSwissEscutcheon{S::line({87, 8}), S::line({87, 53}),
                                      S::cubic({87, 76.5}, {70.5, 94}, {50, 94}),
                                      S::cubic({29.5, 94}, {13, 76.5}, {13, 53}), S::line({13, 8})};

// Fixed outlines list their corners clockwise without repeating the first one, since the path
// writer closes them with "Z".
constexpr std::array<Point, 6> kIsoCube{
    {{50, 5}, {90, 26}, {90, 74}, {50, 95}, {10, 74}, {10, 26}}};
constexpr std::array<Point, 6> kGemHexagon{
    {{50, 4}, {89.8, 27}, {89.8, 73}, {50, 96}, {10.2, 73}, {10.2, 27}}};
// Each side has a shallow notch: the top edge at y = 7 dips to 10 between x = 46 and 54.
constexpr std::array<Point, 24> kSiliconDie{
    {{20, 7},  {43, 7},  {46, 10}, {54, 10}, {57, 7},  {80, 7},  {93, 20}, {93, 43},
     {90, 46}, {90, 54}, {93, 57}, {93, 80}, {80, 93}, {57, 93}, {54, 90}, {46, 90},
     {43, 93}, {20, 93}, {7, 80},  {7, 57},  {10, 54}, {10, 46}, {7, 43},  {7, 20}}};
constexpr std::array<Point, 16> kLedgerSeal{{{16, 10},
                                             {84, 10},
                                             {92, 18},
                                             {92, 38},
                                             {83, 45},
                                             {83, 55},
                                             {92, 62},
                                             {92, 82},
                                             {84, 90},
                                             {16, 90},
                                             {8, 82},
                                             {8, 62},
                                             {17, 55},
                                             {17, 45},
                                             {8, 38},
                                             {8, 18}}};
// Ten corners, as the two side points at y = 50 count too.
constexpr std::array<Point, 10> kCyberOctagon{{{31, 6},
                                               {69, 6},
                                               {92, 26},
                                               {95, 50},
                                               {88, 76},
                                               {68, 94},
                                               {32, 94},
                                               {12, 76},
                                               {5, 50},
                                               {8, 26}}};
constexpr std::array<Point, 8> kForgeLozenge{
    {{45, 5}, {55, 5}, {95, 45}, {95, 55}, {55, 95}, {45, 95}, {5, 55}, {5, 45}}};
constexpr std::array<Point, 16> kTetherAnchor{{{36, 9},
                                               {64, 9},
                                               {82, 19},
                                               {90, 36},
                                               {96, 42},
                                               {96, 58},
                                               {90, 64},
                                               {82, 81},
                                               {64, 91},
                                               {36, 91},
                                               {18, 81},
                                               {10, 64},
                                               {4, 58},
                                               {4, 42},
                                               {10, 36},
                                               {18, 19}}};
constexpr std::array<Point, 6> kVaultKeystone{
    {{22, 8}, {78, 8}, {93, 28}, {80, 92}, {20, 92}, {7, 28}}};
constexpr std::array<Point, 16> kTinketPuzzle{{{22, 12},
                                               {40, 12},
                                               {43, 5},
                                               {57, 5},
                                               {60, 12},
                                               {78, 12},
                                               {88, 22},
                                               {88, 40},
                                               {95, 43},
                                               {95, 57},
                                               {88, 60},
                                               {88, 78},
                                               {78, 88},
                                               {22, 88},
                                               {12, 78},
                                               {12, 22}}};
constexpr std::array<Point, 8> kContractTablet{
    {{24, 6}, {76, 6}, {90, 18}, {90, 82}, {76, 94}, {24, 94}, {10, 82}, {10, 18}}};
constexpr std::array<Point, 8> kOctagonalSignet{
    {{30.8, 6}, {69.2, 6}, {94, 30.8}, {94, 69.2}, {69.2, 94}, {30.8, 94}, {6, 69.2}, {6, 30.8}}};
constexpr std::array<Point, 4> kHeraldicLozenge{{{50, 4}, {93, 50}, {50, 96}, {7, 50}}};

// One row per named silhouette: its base outline (a wave, a chain or fixed points) and, for the
// curved ones, the smooth path (a wave with its own step count, or the same chain).
struct Silhouette {
    // Compared byte for byte, so case and hyphens matter.
    std::string_view name;
    // When not empty this wins over the chain and the wave for the polygon. Such rows set no chain
    // or smooth wave, so they are drawn with straight lines.
    std::span<const Point> fixed;
    const Chain* chain = nullptr;
    Wave wave{};         // base outline when neither fixed nor chain
    Wave smooth_wave{};  // smooth path when n > 0
};

// Named constants because a table row keeps a pointer to its chain, which needs an object that
// lasts as long as the table. The start must equal the end of the last segment.
constexpr Chain kS1{{50, 5.5}, kAppSquircle};
constexpr Chain kS2{{12, 7}, kHeaterShield};
constexpr Chain kS3{{13, 8}, kIberianShield};
constexpr Chain kS4{{50, 6}, kBastionShield};
constexpr Chain kS5{{50, 4}, kPortraitCrest};
constexpr Chain kS6{{13, 8}, kSwissEscutcheon};

// With amp 0 the radius stays at 44, which gives the plain 32-sided outline for names not in the
// table.
constexpr Wave kDefaultWave{32, 44, 0, 1};

// Both waves of a row share base, amp and freq; the step counts differ because one counts corners
// and the other curves. In "mint-lozenge", 16 corners over 8 ripples alternate between radius 46
// and 36.4. Keep the declared 24 equal to the number of rows, as a spare element would be a row
// with an empty name and no shape.
constexpr std::array<Silhouette, 24> kSilhouettes{{
    {"iso-cube", kIsoCube},
    {"gem-hexagon", kGemHexagon},
    {"wax-rosette", {}, nullptr, {72, 42.2, 3.8, 12}, {24, 42.2, 3.8, 12}},
    {"minted-coin", {}, nullptr, {96, 44.6, 1.4, 24}, {48, 44.6, 1.4, 24}},
    {"silicon-die", kSiliconDie},
    {"ledger-seal", kLedgerSeal},
    {"app-squircle", {}, &kS1},
    {"mint-lozenge", {}, nullptr, {16, 41.2, 4.8, 8}, {24, 41.2, 4.8, 8}},
    {"heater-shield", {}, &kS2},
    {"cyber-octagon", kCyberOctagon},
    {"forge-lozenge", kForgeLozenge},
    {"tether-anchor", kTetherAnchor},
    {"iberian-shield", {}, &kS3},
    {"bastion-shield", {}, &kS4},
    {"sovereign-star", {}, nullptr, {64, 41.2, 5, 8}, {24, 41.2, 5, 8}},
    {"portrait-crest", {}, &kS5},
    {"twin-flow-seal", {}, nullptr, {36, 43, 3, 6}, {24, 43, 3, 6}},
    {"vault-keystone", kVaultKeystone},
    {"tinket-puzzle", kTinketPuzzle},
    {"contract-tablet", kContractTablet},
    {"swiss-escutcheon", {}, &kS6},
    {"octagonal-signet", kOctagonalSignet},
    {"heraldic-lozenge", kHeraldicLozenge},
    {"fellowship-quatrefoil", {}, nullptr, {64, 41.5, 4.5, 4}, {16, 41.5, 4.5, 4}},
}};

// The pointer refers to the static table and stays valid; null means that the name is not listed.
const Silhouette* find_silhouette(std::string_view name) {
    for (const auto& s : kSilhouettes)
        if (s.name == name) return &s;
    return nullptr;
}

Point rounded(Point p) {
    return {round1(p.x), round1(p.y)};
}

// A design point as pixel text "X,Y", scaled about the centre.
void append_point(std::string& out, Point p, double size, double scale) {
    // At size 200 and scale 0.9, x = 80 becomes (30 * 0.9 + 50) * 2 = 154. Rounding happens last,
    // in append_num, so callers can pass unrounded control points.
    append_num(out, ((p.x - 50) * scale + 50) * size / 100);
    out.push_back(',');
    append_num(out, ((p.y - 50) * scale + 50) * size / 100);
}

// The four weights add up to 1, so t = 0 gives p0 and t = 1 gives e. Halfway they are 1/8, 3/8,
// 3/8 and 1/8.
Point lerp_cubic(Point p0, Point c1, Point c2, Point e, double t) {
    double mt = 1 - t;
    double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * e.x, a * p0.y + b * c1.y + c * c2.y + d * e.y};
}

}  // namespace

// Starts at the top and goes clockwise on screen. With n = 0 the loop does not run and the polygon
// is empty.
Polygon wave_polygon(unsigned n, double base, double amp, double freq) {
    Polygon out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        double phi = i * 2 * kPi / n - kPi / 2;
        // Adding the quarter turn back measures the ripple from the top, so point 0 lies on a
        // crest at radius base + amp.
        double r = base + amp * std::cos((phi + kPi / 2) * freq);
        out.push_back(rounded({50 + r * std::cos(phi), 50 + r * std::sin(phi)}));
    }
    return out;
}

// Draws the wave as n cubic curves that match its position and direction at each step, so
// neighbouring curves join without a corner.
std::string wave_bezier_svg_path(unsigned n, double base, double amp, double freq, double size,
                                 double scale) {
    // Has to return before the remainder by n below, which is undefined for zero.
    if (n == 0) return "Z";
    double delta = 2 * kPi / n;
    // Gives the point at step i and, in t, the derivative of the curve with respect to the angle
    // phi.
    auto point = [&](unsigned i, Point& p, Point& t) {
        // The remainder maps step n back to step 0, so the last curve ends exactly on the first
        // point rather than a rounding error away.
        double phi = (i % n) * delta - kPi / 2;
        double psi = (phi + kPi / 2) * freq;
        double r = base + amp * std::cos(psi);
        // The derivative of r by phi; the tangent below needs it for the product rule on r *
        // cos(phi) and r * sin(phi).
        double dr = -amp * freq * std::sin(psi);
        p = {50 + r * std::cos(phi), 50 + r * std::sin(phi)};
        t = {dr * std::cos(phi) - r * std::sin(phi), dr * std::sin(phi) + r * std::cos(phi)};
    };
    std::string out = "M ";
    Point prev, prev_t;
    point(0, prev, prev_t);
    append_point(out, prev, size, scale);
    for (unsigned i = 1; i <= n; ++i) {
        Point p, t;
        point(i, p, t);
        out += " C ";
        // A cubic's control lies one third of the step along the tangent. With 24 steps and a
        // crest radius of 46, delta / 3 is about 0.087 and the first control sits about 4 units to
        // the right of the top point.
        append_point(out, {prev.x + prev_t.x * delta / 3, prev.y + prev_t.y * delta / 3}, size,
                     scale);
        out.push_back(' ');
        // The arriving control goes backwards from the end point, hence the minus sign.
        append_point(out, {p.x - t.x * delta / 3, p.y - t.y * delta / 3}, size, scale);
        out.push_back(' ');
        append_point(out, p, size, scale);
        prev = p;
        prev_t = t;
    }
    out += " Z";
    return out;
}

// Flattens a chain into corners, so that clipping can work on straight edges.
Polygon sample_cubic_chain(std::span<const PathSeg> segments, Point start) {
    Polygon out;
    out.push_back(rounded(start));
    Point current = start;
    for (const auto& seg : segments) {
        // Steps 1 to 9 give the inner points and the shared line below adds the end, ten in all. A
        // line adds just its end.
        if (seg.kind == PathSeg::Kind::Cubic)
            for (int k = 1; k <= 9; ++k)
                out.push_back(rounded(lerp_cubic(current, seg.c1, seg.c2, seg.end, k / 10.0)));
        out.push_back(rounded(seg.end));
        // Keeps the unrounded end, so rounding does not carry over into the next curve.
        current = seg.end;
    }
    // The points are on a 0.1 grid, so a distance under 0.05 means the same grid point. The
    // squircle gives 1 + 4 * 10 = 41 points, and dropping the doubled one leaves 40.
    if (out.size() >= 3 &&
        std::hypot(out.front().x - out.back().x, out.front().y - out.back().y) < 0.05)
        out.pop_back();
    return out;
}

std::string render_cubic_chain_svg_path(std::span<const PathSeg> segments, Point start, double size,
                                        double scale) {
    std::string out = "M ";
    append_point(out, start, size, scale);
    for (const auto& seg : segments) {
        // A cubic writes its two controls first; the end point is written after the branch for
        // both kinds.
        if (seg.kind == PathSeg::Kind::Cubic) {
            out += " C ";
            append_point(out, seg.c1, size, scale);
            out.push_back(' ');
            append_point(out, seg.c2, size, scale);
            out.push_back(' ');
        } else {
            out += " L ";
        }
        append_point(out, seg.end, size, scale);
    }
    out += " Z";
    return out;
}

// Uses the same mapping as append_point but returns numbers. At size 200 and scale 0.5, (90, 26)
// becomes (140, 76).
Polygon scale_polygon(const Polygon& points, double size, double scale) {
    Polygon out;
    out.reserve(points.size());
    for (const auto& p : points)
        out.push_back(rounded(
            {((p.x - 50) * scale + 50) * size / 100, ((p.y - 50) * scale + 50) * size / 100}));
    return out;
}

// The first description that a row has decides: fixed points, then the chain, then the wave. Fixed
// points are copied as they stand, without rounding.
Polygon get_silhouette_base(std::string_view name) {
    const Silhouette* s = find_silhouette(name);
    if (!s)
        return wave_polygon(kDefaultWave.n, kDefaultWave.base, kDefaultWave.amp, kDefaultWave.freq);
    if (!s->fixed.empty()) return Polygon(s->fixed.begin(), s->fixed.end());
    if (s->chain) return sample_cubic_chain(s->chain->segments, s->chain->start);
    return wave_polygon(s->wave.n, s->wave.base, s->wave.amp, s->wave.freq);
}

// Prefers true curves: a chain is written as cubics and lines, a wave as smooth cubics. Fixed
// outlines and unknown names fall through to straight lines between the polygon's corners.
std::string get_silhouette_svg_path(std::string_view name, double size, double scale) {
    const Silhouette* s = find_silhouette(name);
    if (s && s->chain)
        return render_cubic_chain_svg_path(s->chain->segments, s->chain->start, size, scale);
    if (s && s->smooth_wave.n > 0) {
        const Wave& w = s->smooth_wave;
        return wave_bezier_svg_path(w.n, w.base, w.amp, w.freq, size, scale);
    }
    // From here on the points are pixels, so no further scaling may be applied. At size 100 and
    // scale 1, "iso-cube" begins "M 50,5 L 90,26".
    Polygon points = scale_polygon(get_silhouette_base(name), size, scale);
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        out += i == 0 ? "M " : " L ";
        append_num(out, points[i].x);
        out.push_back(',');
        append_num(out, points[i].y);
    }
    out += " Z";
    return out;
}

}  // namespace runemark
