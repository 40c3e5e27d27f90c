/*
 * Builds two SVG pictures as text, a small orthographic globe with routes from the home base and a
 * column chart with an optional trend line, and turns each into an element. Both builders collect
 * their shapes in a body string and put the svg tags around it at the end, so the order of the
 * append calls is the stacking order: later shapes cover earlier ones. The helpers write into the
 * string they are given and hold no state of their own. The render functions hand the finished
 * text to the rasteriser and return nothing when it yields no image.
 */
#include "render/ostrivel_studios/passport_svg.hpp"

#include <algorithm>
#include <cmath>

#include "ui/svg/svg_raster.hpp"
#include "core/decimal_text.hpp"
#include "core/xml_text.hpp"
#include "render/ostrivel_studios/home_base.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace ostrivel_studios {
namespace {

using spatial_astral::append_attr1;
using spatial_astral::append_circle;
using spatial_astral::append_fixed;
using spatial_astral::append_line;
using spatial_astral::append_point;

// Counts list positions, not drawn markers: a point on the far side still uses up a place, so ten
// hidden points ahead of a visible eleventh leave the globe without markers.
constexpr std::size_t kMaxGlobePoints = 10;

// The same two texts give the size and the viewBox, so one drawing unit is one unit of the nominal
// size. The closing tag is left to the caller.
void open_svg(std::string& out, std::string_view width, std::string_view height) {
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    out += width;
    out += "\" height=\"";
    out += height;
    out += "\" viewBox=\"0 0 ";
    out += width;
    out += ' ';
    out += height;
    out += "\">";
}

struct Screen {
    double x = 0;
    double y = 0;
};

// Orthographic projection seen from one centre; the centre's sine and cosine are taken once.
struct Ortho {
    double mid;  // centre x and y
    double radius;
    // Sine and cosine of the centre latitude, and the centre longitude in radians; project()
    // therefore needs its longitude in radians too.
    double sin0, cos0, lng0;

