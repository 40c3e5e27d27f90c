/*
 * Draws the world as SVG text, either as an orthographic globe or as a flat equirectangular map.
 * build_globe_svg picks the builder, and each builder appends elements to one string from back to
 * front, so the order of the blocks is the stacking order. Both share the land rings, the shell
 * and city tables, orbit_sample, daylight and great_circle_point; they differ in the projection
 * and in how paths are broken, at the horizon on the globe and at the frame's edge on the map.
 * Angles are degrees at function borders and radians inside, apart from the orbit argument u.
 */
#include "render/spatial_astral/globe_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/xml_text.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_astral {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;
constexpr double kWidth = 680;

// The fixed sun: subsolar point 18.5° N, 42° W.
constexpr double kSunX = 0.7047418172442956, kSunY = -0.634552382432573,
                 kSunZ = 0.31730465640509214;
// Sine, cosine and tangent of the 18.5° declination. These, the vector above, kSunLon and the
// sun's height factor in build_flat describe one sun position and must be changed together.
constexpr double kSinDecl = 0.31730465640509214, kCosDecl = 0.9483236552061993,
                 kTanDecl = 0.33459531950207316;
constexpr double kSunLon = -42;

struct Shell {
    const char* id;
    double inclination;
    int planes;
    int satellites;
    double altitude_km;
    const char* colour;
};
// `planes` orbits are spread evenly over 360° of node, each with `satellites` craft; the id is
// what a selection is compared with.
constexpr Shell kShells[] = {{"leo", 53.0, 6, 8, 550, "#38bdf8"},
                             {"polar", 82.0, 3, 6, 560, "#a78bfa"},
                             {"iss", 51.6, 1, 2, 420, "#fbbf24"},
                             {"meo", 55.0, 2, 4, 1200, "#34d399"}};

// The weight w scales the size of a city's night light, so 1.0 is the largest in the table.
struct City {
    double lat, lon, w;
};
constexpr City kCities[] = {
    {35.68, 139.69, 1.0},   {31.23, 121.47, 1.0},   {40.71, -74.01, 1.0},   {51.51, -0.13, 0.95},
    {48.86, 2.35, 0.9},     {34.05, -118.24, 0.92}, {1.35, 103.82, 0.88},   {25.2, 55.27, 0.85},
    {19.08, 72.88, 0.92},   {-23.55, -46.63, 0.9},  {-33.87, 151.21, 0.82}, {30.04, 31.24, 0.86},
    {52.52, 13.4, 0.84},    {39.9, 116.41, 0.96},   {37.57, 126.98, 0.92},  {22.32, 114.17, 0.9},
    {37.77, -122.42, 0.88}, {41.88, -87.63, 0.84},  {43.65, -79.38, 0.8},   {19.43, -99.13, 0.88},
    {13.76, 100.5, 0.85},   {41.01, 28.98, 0.84},   {55.76, 37.62, 0.86},   {-26.2, 28.05, 0.78},
    {-34.6, -58.38, 0.82},  {25.03, 121.57, 0.86},  {25.6, 100.27, 0.74}};

// Outline of the craft around its own origin with the nose at (0,-7), which is up on screen; the
// heading in build_globe adds 90° because of this.
constexpr const char* kPlane =
    "0,-7 2.2,-1.5 7,1 7,2.8 2,1.6 1.5,5.5 3.6,7 3.6,8.2 0,7.2 -3.6,8.2 -3.6,7 -1.5,5.5 -2,1.6 "
    "-7,2.8 -7,1 -2.2,-1.5";

// Dot product of the place's unit vector with the sun's, which equals the sine of the sun's
// elevation: 1 at the subsolar point, 0 on the terminator, negative at night.
double daylight(double lat, double lon) {
    const double cl = std::cos(lat * kRad);
    return cl * std::cos(lon * kRad) * kSunX + cl * std::sin(lon * kRad) * kSunY +
           std::sin(lat * kRad) * kSunZ;
}

// Latitude and longitude of a satellite at argument u on a plane with ascending node `node`.
std::pair<double, double> orbit_sample(double inclination, double node, double u) {
    const double i = inclination * kRad;
    // The longitude is not wrapped and can pass 180 for large nodes; both projections accept that,
    // one through sine and cosine, the other through fmod.
    return {std::asin(std::sin(i) * std::sin(u)) / kRad,
            node + std::atan2(std::cos(u), std::sin(u) * std::cos(i)) / kRad};
}

