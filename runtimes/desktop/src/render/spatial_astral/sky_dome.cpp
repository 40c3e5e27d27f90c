/*
 * Draws a sky dome as SVG text and places its raster in a card. The view function reads mode,
 * title and mask from the node, then passes the reader on to the SVG builder, which reads the
 * obstruction profile only in satellite mode. Each azimuth and altitude pair goes through one
 * polar projection, so grid, bodies, sectors and passes line up. Elements are appended back to
 * front, because SVG paints later ones over earlier ones. Bodies, tracks and passes are constant
 * tables.
 */
#include "render/spatial_astral/sky_dome.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/spatial_astral/astral_card.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/svg/svg_raster.hpp"

namespace spatial_astral {
namespace {

// In units of the 400 by 400 view box. The SVG literals below repeat these values as 200.0 and
// 166.0, and the mask path uses 34.0 and 366.0 (centre minus and plus horizon), so a change here
// has to be made there as well.
constexpr double kCentre = 200, kHorizon = 166;

struct SkyPoint {
    double x, y;
};

// Projects degrees onto the disc: the radius falls linearly from 166 at the horizon to 0 at the
// zenith. Taking 90 from the azimuth puts north at the top, and since y grows downwards in SVG,
// azimuth runs clockwise. Azimuth 0 at altitude 0 gives (200, 34); azimuth 90 gives (366, 200).
SkyPoint sky_point(double azimuth, double altitude) {
    // The clamp keeps points on the disc: below the horizon they land on the rim, above 90 at the
    // centre. Azimuth needs no such step, as sine and cosine repeat every 360 degrees.
    const double r = kHorizon * (90 - std::clamp(altitude, 0.0, 90.0)) / 90;
    const double theta = (azimuth - 90) * std::numbers::pi / 180;
    return {kCentre + r * std::cos(theta), kCentre + r * std::sin(theta)};
}

std::string xy(SkyPoint p) {
    return fixed1(p.x) + "," + fixed1(p.y);
}
// "M" at the first point and "L" to each further one, without separators.
std::string track(const std::vector<SkyPoint>& points) {
    std::string d;
    for (std::size_t i = 0; i < points.size(); ++i) d += (i ? "L" : "M") + xy(points[i]);
    return d;
}

// Position in degrees, azimuth first; name and colour go into the SVG unescaped, so they must stay
// free of markup characters.
struct Body {
    const char* name;
    const char* colour;
    double azimuth, altitude;
};
constexpr Body kBodies[] = {{"♃ Jupiter", "#fbbf24", 142, 49}, {"☽ Moon", "#f8fafc", 188, 57},
                            {"♂ Mars", "#f87171", 224, 44},    {"♀ Venus", "#f472b6", 258, 22},
                            {"★ Sirius", "#38bdf8", 164, 31},  {"★ Vega", "#a78bfa", 52, 68}};
// (altitude, azimuth)
constexpr std::pair<double, double> kAstroTrack[] = {{8, 75},   {34, 115}, {54, 155},
                                                     {58, 195}, {42, 235}, {12, 275}};

// The third point also places the satellite marker, and `locked` adds the beam from the centre.
struct Pass {
    const char* name;
    const char* colour;
    std::pair<double, double> points[4];  // (azimuth, altitude)
    bool locked;
};
constexpr Pass kPasses[] = {
    {"STARLINK-3104", "#38bdf8", {{312, 22}, {348, 58}, {42, 71}, {96, 31}}, true},
    {"STARLINK-5219", "#2ec8ae", {{218, 24}, {176, 48}, {132, 39}, {104, 18}}, false},
    {"ISS (ZARYA)", "#fbbf24", {{262, 15}, {295, 44}, {336, 52}, {24, 20}}, false}};

// Obstruction altitude for each 30 degree sector, clockwise from north. With a mask of 25, the
// values 32, 28, 26, 35 and 38 exceed it, so sectors 0, 1, 9, 10 and 11 are drawn.
constexpr double kDefaultObstructions[] = {32, 28, 18, 12, 10, 14, 12, 15, 20, 26, 35, 38};

// The defaults apply only when the prop is missing or not an array; an empty array stays empty and
// draws no sectors. Entries past the twelfth are ignored, since twelve sectors close the circle.
std::vector<double> obstruction_profile(const runtime::PropReader& node) {
    const core::JsonValue* v = node.json("obstructions");
    const core::JsonArray* items = v ? v->if_array() : nullptr;
    if (!items) return {std::begin(kDefaultObstructions), std::end(kDefaultObstructions)};
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min<std::size_t>(items->size(), 12); ++i)
        out.push_back((*items)[i].is_number() ? (*items)[i].as_f64() : 0);
    return out;
}

}  // namespace