    // Nothing for the far hemisphere; the rim itself (cos c = 0) is in front.
    std::optional<Screen> project(double sin_lat, double cos_lat, double lng) const {
        const double dl = lng - lng0;
        const double cos_dl = std::cos(dl);
        // Cosine of the angle between the point and the view centre: 1 at the centre, 0 on the
        // rim, negative behind. Seen from 0, 0, a point on the equator 60 degrees east gives 0.5
        // and lands at x = mid + 0.866 * radius.
        const double cos_c = sin0 * sin_lat + cos0 * cos_lat * cos_dl;
        // The negated form also hides a NaN coordinate, which a plain cos_c < 0 would let through
        // into the path text.
        if (!(cos_c >= 0)) return std::nullopt;
        // North is subtracted from mid because SVG y grows downwards.
        return Screen{mid + radius * cos_lat * std::sin(dl),
                      mid - radius * (cos0 * sin_lat - sin0 * cos_lat * cos_dl)};
    }
    std::optional<Screen> project_degrees(double lat, double lng) const {
        const double phi = lat * home_base::kRadPerDeg;
        return project(std::sin(phi), std::cos(phi), lng * home_base::kRadPerDeg);
    }
};

// Each ring becomes at most one path, made of its visible runs of vertices. A run has no closing
// command: the fill joins its ends with a straight chord, while the stroke leaves that gap open.
void append_land(std::string& out, const Ortho& view,
                 std::span<const spatial_astral::LandRing> rings) {
    std::string d;
    for (const auto& ring : rings) {
        d.clear();
        bool previous_visible = false;
        // Ring vertices hold longitude first, the reverse of the LatLng points used for the
        // markers.
        for (const auto& [lng, lat] : ring) {
            const auto p = view.project_degrees(lat, lng);
            // A vertex after a hidden one starts a new run, otherwise a line would cut across the
            // disc from where the coast vanished to where it returns. Visible, visible, hidden,
            // visible gives M, L, M.
            if (p) append_point(d, previous_visible ? 'L' : 'M', p->x, p->y);
            previous_visible = p.has_value();
        }
        if (d.empty()) continue;
        out += "<path d=\"";
        out += d;
        out +=
            "\" fill=\"#17385c\" fill-opacity=\"0.72\" stroke=\"#38bdf8\" stroke-opacity=\"0.45\" "
            "stroke-width=\"0.7\"/>";
    }
}

void append_route(std::string& out, Screen home, Screen to) {
    out += "<path d=\"";
    append_point(out, 'M', home.x, home.y);
    out += ' ';
    // The control point sits 10 above the midpoint, so every route bows upwards.
    append_point(out, 'Q', (to.x + home.x) / 2, (to.y + home.y) / 2 - 10);
    out += ' ';
    append_fixed(out, to.x, 1);
    out += ',';
    append_fixed(out, to.y, 1);
    out += "\" fill=\"none\" stroke=\"#fbbf24\" stroke-opacity=\"0.55\" stroke-width=\"1.1\"/>";
}

struct Palette {
    const char* background;
    const char* axis;
    const char* grid;
    const char* label;
};

constexpr Palette kDark{"#0f172a", "#cbd5e1", "#334155", "#94a3b8"};
constexpr Palette kLight{"#ffffff", "#1e293b", "#cbd5e1", "#475569"};

// Chart geometry, in the document's units.
constexpr double kAxisX = 34;
constexpr double kRightX = 430;
constexpr double kSlotSpan = kRightX - kAxisX;
constexpr double kTopY = 12;
// Halfway between kTopY and kBaseY, where half the top value falls; it has to move with them.
constexpr double kMidY = 62;
constexpr double kBaseY = 112;
// 100 units, so a column's height reads as its percentage of the top value.
constexpr double kColumnRange = kBaseY - kTopY;

// Takes text that is already escaped and inserts it unchanged; bar labels go through escape_xml
// first, tick numbers need no escaping.
void append_text(std::string& out, double x, double y, const char* anchor, const Palette& palette,
                 std::string_view escaped) {
    out += "<text";
    append_attr1(out, "x", x);
    append_attr1(out, "y", y);
    out += " text-anchor=\"";
    out += anchor;
    out += "\" fill=\"";
    out += palette.label;
    out += "\" font-family=\"monospace\" font-size=\"9.5\">";
    out += escaped;
    out += "</text>";
}

std::string stroke(const char* colour) {
    return std::string("stroke=\"") + colour + "\" stroke-width=\"1\"";
}

}  // namespace

std::string build_mini_ortho_globe_svg(std::span<const LatLng> points, double centre_lat,
                                       double centre_lng, float size,
                                       std::span<const spatial_astral::LandRing> rings) {
    const double side = size;
    const double phi0 = centre_lat * home_base::kRadPerDeg;
    const Ortho view{side * 0.5, side * 0.45, std::sin(phi0), std::cos(phi0),
                     centre_lng * home_base::kRadPerDeg};

    std::string body;
    append_circle(body, view.mid, view.mid, view.radius,
                  "fill=\"#0a192f\" stroke=\"#38bdf8\" stroke-opacity=\"0.45\" "
                  "stroke-width=\"1.2\"");
    append_land(body, view, rings);
    // Projected once for all routes. With the home base on the far side the routes are left out,
    // but the markers are still drawn.
    const auto home = view.project(home_base::kSinLat, home_base::kCosLat, home_base::kLngRad);
    // The min keeps first() within the span, which it requires.
    for (const auto& [lat, lng] : points.first(std::min(points.size(), kMaxGlobePoints))) {
        const auto p = view.project_degrees(lat, lng);
        if (!p) continue;
        if (home) append_route(body, *home, *p);
        append_circle(body, p->x, p->y, 4.5, "fill=\"#fbbf24\" fill-opacity=\"0.3\"");
        append_circle(body, p->x, p->y, 2.3,
                      "fill=\"#fbbf24\" stroke=\"#ffffff\" stroke-width=\"0.8\"");
    }

    const std::string side_text = core::shortest(size);
    std::string out;
    out.reserve(body.size() + 128);
    open_svg(out, side_text, side_text);
    out += body;
    out += "</svg>";
    return out;
}