// A selection that is neither "all" nor a known id matches no shell, so nothing is drawn for it.
bool shell_selected(std::string_view selection, const Shell& s) {
    return selection == "all" || selection == s.id;
}

struct Projected {
    double x, y, z;
};

// The orthographic globe around (lat0, lon0).
struct GlobeProjection {
    double cx, cy, sin0, cos0, lon0;
    // z is the cosine of the angle from the view centre and does not depend on r: 1 in the middle,
    // 0 on the horizon, negative on the far side. Callers cull by it. y is subtracted because
    // SVG's y axis points down.
    Projected operator()(double lat, double lon, double r) const {
        const double d = (lon - lon0) * kRad, la = lat * kRad;
        const double cl = std::cos(la), sl = std::sin(la);
        return {cx + r * cl * std::sin(d), cy - r * (cos0 * sl - sin0 * cl * std::cos(d)),
                cos0 * cl * std::cos(d) + sin0 * sl};
    }
};

// A path through the points at or above the depth threshold, a new sub-path after each gap.
class VisiblePath {
public:
    explicit VisiblePath(double threshold) : threshold_(threshold) {}
    void add(const Projected& p) {
        const bool visible = p.z >= threshold_;
        if (visible) append_point(d_, was_visible_ ? 'L' : 'M', p.x, p.y);
        // Remembered for hidden points too, so the next visible one begins with M instead of
        // drawing a chord across the gap.
        was_visible_ = visible;
    }
    // The element with its attributes, or nothing when no point showed.
    void write(std::string& out, std::string_view attributes) const {
        if (d_.empty()) return;
        out += "<path d=\"";
        out += d_;
        out += "\" ";
        out += attributes;
        out += "/>";
    }

private:
    double threshold_;
    bool was_visible_ = false;
    std::string d_;
};

// A circle whose radius is literal text.
void dot(std::string& out, double x, double y, std::string_view r, std::string_view rest) {
    out += "<circle";
    append_attr1(out, "cx", x);
    append_attr1(out, "cy", y);
    out += " r=\"";
    out += r;
    out += "\" ";
    out += rest;
    out += "/>";
}

// The colour goes in unescaped, so it must be a table constant or have passed hex_colour_text.
std::string fill(std::string_view colour) {
    return "fill=\"" + std::string(colour) + "\"";
}

// Where the labels of one picture went, so that a label that would cover another is left out:
// what is placed first keeps its place (flights, then pins in the order given, the busiest place
// first), and a pin whose name is dropped keeps its dot. Labels are 9 px monospace, whose glyphs
// advance 0.6 em.
class LabelPlacer {
public:
    // Takes the text's start and baseline. It records the box only on success, so the caller must
    // draw the label at the same x and y whenever this returns true.
    bool claim(double x, double y, std::string_view text) {
        std::size_t chars = 0;
        // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte letter
        // is one glyph wide.
        for (const unsigned char c : text) chars += (c & 0xc0) != 0x80;
        // One pixel of margin is added on each side: "SFO" at (100, 50) takes 99..117.2 by
        // 41.8..53.25. The strict comparisons below let boxes that merely touch pass.
        const Box box{x - 1, y - 0.8 * kSize - 1, x + 0.6 * kSize * double(chars) + 1,
                      y + 0.25 * kSize + 1};
        for (const Box& other : placed_)
            if (box.left < other.right && other.left < box.right && box.top < other.bottom &&
                other.top < box.bottom)
                return false;
        placed_.push_back(box);
        return true;
    }

private:
    static constexpr double kSize = 9;
    struct Box {
        double left, top, right, bottom;
    };
    std::vector<Box> placed_;
};

// Only the text is escaped, since it can come from the props; the style must already be valid
// attributes.
void label(std::string& out, double x, double y, std::string_view style, std::string_view text) {
    out += "<text";
    append_attr1(out, "x", x);
    append_attr1(out, "y", y);
    out += ' ';
    out += style;
    out += '>';
    out += core::escape_xml(text);
    out += "</text>";
}