// Only numbers from the node reach this text, the rest being constants, which is why nothing is
// escaped. A node string added here would need escaping first.
std::string build_sky_dome_svg(const runtime::PropReader& node, bool astro,
                               double min_elevation) {
    const char* background = astro ? "#080b1a" : "#06101e";
    const std::string accent = astro ? "#6366f1" : "#38bdf8";
    std::string s;
    s +=
        R"(<rect x="0" y="0" width="400" height="400" fill=")" + std::string(background) + R"("/>)";
    s += R"(<circle cx="200.0" cy="200.0" r="166.0" fill="#0b172a" stroke=")" + accent +
         R"(" stroke-opacity="0.55" stroke-width="1.3"/>)";
    for (int altitude : {30, 60}) {
        // The same linear scale as the projection: altitude 30 gives radius 110.7 and altitude 60
        // gives 55.3.
        const double r = kHorizon * (90 - altitude) / 90;
        s += R"(<circle cx="200.0" cy="200.0" r=")" + fixed1(r) + R"(" fill="none" stroke=")" + accent +
             R"(" stroke-opacity="0.22" stroke-width="0.9" stroke-dasharray="3 3"/>)";
        s += R"(<text x="204.0" y=")" + fixed1(kCentre - r + 10) +
             R"(" fill="#64748b" font-family="monospace" font-size="8.5">)" +
             std::to_string(altitude) + "°</text>";
    }
    // Spokes every 30 degrees, which are also the edges of the obstruction sectors.
    for (int az = 0; az < 360; az += 30) {
        const auto p = sky_point(az, 0);
        s += R"(<line x1="200.0" y1="200.0" x2=")" + fixed1(p.x) + R"(" y2=")" + fixed1(p.y) +
             R"(" stroke=")" + accent + R"(" stroke-opacity="0.16" stroke-width="0.8"/>)";
    }
    constexpr std::pair<const char*, int> kCompass[] = {
        {"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};
    for (auto [letter, az] : kCompass) {
        const auto p = sky_point(az, 0);
        // SVG places text by its baseline, so 4 units down roughly centres the letter on the rim
        // point.
        s += R"(<text x=")" + fixed1(p.x) + R"(" y=")" + fixed1(p.y + 4) +
             R"(" text-anchor="middle" fill="#e2e8f0" font-family="monospace" font-size="11" )"
             R"(font-weight="bold">)" +
             letter + "</text>";
    }
    if (astro) {
        std::vector<SkyPoint> points;
        // This table holds altitude first, unlike the passes, so the bindings are swapped for the
        // call.
        for (auto [alt, az] : kAstroTrack) points.push_back(sky_point(az, alt));
        s += R"(<path d=")" + track(points) +
             R"(" fill="none" stroke="#fbbf24" stroke-opacity="0.55" stroke-width="1.3" )"
             R"(stroke-dasharray="5 3"/>)";
        for (const auto& b : kBodies) {
            const auto p = sky_point(b.azimuth, b.altitude);
            const std::string at = R"(cx=")" + fixed1(p.x) + R"(" cy=")" + fixed1(p.y) + R"(")";
            s += "<circle " + at + R"( r="7" fill=")" + b.colour + R"(" fill-opacity="0.22"/>)";
            s += "<circle " + at + R"( r="3.2" fill=")" + b.colour + R"("/>)";
            s += R"(<text x=")" + fixed1(p.x + 6) + R"(" y=")" + fixed1(p.y - 4) +
                 R"(" fill="#e2e8f0" font-family="sans-serif" font-size="9.5">)" + b.name +
                 "</text>";
        }
    } else {
        // The drawn mask stays between 5 and 60 degrees, so the ring never reaches the rim or
        // shrinks to the centre. A mask of 25 gives radius 119.9.
        const double e = std::clamp(min_elevation, 5.0, 60.0);
        const double rm = kHorizon * (90 - e) / 90;
        const std::string r = fixed1(rm);
        // Two circles in one path: the even-odd rule leaves the inner one empty and tints only the
        // band between rim and mask. Each circle is two half arcs, because SVG drops an arc whose
        // end equals its start.
        s += R"(<path d="M 200.0 34.0 A 166.0 166.0 0 1 0 200.0 366.0 A 166.0 166.0 0 1 0 )"
             R"(200.0 34.0 M 200.0 )" +
             fixed1(kCentre - rm) + " A " + r + " " + r + " 0 1 1 200.0 " + fixed1(kCentre + rm) + " A " +
             r + " " + r + " 0 1 1 200.0 " + fixed1(kCentre - rm) +
             R"( Z" fill="#ef4444" fill-opacity="0.16" fill-rule="evenodd"/>)";
        s += R"(<circle cx="200.0" cy="200.0" r=")" + r +
             R"(" fill="none" stroke="#f87171" stroke-opacity="0.65" stroke-width="1.1" )"
             R"(stroke-dasharray="4 3"/>)";
        const auto profile = obstruction_profile(node);
        for (std::size_t j = 0; j < profile.size(); ++j) {
            // Compared with the mask as asked for, not as clamped for drawing.
            if (!(profile[j] > min_elevation)) continue;
            // The last sector runs from 330 to 360, which projects onto the same place as 0.
            const double a0 = 30.0 * static_cast<double>(j), a1 = a0 + 30;
            // Four corners, two on the rim and two at the obstruction's altitude, joined by
            // straight lines. Sector 0 starts at 200.0,34.0 and goes to 283.0,56.2 before turning
            // inwards.
            s += R"(<path d="M )" + xy(sky_point(a0, 0)) + " L " + xy(sky_point(a1, 0)) + " L " +
                 xy(sky_point(a1, profile[j])) + " L " + xy(sky_point(a0, profile[j])) +
                 R"( Z" fill="#f43f5e" fill-opacity="0.28"/>)";
        }
        for (const auto& pass : kPasses) {
            std::vector<SkyPoint> points;
            for (auto [az, alt] : pass.points) points.push_back(sky_point(az, alt));
            const auto sat = points[2];
            s += R"(<path d=")" + track(points) + R"(" fill="none" stroke=")" + pass.colour +
                 R"(" stroke-opacity="0.72" stroke-width="1.5" stroke-dasharray="4 2"/>)";
            s += R"(<circle cx=")" + fixed1(sat.x) + R"(" cy=")" + fixed1(sat.y) + R"(" r="4.2" fill=")" +
                 pass.colour + R"(" stroke="#ffffff" stroke-width="1"/>)";
            s += R"(<text x=")" + fixed1(sat.x + 7) + R"(" y=")" + fixed1(sat.y - 5) + R"(" fill=")" +
                 pass.colour + R"(" font-family="monospace" font-size="9" font-weight="bold">)" +
                 pass.name + "</text>";
            if (pass.locked) {
                s += R"(<line x1="200.0" y1="200.0" x2=")" + fixed1(sat.x) + R"(" y2=")" + fixed1(sat.y) +
                     R"(" stroke="#38bdf8" stroke-width="2.2"/>)";
                s += R"(<circle cx=")" + fixed1(sat.x) + R"(" cy=")" + fixed1(sat.y) +
                     R"(" r="9" fill="none" stroke="#38bdf8" stroke-width="1.2"/>)";
            }
        }
    }
    // Painted last, so it covers the inner ends of the spokes and of the lock line.
    s += R"(<circle cx="200.0" cy="200.0" r="4" fill="#2ec8ae" stroke="#ffffff" )"
         R"(stroke-width="1.2"/>)";
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400" )"
           R"(viewBox="0 0 400 400">)" +
           s + "</svg>";
}

ui::Element render_sky_dome_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    const auto mode = input.text("mode");
    // Letter case is ignored; a missing or different mode gives the satellite view.
    const bool astro = mode && runtime::ascii_lower(*mode) == "astro";
    const std::string title =
        input.text("title")
            .value_or(astro ? "Local Horizon Celestial Dome" : "Polar Az/El Satellite Sky Dome");
    const double min_elevation =
        input.number("minElevation").value_or(25);
    // Shows the mask as given: 70 reads as 70 here, while the ring is drawn at 60.
    const std::string badge =
        astro ? "ASTRO · ZENITH 90°" : "DISHY LOCK · ≥" + fixed(min_elevation, 0) + "°";

    auto card = astral_card(title, badge, theme);
    // If no raster comes back, the card is still returned with its title and badge.
    if (auto raster = ui::render_svg_trusted(build_sky_dome_svg(input.read, astro, min_elevation)))
        card.child(ui::div()
                       .w_full()
                       .h(330)
                       .shrink(0)
                       .rounded(theme.radius_sm)
                       .overflow_hidden()
                       .child(ui::img(raster->image, ui::ImageFit::Contain).size_full()));
    return card;
}

}  // namespace spatial_astral
