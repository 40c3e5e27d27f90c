/*
 * Draws a `map` node either by embedding the web view prepared under its island key or by
 * rasterising an SVG built here. For the SVG, read_map_preview gathers the props, pins and sizes
 * into one MapPreview, build_map_svg turns that into text in street or world mode, and the memo
 * reuses the text while map_svg_key stays the same. Both modes work in a picture 560 units wide
 * whose height varies, and project degrees linearly around the centre. The drawing code sees
 * nothing but the MapPreview, so whatever affects the picture has to pass through it and, if read
 * there, through the key.
 */
#include "render/spatial_astral/map_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/xml_text.hpp"
#include "render/renderer/frame_node.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/map_island.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "render/spatial_astral/svg_text_memo.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "ui/svg/svg_raster.hpp"

namespace spatial_astral {
namespace {

// The same width and centre are also written out as 560 and 280 in the SVG literals, and limits
// such as 520, 580 and 600 follow from them, so a new width means changing those too.
constexpr double kMapWidth = 560, kCx = 280;
constexpr double kMapPi = std::numbers::pi;

// `sea_rgb` repeats `sea` as a number for the box behind the picture; the two must stay equal, or
// the bands beside the scaled picture show as a different colour.
struct Scheme {
    const char *sea, *land, *outline, *street, *minor, *major, *river, *caption;
    std::uint32_t sea_rgb;
};
constexpr Scheme kDark{"#081426", "#15324e", "#38bdf8", "#091526", "#142942",
                       "#1e3a5f", "#1d4ed8", "#94a3b8", 0x081426};
constexpr Scheme kLight{"#dbeafe", "#f8fafc", "#64748b", "#eef4f8", "#dce5ee",
                        "#cbd5e1", "#94a3b8", "#475569", 0xdbeafe};

// A height written as a whole number, ties to even.
void append_height(std::string& out, double s) {
    append_fixed(out, std::nearbyint(s), 0);
}

void rect(std::string& out, double s, const char* fill) {
    out += "<rect x=\"0\" y=\"0\" width=\"560\" height=\"";
    append_height(out, s);
    out += "\" fill=\"";
    out += fill;
    out += "\"/>";
}

void stroke(std::string& out, std::string_view colour, std::string_view width) {
    out += "stroke=\"";
    out += colour;
    out += "\" stroke-width=\"";
    out += width;
    out += '"';
}

// The halo comes first so that the solid dot lies on top of it. The colour is escaped because it
// is placed inside an attribute.
void pin(std::string& out, double x, double y, const MapMarkerSpec& p, double halo, double dot,
         std::string_view halo_opacity, std::string_view ring) {
    const std::string fill = "fill=\"" + core::escape_xml(p.color) + '"';
    append_circle(out, x, y, halo, fill + " fill-opacity=\"" + std::string(halo_opacity) + '"');
    append_circle(out, x, y, dot,
                  fill + " stroke=\"#ffffff\" stroke-width=\"" + std::string(ring) + '"');
}

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return std::string(text.substr(0, i));
}

void street_mode(std::string& out, const MapPreview& m, const Scheme& c) {
    const double s = m.svg_height, cy = s / 2;
    // Each zoom step halves the width shown: about 2.45 degrees at zoom 8 and 0.019 at zoom 15.
    // The lower limit stops the narrowing from about zoom 17.3.
    const double span_lng = std::clamp(360 / std::pow(2.0, m.zoom - 0.8), 0.004, 12.0);
    // A degree of longitude shrinks with the cosine of the latitude, so the latitude span shrinks
    // with it and ground distances match on both axes. At 60 degrees, a height of 276 and zoom 8
    // it is 276 / 560 * 2.45 * 0.5, about 0.60 degrees. The 0.2 floor keeps the span from
    // collapsing near the poles.
    const double span_lat = std::max(
        s / kMapWidth * span_lng * std::max(std::abs(std::cos(m.lat * kMapPi / 180)), 0.2), 0.002);
    auto px = [&](double lng) { return (lng - m.lng) / span_lng * kMapWidth + kCx; };
    auto py = [&](double lat) { return cy - (lat - m.lat) / span_lat * s; };

    rect(out, s, c.street);
    // The grid is fixed to the picture, not to real streets, so it does not move with the centre.
    // Every third line, at 120, 240, 360 and 480, is a major one.
    for (int x = 40; x <= 520; x += 40) {
        std::string attrs;
        stroke(attrs, x % 120 == 0 ? c.major : c.minor, x % 120 == 0 ? "1.1" : "0.7");
        append_line(out, x, 0, x, s, attrs);
    }
    // Rows are 32 units apart and stop short of the bottom edge: a height of 276 gives n = 9 and
    // lines from 32 to 256.
    const int n = std::max(4, static_cast<int>(std::ceil(s / 32)));
    for (int k = 1; k < n; ++k) {
        std::string attrs;
        stroke(attrs, k % 2 == 0 ? c.major : c.minor, k % 2 == 0 ? "1.1" : "0.7");
        append_line(out, 0, 32.0 * k, kMapWidth, 32.0 * k, attrs);
    }
    // The slope is computed from the centre instead of drawn at random, so one place gives the
    // same picture each time. The line crosses the middle, and its ends move at most 26 units up
    // or down.
    const double wave = std::sin(m.lng * 9.7 + m.lat * 17.3);
    append_line(
        out, 0, cy - 26 * wave, kMapWidth, cy + 26 * wave,
        std::string("stroke=\"") + c.river + "\" stroke-opacity=\"0.28\" stroke-width=\"2.2\"");
    out += "<circle cx=\"280\"";
    append_attr1(out, "cy", cy);
    out +=
        " r=\"42\" fill=\"none\" stroke=\"#38bdf8\" stroke-opacity=\"0.35\" stroke-width=\"1\" "
        "stroke-dasharray=\"4,3\"/>";

    // The route joins the pins in list order. Points are held to 40 units outside the picture, so
    // a distant pin still pulls the line over the edge without producing huge coordinates.
    if (m.pins.size() >= 2) {
        out += "<path d=\"";
        for (std::size_t i = 0; i < m.pins.size(); ++i)
            append_point(out, i ? 'L' : 'M', std::clamp(px(m.pins[i].lng), -40.0, 600.0),
                         std::clamp(py(m.pins[i].lat), -40.0, s + 40));
        out += "\" fill=\"none\" stroke=\"#fbbf24\" stroke-width=\"1.8\" stroke-opacity=\"0.8\"/>";
    }
    for (const auto& p : m.pins) {
        const double x = px(p.lng), y = py(p.lat);
        // The margin of 20 exceeds the halo radius of 11, so a pin is dropped only once no part of
        // it could show.
        if (x < -20 || x > 580 || y < -20 || y > s + 20) continue;
        pin(out, x, y, p, 11, 5, "0.26", "1.6");
    }
    if (!m.pins.empty()) {
        out += "<text x=\"280\"";
        append_attr1(out, "y", std::max(cy - 14, 28.0));
        out +=
            " text-anchor=\"middle\" fill=\"#f8fafc\" font-family=\"sans-serif\" "
            "font-size=\"11\" font-weight=\"600\">";
        // The text is cut before it is escaped; the other way round the cut could split an entity
        // such as "&amp;".
        out += core::escape_xml(first_chars(m.pins.front().label, 32));
        out += "</text>";
    }

    const double z = m.zoom;
    // The bar keeps its length of 68 units, from 478 to 546, and the wording follows the zoom band
    // alone: zoom 12 reads "3 km".
    const char* scale = z >= 15 ? "200 m" : z >= 13 ? "800 m" : z >= 11 ? "3 km" : "15 km";
    out += "<text x=\"10\" y=\"16\" fill=\"";
    out += c.caption;
    out += "\" font-family=\"monospace\" font-size=\"10\">";
    append_fixed(out, m.lat, 4);
    out += "°, ";
    append_fixed(out, m.lng, 4);
    out += "° · z=";
    append_fixed(out, std::nearbyint(z), 0);
    out += "</text>";
    const std::string bar = std::string("stroke=\"") + c.caption + "\" stroke-width=\"";
    append_line(out, 478, s - 12, 546, s - 12, bar + "1.6\"");
    append_line(out, 478, s - 16, 478, s - 12, bar + "1.4\"");
    append_line(out, 546, s - 16, 546, s - 12, bar + "1.4\"");
    out += "<text x=\"512\"";
    append_attr1(out, "y", s - 17);
    out += " text-anchor=\"middle\" fill=\"";
    out += c.caption;
    out += "\" font-family=\"monospace\" font-size=\"9.5\">";
    out += scale;
    out += "</text>";
}

void world_mode(std::string& out, const MapPreview& m, const Scheme& c) {
    const double s = m.svg_height, cy = s / 2;
    // Up to zoom 1.5 the whole 360 degrees are shown; the default 2.5 gives 360 / 2 = 180, and
    // from about zoom 5.4 the view stays at 24.
    const double span_lng =
        std::clamp(360 / std::pow(2.0, std::max(m.zoom - 1.5, 0.0)), 24.0, 360.0);
    // Uses the same scale per degree as the longitude unless a limit applies: 276 / 560 * 180 is
    // about 88.7 degrees. Unlike street mode there is no cosine correction.
    const double span_lat = std::clamp(s / kMapWidth * span_lng, 14.0, 180.0);
    // A view of nearly the whole globe is drawn around 0, 0, since moving it to the node's centre
    // would leave an empty strip on one side.
    const bool centred = span_lng < 340;
    const double view_lat = centred ? m.lat : 0, view_lng = centred ? m.lng : 0;
    auto px = [&](double lng) { return (lng - view_lng) / span_lng * kMapWidth + kCx; };
    auto py = [&](double lat) { return cy - (lat - view_lat) / span_lat * s; };

    for (const auto& ring : world_land_rings()) {
        out += "<path d=\"";
        for (std::size_t i = 0; i < ring.size(); ++i)
            append_point(out, i ? 'L' : 'M', px(ring[i].first), py(ring[i].second));
        out += "Z\" fill=\"";
        out += c.land;
        out += "\" stroke=\"";
        out += c.outline;
        out += "\" stroke-opacity=\"0.45\" stroke-width=\"0.7\"/>";
    }
    // There is no visibility test here: a pin outside the view simply gets coordinates beyond the
    // viewBox.
    for (const auto& p : m.pins) pin(out, px(p.lng), py(p.lat), p, 7, 3.5, "0.28", "1.2");
}

}  // namespace