void build_globe(std::string& out, const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                 const std::vector<GlobeMarker>& markers) {
    const double h = in.height, cx = 340, cy = h / 2;
    // A height of 400 gives a radius of 164, a height of 200 would give 82 and is raised to 88,
    // and heights above 680 no longer enlarge the globe.
    const double r = std::max(0.41 * std::min(h, kWidth), 88.0);
    const GlobeProjection proj{cx, cy, std::sin(in.latitude * kRad), std::cos(in.latitude * kRad),
                               in.longitude};

    out +=
        "<defs><radialGradient id=\"g-ocean\" cx=\"36%\" cy=\"32%\" r=\"68%\">"
        "<stop offset=\"0%\" stop-color=\"#153e63\"/><stop offset=\"58%\" "
        "stop-color=\"#0a223d\"/><stop offset=\"100%\" stop-color=\"#040d1c\"/>"
        "</radialGradient><radialGradient id=\"g-atmo\" cx=\"50%\" cy=\"50%\" r=\"50%\">"
        "<stop offset=\"82%\" stop-color=\"#38bdf8\" stop-opacity=\"0\"/><stop offset=\"93%\" "
        "stop-color=\"#38bdf8\" stop-opacity=\"0.22\"/><stop offset=\"100%\" "
        "stop-color=\"#38bdf8\" stop-opacity=\"0\"/></radialGradient><clipPath id=\"g-clip\">";
    append_circle(out, cx, cy, r, "");
    out += "</clipPath></defs><rect x=\"0\" y=\"0\" width=\"680\" height=\"";
    append_fixed(out, h, 0);
    out += "\" fill=\"#040914\"/>";
    append_circle(out, cx, cy, 1.15 * r, "fill=\"url(#g-atmo)\"");
    append_circle(out, cx, cy, r,
                  "fill=\"url(#g-ocean)\" stroke=\"#38bdf8\" stroke-opacity=\"0.48\" "
                  "stroke-width=\"1.2\"");
    // Grid, land, shade and city lights are clipped to the disc. The group is closed before shells
    // and flights because those rise above the surface and must show outside it.
    out += "<g clip-path=\"url(#g-clip)\">";

    for (int lat : {-60, -30, 0, 30, 60}) {
        VisiblePath path(0);
        for (int lon = -180; lon <= 180; lon += 5) path.add(proj(lat, lon, r));
        path.write(out, lat == 0 ? "fill=\"none\" stroke=\"#38bdf8\" stroke-opacity=\"0.34\" "
                                   "stroke-width=\"0.7\""
                                 : "fill=\"none\" stroke=\"#38bdf8\" stroke-opacity=\"0.15\" "
                                   "stroke-width=\"0.7\"");
    }
    // Stops at 150 because 180 is the same meridian as -180 and would be drawn twice.
    for (int lon = -180; lon <= 150; lon += 30) {
        VisiblePath path(0);
        for (int lat = -90; lat <= 90; lat += 5) path.add(proj(lat, lon, r));
        path.write(out,
                   "fill=\"none\" stroke=\"#38bdf8\" stroke-opacity=\"0.14\" "
                   "stroke-width=\"0.7\"");
    }
    for (const auto& ring : world_land_rings()) {
        // The slightly negative threshold keeps points just behind the horizon, so outlines reach
        // the rim instead of stopping short of it.
        VisiblePath path(-0.02);
        // Rings store longitude first while the projection takes latitude first, hence the swapped
        // names.
        for (const auto& [lon, lat] : ring) path.add(proj(lat, lon, r));
        path.write(out,
                   "fill=\"#17445a\" fill-opacity=\"0.58\" stroke=\"#5eead4\" "
                   "stroke-opacity=\"0.72\" stroke-width=\"0.95\"");
    }
    if (in.day_night) {
        // Projects the subsolar point like any surface point; zs is the cosine of its angle from
        // the view centre.
        const double ds = (kSunLon - in.longitude) * kRad;
        const double xs = cx + r * kCosDecl * std::sin(ds);
        const double ys = cy - r * (proj.cos0 * kSinDecl - proj.sin0 * kCosDecl * std::cos(ds));
        const double zs = kCosDecl * proj.cos0 * std::cos(ds) + kSinDecl * proj.sin0;
        // The night side is approximated by a large dark disc shifted away from the sun. Seen from
        // latitude 0, longitude 48, the sun lies at (-0.95r, -0.32r) from the centre and the shade
        // at (0.68r, 0.23r). With the sun within about 23° of the centre no shade is drawn; with
        // it directly behind, the shade covers the whole disc.
        if (zs < 0.92)
            append_circle(out, cx - 0.72 * (xs - cx), cy - 0.72 * (ys - cy), 1.12 * r,
                          "fill=\"#020617\" fill-opacity=\"0.54\"");
        for (const auto& c : kCities) {
            const auto p = proj(c.lat, c.lon, r);
            // Lights depend on the computed daylight, not on the drawn shade, and come on while
            // the sun is still up to about 3° above the horizon. The z limit leaves out cities at
            // the very rim.
            if (p.z <= 0.04 || daylight(c.lat, c.lon) >= 0.05) continue;
            const double r1 = 1.2 * c.w + 1.3;
            append_circle(out, p.x, p.y, 2.4 * r1, "fill=\"#fde047\" fill-opacity=\"0.24\"");
            append_circle(out, p.x, p.y, r1, "fill=\"#fef08a\"");
        }
    }
    out += "</g>";

    if (in.shells) {
        for (const auto& s : kShells) {
            if (!shell_selected(in.shell, s)) continue;
            // Altitude is compressed to fit the picture: 550 km gives 1.058r and 1200 km 1.126r,
            // and the clamp holds any shell between 1.04r and 1.16r.
            const double ro = r * (1 + std::clamp(s.altitude_km / 9500, 0.04, 0.16));
            for (int p = 0; p < s.planes; ++p) {
                const double node = static_cast<double>(p) / s.planes * 360;
                // Raised orbits stay visible a little past the horizon: at z = -0.08 even the
                // lowest shell here projects outside the disc.
                VisiblePath orbit(-0.08);
                for (int n = 0; n <= 60; ++n) {
                    auto [lat, lon] = orbit_sample(s.inclination, node, n / 60.0 * 2 * kPi);
                    orbit.add(proj(lat, lon, ro));
                }
                orbit.write(out, "fill=\"none\" stroke=\"" + std::string(s.colour) +
                                     "\" stroke-opacity=\"0.34\" stroke-width=\"0.85\"");
                for (int j = 0; j < s.satellites; ++j) {
                    // Spaces the craft evenly in the plane and shifts each further plane by 0.45
                    // rad, so that neighbouring planes are not in step.
                    const double u = static_cast<double>(j) / s.satellites * 2 * kPi + 0.45 * p;
                    auto [lat, lon] = orbit_sample(s.inclination, node, u);
                    const auto q = proj(lat, lon, ro);
                    if (q.z < 0) continue;
                    // The view makes this a comparison of characters; comparing the bare pointers
                    // would not.
                    dot(out, q.x, q.y, std::string_view(s.id) == "iss" ? "3.20" : "1.85",
                        fill(s.colour));
                }
            }
        }
    }

    // Shared by flights and pins, and flights come first, so a craft's callsign wins over a pin's
    // name.
    LabelPlacer labels;
    for (const auto& f : flights) {
        auto lifted = [&](double t) {
            auto [lat, lon] = great_circle_point(f.from_latitude, f.from_longitude, f.to_latitude,
                                                 f.to_longitude, t);
            // The arc leaves the surface at t = 0, peaks at 1.11r halfway and lands again at t =
            // 1, so its ends meet the endpoint dots drawn at r.
            return proj(lat, lon, r * (1 + 0.11 * std::sin(kPi * t)));
        };
        VisiblePath path(-0.05);
        for (int n = 0; n <= 36; ++n) path.add(lifted(n / 36.0));
        path.write(out, "fill=\"none\" stroke=\"" + f.colour +
                            "\" stroke-width=\"1.85\" stroke-opacity=\"0.92\" "
                            "stroke-dasharray=\"5 2.5\"");
        for (const auto& end :
             {proj(f.from_latitude, f.from_longitude, r), proj(f.to_latitude, f.to_longitude, r)})
            if (end.z > 0)
                dot(out, end.x, end.y, "3.2",
                    fill(f.colour) + " stroke=\"#ffffff\" stroke-width=\"1\"");
        const auto p = lifted(f.progress);
        if (p.z > 0) {
            // The heading is taken on screen, from the craft to a point 3% further along. Parsed
            // progress ends at 0.95, so that point lies ahead of the craft and the direction is
            // defined.
            const auto q = lifted(std::min(f.progress + 0.03, 1.0));
            const double heading = std::atan2(q.y - p.y, q.x - p.x) / kRad + 90;
            out += "<g transform=\"translate(";
            append_fixed(out, p.x, 1);
            out += ',';
            append_fixed(out, p.y, 1);
            out += ") rotate(";
            append_fixed(out, heading, 1);
            out += ")\"><polygon points=\"";
            out += kPlane;
            out += "\" fill=\"#ffffff\" stroke=\"" + f.colour + "\" stroke-width=\"0.9\"/></g>";
            if (labels.claim(p.x + 9, p.y - 6, f.callsign))
                label(out, p.x + 9, p.y - 6,
                      "fill=\"#f8fafc\" font-family=\"monospace\" font-size=\"9\" "
                      "font-weight=\"bold\"",
                      f.callsign);
        }
    }

    for (const auto& m : markers) {
        const auto p = proj(m.latitude, m.longitude, r);
        if (p.z <= 0) continue;
        dot(out, p.x, p.y, "6.5", fill(m.colour) + " fill-opacity=\"0.28\"");
        dot(out, p.x, p.y, "3.2", fill(m.colour) + " stroke=\"#ffffff\" stroke-width=\"1\"");
        // The empty check comes first so that an unnamed pin reserves no space.
        if (!m.label.empty() && labels.claim(p.x + 6, p.y - 4, m.label))
            label(out, p.x + 6, p.y - 4,
                  "fill=\"#e2e8f0\" font-family=\"monospace\" font-size=\"9\"", m.label);
    }
}