std::optional<ui::Element> render_mini_ortho_globe_svg(std::span<const LatLng> points,
                                                       double centre_lat, double centre_lng,
                                                       float size) {
    const auto raster = ui::render_svg_trusted(build_mini_ortho_globe_svg(
        points, centre_lat, centre_lng, size, spatial_astral::world_land_rings()));
    if (!raster) return std::nullopt;
    return ui::div().size(size).shrink(0).child(
        ui::img(raster->image, ui::ImageFit::Contain).size_full());
}

std::string build_coordinate_column_svg(std::span<const ColumnChartBar> bars, bool draw_trend,
                                        bool dark) {
    const Palette& palette = dark ? kDark : kLight;
    const std::string axis = stroke(palette.axis);
    std::uint64_t top = 0;
    for (const auto& bar : bars) top = std::max(top, bar.value);
    // Keeps the division below defined for an empty or all-zero list; the ticks then read 1, 1 and
    // 0.
    if (top == 0) top = 1;
    const double slot = bars.empty() ? kSlotSpan : kSlotSpan / static_cast<double>(bars.size());
    // Twelve bars give slots of 33 and columns capped at 22; 24 bars give 16.5 and 11.22. The
    // floor of 3 makes columns overlap beyond 132 bars.
    const double column = std::min(std::max(0.68 * slot, 3.0), 22.0);

    std::string body = "<rect x=\"0\" y=\"0\" width=\"440\" height=\"136\" fill=\"";
    body += palette.background;
    body += "\"/>";
    append_line(body, kAxisX, kMidY, kRightX, kMidY,
                stroke(palette.grid) + " stroke-dasharray=\"3,3\"");
    append_line(body, kAxisX, kTopY, kAxisX, kBaseY, axis);
    append_line(body, kAxisX, kBaseY, kRightX, kBaseY, axis);
    // The middle label rounds up: a top of 7 shows 4.
    const std::pair<double, std::uint64_t> ticks[] = {
        {kTopY, top}, {kMidY, (top + 1) / 2}, {kBaseY, 0}};
    for (const auto& [y, label] : ticks) {
        append_line(body, 30, y, kAxisX, y, axis);
        append_text(body, 28, y + 3.2, "end", palette, std::to_string(label));
    }

    std::string trend;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& bar = bars[i];
        const double x = kAxisX + (static_cast<double>(i) + 0.5) * slot;
        const double h = static_cast<double>(bar.value) / static_cast<double>(top) * kColumnRange;
        const double y = kBaseY - h;
        // A zero bar draws no rectangle but still adds its trend point, so the line drops to the
        // axis there.
        if (bar.value > 0) {
            body += "<rect";
            append_attr1(body, "x", x - column / 2);
            append_attr1(body, "y", y);
            append_attr1(body, "width", column);
            append_attr1(body, "height", h);
            body += " rx=\"0\" fill=\"";
            body += bar.colour;
            body += "\" fill-opacity=\"0.88\"/>";
        }
        append_point(trend, i == 0 ? 'M' : 'L', x, y);
        if (bar.show_label) {
            append_line(body, x, kBaseY, x, kBaseY + 4, axis);
            append_text(body, x, 127, "middle", palette, core::escape_xml(bar.label));
        }
    }
    // Appended after the loop so that the line lies over the columns; one or two bars get none.
    if (draw_trend && bars.size() > 2) {
        body += "<path d=\"";
        body += trend;
        body +=
            "\" fill=\"none\" stroke=\"#38bdf8\" stroke-width=\"1.3\" stroke-opacity=\"0.85\"/>";
    }

    std::string out;
    out.reserve(body.size() + 128);
    open_svg(out, "440", "136");
    out += body;
    out += "</svg>";
    return out;
}

std::optional<ui::Element> render_coordinate_column_svg(std::span<const ColumnChartBar> bars,
                                                        bool draw_trend, bool dark) {
    if (bars.empty()) return std::nullopt;
    const auto raster = ui::render_svg_trusted(build_coordinate_column_svg(bars, draw_trend, dark));
    if (!raster) return std::nullopt;
    // Stretched, not fitted: the chart widens with its panel. It keeps its height in a panel
    // that holds more below it.
    return ui::div().w_full().h(136).shrink(0).child(
        ui::img(raster->image, ui::ImageFit::Fill).size_full());
}

}  // namespace ostrivel_studios