MapPreview read_map_preview(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    MapPreview m;
    m.island_height = compute_map_island_height(node, store, scope, ctx);
    m.variant = input.text("variant").value_or("");
    m.tile_style = input.text("tileStyle").value_or("default");
    m.zoom = input.number("zoom").value_or(2.5);
    m.pins = extract_map_markers(node, store, scope, ctx, theme);
    const double first_lat = m.pins.empty() ? 0 : m.pins.front().lat;
    const double first_lng = m.pins.empty() ? 0 : m.pins.front().lng;
    // Explicit `lat` and `lng` set the centre even when the pins come from a `markers` array;
    // otherwise the first pin does, and with no pins the centre is 0, 0. Pins must therefore be
    // read before this point.
    m.lat = std::clamp(input.number("lat").value_or(first_lat), -85.0, 85.0);
    m.lng = std::clamp(
        input.number("lng").or_else([&] { return input.number("lon"); }).value_or(first_lng),
        -180.0, 180.0);
    // The 44 units are left for the footer, so an island of 320 gives a picture of 276. The
    // `geo-footprint` variant has no footer and takes the full height.
    m.svg_height =
        std::max(m.variant == "geo-footprint" ? m.island_height : m.island_height - 44, 120.0);
    m.dark = store.page_chrome().dark() || m.tile_style == "satellite" || m.tile_style == "dark" ||
             m.variant == "flighty-passport";
    return m;
}