// The equirectangular day/night map with its middle meridian at lon0.
struct FlatProjection {
    double h, lon0;
    double x(double lon) const {
        // Puts lon0 in the middle: 540 mod 360 is 180, which maps to x = 340. The offset also
        // keeps usual inputs positive, and the next line mends those that are not. Exactly lon0 +
        // 180 wraps to the left edge, so 662 is not reached.
        double d = std::fmod(lon - lon0 + 540, 360.0);
        if (d < 0) d += 360;
        return 18 + 644 * d / 360;
    }
    double y(double lat) const { return 14 + (h - 28) * (90 - std::clamp(lat, -90.0, 90.0)) / 180; }
};

// A path that starts a new sub-path where a step would cross the frame's edge.
class WrapPath {
public:
    // k is the share of the 644 px map width that one step may cover before it counts as a wrap.
    explicit WrapPath(double k) : limit_(k * 644) {}
    void add(double x, double y) {
        // A step from lon0 + 179 to lon0 - 179 jumps from x = 660.2 to 19.8, far over the limit,
        // and starts a new sub-path instead of a line across the whole map. The empty test comes
        // first because last_x_ means nothing before the first point.
        append_point(d_, d_.empty() || std::abs(x - last_x_) > limit_ ? 'M' : 'L', x, y);
        last_x_ = x;
    }
    const std::string& d() const { return d_; }

private:
    double limit_;
    double last_x_ = 0;
    std::string d_;
};

void path_element(std::string& out, std::string_view d, std::string_view attributes) {
    out += "<path d=\"";
    out += d;
    out += "\" ";
    out += attributes;
    out += "/>";
}

void build_flat(std::string& out, const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                const std::vector<GlobeMarker>& markers) {
    const double h = in.height;
    const FlatProjection map{h, in.longitude};
    out += "<rect x=\"0\" y=\"0\" width=\"680\" height=\"";
    append_fixed(out, h, 0);
    out += "\" fill=\"#050b18\"/><rect x=\"18.0\" y=\"14.0\" width=\"644.0\"";
    append_attr1(out, "height", h - 28);
    out += " rx=\"6\" fill=\"#0b1d36\" stroke=\"#1e3a5f\" stroke-width=\"1\"/>";
    // Six equal bands of 30° latitude, so f == 3 is the equator and gets the stronger line.
    for (int f = 5; f >= 1; --f) {
        const double y = 14 + (h - 28) * f / 6.0;
        append_line(out, 18, y, 662, y,
                    f == 3 ? "stroke=\"#38bdf8\" stroke-opacity=\"0.38\" stroke-width=\"0.7\" "
                             "stroke-dasharray=\"3 3\""
                           : "stroke=\"#38bdf8\" stroke-opacity=\"0.16\" stroke-width=\"0.7\" "
                             "stroke-dasharray=\"3 3\"");
    }
    // These lines are fixed to the frame, 30° apart counted from the middle meridian, and so do
    // not follow round longitudes when lon0 changes.
    for (int m = 1; m <= 11; ++m) {
        const double x = 18 + 644 * m / 12.0;
        append_line(out, x, 14, x, h - 14,
                    "stroke=\"#38bdf8\" stroke-opacity=\"0.14\" stroke-width=\"0.7\" "
                    "stroke-dasharray=\"3 3\"");
    }
    for (const auto& ring : world_land_rings()) {
        WrapPath path(0.42);
        for (const auto& [lon, lat] : ring) path.add(map.x(lon), map.y(lat));
        path_element(out, path.d(),
                     "fill=\"#17384c\" fill-opacity=\"0.72\" stroke=\"#38bdf8\" "
                     "stroke-opacity=\"0.58\" stroke-width=\"0.85\"");
    }
    if (in.day_night) {
        std::string night, terminator;
        // The night area starts in the bottom left corner, follows the terminator and closes along
        // the bottom. That is right only while the sun stands north of the equator and the south
        // pole is dark; a southern declination would need the top edge instead.
        append_point(night, 'M', 18, h - 14);
        for (int n = 0; n <= 72; ++n) {
            // x comes from the step and not from map.x, which would fold the last sample back to
            // the left edge.
            const double x = 18 + 644 * n / 72.0;
            const double a = (n / 72.0 * 360 + in.longitude - 180 - kSunLon) * kRad;
            // Solves daylight = 0 for the latitude: tan(lat) = -cos(a) / tan(declination). On the
            // sun's meridian that gives -71.5°, on the opposite one +71.5°.
            const double lat = std::clamp(std::atan(std::cos(a) / -kTanDecl) / kRad, -90.0, 90.0);
            append_point(night, 'L', x, map.y(lat));
            append_point(terminator, n == 0 ? 'M' : 'L', x, map.y(lat));
        }
        append_point(night, 'L', 662, h - 14);
        night += 'Z';
        path_element(out, night, "fill=\"#020617\" fill-opacity=\"0.62\"");
        path_element(out, terminator,
                     "fill=\"none\" stroke=\"#fbbf24\" stroke-opacity=\"0.75\" "
                     "stroke-width=\"1.3\" stroke-dasharray=\"4 3\"");
        for (const auto& c : kCities) {
            // Stricter than on the globe: the sun must be more than about 1° below the horizon
            // before a city lights up.
            if (daylight(c.lat, c.lon) >= -0.02) continue;
            const double r1 = 1.4 * c.w + 1.6;
            append_circle(out, map.x(c.lon), map.y(c.lat), 2.4 * r1,
                          "fill=\"#fde047\" fill-opacity=\"0.28\"");
            append_circle(out, map.x(c.lon), map.y(c.lat), r1, "fill=\"#fef08a\"");
        }
        // The factor is (90 - 18.5) / 180, the sun's latitude in the terms of FlatProjection::y.
        const double sx = map.x(kSunLon), sy = 14 + (h - 28) * 0.3972222222222222;
        dot(out, sx, sy, "8", "fill=\"#fbbf24\" fill-opacity=\"0.26\"");
        dot(out, sx, sy, "3.5", "fill=\"#fde047\"");
    }
    if (in.shells) {
        for (const auto& s : kShells) {
            if (!shell_selected(in.shell, s)) continue;
            // Draws at most three planes with four craft each to keep the map readable, but node
            // and u still divide by the shell's full counts: "leo" shows nodes 0, 60 and 120 and
            // craft 45° apart.
            for (int p = 0; p < std::min(s.planes, 3); ++p) {
                const double node = static_cast<double>(p) / s.planes * 360;
                WrapPath track(0.4);
                for (int n = 0; n <= 48; ++n) {
                    auto [lat, lon] = orbit_sample(s.inclination, node, n / 48.0 * 2 * kPi);
                    track.add(map.x(lon), map.y(lat));
                }
                path_element(out, track.d(),
                             "fill=\"none\" stroke=\"" + std::string(s.colour) +
                                 "\" stroke-opacity=\"0.32\" stroke-width=\"0.9\"");
                for (int j = 0; j < std::min(s.satellites, 4); ++j) {
                    const double u = static_cast<double>(j) / s.satellites * 2 * kPi + 0.6 * p;
                    auto [lat, lon] = orbit_sample(s.inclination, node, u);
                    dot(out, map.x(lon), map.y(lat), "2.1", fill(s.colour));
                }
            }
        }
    }
    for (const auto& f : flights) {
        WrapPath path(0.4);
        // Sampled along the great circle, since a straight line on this map would not be the
        // shortest route; WrapPath breaks it where it leaves the frame.
        for (int n = 0; n <= 32; ++n) {
            auto [lat, lon] = great_circle_point(f.from_latitude, f.from_longitude, f.to_latitude,
                                                 f.to_longitude, n / 32.0);
            path.add(map.x(lon), map.y(lat));
        }
        path_element(out, path.d(),
                     "fill=\"none\" stroke=\"" + f.colour +
                         "\" stroke-width=\"1.6\" stroke-dasharray=\"4 2\"");
        auto [lat, lon] = great_circle_point(f.from_latitude, f.from_longitude, f.to_latitude,
                                             f.to_longitude, f.progress);
        dot(out, map.x(lon), map.y(lat), "3.6",
            fill(f.colour) + " stroke=\"#ffffff\" stroke-width=\"1\"");
    }
    // Flights carry no text on the flat map, so only pins compete for label space, and the first
    // in the list wins.
    LabelPlacer labels;
    for (const auto& m : markers) {
        const double x = map.x(m.longitude), y = map.y(m.latitude);
        dot(out, x, y, "6", fill(m.colour) + " fill-opacity=\"0.25\"");
        dot(out, x, y, "3", fill(m.colour) + " stroke=\"#ffffff\" stroke-width=\"1\"");
        if (!m.label.empty() && labels.claim(x + 5, y - 4, m.label))
            label(out, x + 5, y - 4, "fill=\"#e2e8f0\" font-family=\"monospace\" font-size=\"9\"",
                  m.label);
    }
}

}  // namespace