std::string build_map_svg(const MapPreview& m) {
    const Scheme& c = m.dark ? kDark : kLight;
    std::string body;
    body.reserve(16384);
    rect(body, m.svg_height, c.sea);
    // Street mode paints its own background over the sea, so the first rectangle stays visible
    // only in world mode.
    if (m.zoom >= 8) {
        street_mode(body, m, c);
    } else {
        world_mode(body, m, c);
    }
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"560\" height=\"";
    append_height(out, m.svg_height);
    out += "\" viewBox=\"0 0 560 ";
    append_height(out, m.svg_height);
    out += "\">";
    out += body;
    out += "</svg>";
    return out;
}

// A field newly read by the drawing code must be added here, or the memo returns an outdated
// picture. Popups are left out because they are not drawn, and variant and tile style count only
// through `dark`.
std::string map_svg_key(const MapPreview& m) {
    SvgInputKey key;
    key.add(m.zoom).add(m.lat).add(m.lng).add(m.svg_height).add_flag(m.dark);
    key.add(double(m.pins.size()));
    for (const auto& p : m.pins) key.add(p.label).add(p.color).add(p.lat).add(p.lng);
    return key.take();
}

ui::Element render_map_view_with_key(const VopJsonNode& node, const std::optional<std::string>& key,
                                     runtime::PageView store, VopTheme theme,
                                     const core::JsonObject& scope, const core::JsonObject& ctx) {
    const std::string island_key =
        key ? *key : runtime::node_webview_island_key(store.page_session().current_page(), node);
    // With an "entry" in the context the prepared view is not even looked up and the preview is
    // drawn. The embedded box takes the full island height, as it has no footer.
    if (!ctx.contains("entry"))
        if (auto embedded = renderer::prepared_island_view(store, island_key))
            return ui::div()
                .with_id("map-" + node.id)
                .w_full()
                .h(static_cast<float>(compute_map_island_height(node, store, scope, ctx)))
                .rounded(theme.radius_md)
                .bg(ui::Color::rgb(theme.surface))
                .border(1, ui::Color::rgb(theme.border))
                .overflow_hidden()
                .child(std::move(*embedded));

    const MapPreview m = read_map_preview(node, store, theme, scope, ctx);
    const bool footprint = m.variant == "geo-footprint";
    auto root = ui::div()
                    .with_id("map-" + node.id)
                    .flex_col()
                    .w_full()
                    .bg(ui::Color::rgb(theme.surface))
                    .overflow_hidden();
    if (!footprint) root.rounded(theme.radius_md).border(1, ui::Color::rgb(theme.border));
    // The picture keeps its proportions; beside it the box shows the sea colour.
    const auto svg = map_svg_memo().get(map_svg_key(m), [&] { return build_map_svg(m); });
    // If rasterising fails the picture is left out, and the element still returns with whatever
    // footer it has.
    if (auto picture = ui::render_svg_trusted(*svg))
        root.child(ui::div()
                       .with_id("map-pic-" + node.id)
                       .w_full()
                       .bg(ui::Color::rgb((m.dark ? kDark : kLight).sea_rgb))
                       .h(static_cast<float>(m.svg_height))
                       .shrink(0)
                       .child(ui::img(picture->image, ui::ImageFit::Contain).size_full()));
    if (!footprint) {
        using renderer::ui_text;
        std::string zoom = std::string(ui_text("Zoom", store.page_session().locale())) + " " +
                           fixed(m.zoom, 1) + "x";
        root.child(ui::div()
                       .with_id("map-foot-" + node.id)
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .py(7)
                       .px(12)
                       .border(1, ui::Color::rgb(theme.border))
                       .border_widths({1, 0, 0, 0})
                       .font_family(theme.font_mono)
                       .text_size(10.5f)
                       .text_color(ui::Color::rgb(theme.text_muted))
                       .child(ui::text(
                           std::string(ui_text("Map", store.page_session().locale())) + " · " +
                           (m.variant.empty()
                                ? std::string(ui_text(m.tile_style, store.page_session().locale()))
                                : m.variant) +
                           " · " + std::to_string(m.pins.size()) + " " +
                           std::string(ui_text("pins", store.page_session().locale()))))
                       .child(ui::text(std::move(zoom))));
    }
    return root;
}

// The result is a view that owns no text, so it must not outlive the text it points into.
std::optional<std::string_view> map_variant(const VopJsonNode& node, runtime::PageView store) {
    return runtime::PropReader(node, store).raw_text("variant");
}

}  // namespace spatial_astral