// Interpolates between two unit vectors along the arc, so equal steps of t are equal distances.
// From (0, 0) to (0, 90) at t = 0.5 both weights are 0.707, which gives latitude 0, longitude 45.
// The returned longitude lies in -180..180.
std::pair<double, double> great_circle_point(double lat0, double lon0, double lat1, double lon1,
                                             double t) {
    auto unit = [](double lat, double lon) {
        const double cl = std::cos(lat * kRad);
        return std::array<double, 3>{cl * std::cos(lon * kRad), cl * std::sin(lon * kRad),
                                     std::sin(lat * kRad)};
    };
    const auto a = unit(lat0, lon0), b = unit(lat1, lon1);
    // Rounding can push the product of two equal directions just above 1, where acos would return
    // NaN.
    const double d = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0);
    const double w = std::acos(d);
    std::array<double, 3> p;
    // For nearly equal points sin(w) approaches zero and the division below would break down; a
    // straight blend is as good at that distance.
    if (std::abs(w) < 1e-5) {
        for (int i = 0; i < 3; ++i) p[i] = a[i] + t * (b[i] - a[i]);
    } else {
        const double ka = std::sin((1 - t) * w) / std::sin(w), kb = std::sin(t * w) / std::sin(w);
        for (int i = 0; i < 3; ++i) p[i] = ka * a[i] + kb * b[i];
    }
    // The blend need not have length 1, so it is scaled back; the floor avoids a division by zero.
    const double len = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-9);
    return {std::asin(std::clamp(p[2] / len, -1.0, 1.0)) / kRad, std::atan2(p[1], p[0]) / kRad};
}

std::string build_globe_svg(const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                            const std::vector<GlobeMarker>& markers) {
    std::string body;
    body.reserve(28000);
    if (in.flat) {
        build_flat(body, in, flights, markers);
    } else {
        build_globe(body, in, flights, markers);
    }
    // The width of 680 matches the coordinates fixed in both builders, so the height is the only
    // free dimension; it is written with no decimals here and in the background rectangles.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"680\" height=\"";
    append_fixed(out, in.height, 0);
    out += "\" viewBox=\"0 0 680 ";
    append_fixed(out, in.height, 0);
    out += "\">";
    out += body;
    out += "</svg>";
    return out;
}

}  // namespace spatial_astral
