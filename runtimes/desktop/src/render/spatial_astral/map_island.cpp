/*
 * Builds a self-contained HTML page for a pannable tile map, along with the height it should take.
 * slippy_map_island picks the node to show, then measures it and writes its document; the document
 * builder resolves centre, zoom, tile style and pins, and places them as constants ahead of a
 * fixed script. Text that goes into the script passes through script_safe or is limited to a small
 * set of characters. Tile hosts come from environment settings, and a single function derives both
 * the content-security policy's origins and the script's URLs from them.
 */
#include "render/spatial_astral/map_island.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/renderer/node_variants.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/map_markers.hpp"
#include "render/spatial_astral/map_view.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {
namespace {

constexpr std::string_view kDefaultBasemap = "basemaps.cartocdn.com";
constexpr std::string_view kDefaultSatellite =
    "server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile";
constexpr std::string_view kDefaultStreet = "tile.openstreetmap.org";

// A host name (letters, digits, dots and hyphens, an optional port) and an optional path of
// plain segments: nothing that could leave a CSP source or a script string.
bool plain_host_and_path(std::string_view v) {
    // The text is split at the first slash, which stays with the path: "h:8080/a/b" gives the host
    // part "h:8080" and the path "/a/b". Without a slash the whole text is the host part.
    const auto slash = v.find('/');
    std::string_view host = v.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : v.substr(slash);
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        // A port is one to five digits. The split is at the first colon, so "h:1:2" leaves "1:2"
        // as the port and fails on the second colon.
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        host = host.substr(0, colon);
    }
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.' ||
        !std::ranges::all_of(host, [&](char c) { return alnum(c) || c == '.' || c == '-'; }))
        return false;
    // A trailing slash is refused, a lone "/" after the host included, so an accepted service can
    // be joined to a following path without doubling the slash.
    if (path.ends_with('/')) return false;
    return std::ranges::all_of(path, [&](char c) {
        return alnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
    });
}

std::string tile_host_setting(const char* name, const char* raw, std::string_view fallback) {
    // An unset variable gives the fallback. One that is set but blank gives an empty string, which
    // turns the service off without a message, and so differs from an unset one.
    if (!raw) return std::string(fallback);
    std::string_view v = runtime::trim_unicode_whitespace(raw);
    if (v.starts_with("https://")) v.remove_prefix(8);
    if (v.empty() || plain_host_and_path(v)) return std::string(v);
    std::fprintf(stderr,
                 "kel-desktop: %s is not a host with an optional path; map tiles of that "
                 "service are off\n",
                 name);
    return {};
}

std::string_view host_of(std::string_view service) {
    // A port stays with the host, as a policy source needs it: "h:81/a" gives "h:81". Without a
    // slash, find returns npos and the whole text is kept.
    return service.substr(0, service.find('/'));
}

// The one place that turns the tile settings into what the document needs: the img-src origins
// of its content-security policy and the script's URL prefixes, so the two always agree.
struct TileEndpoints {
    // Each origin brings its own leading space, so the list can follow "img-src data:" directly
    // and may also be empty.
    std::string csp_origins;  // " https://…" for each origin
    std::string script_constants;
};

// An empty service adds no origin, and its script constant becomes an empty array or an empty
// string. A service with a path keeps it in the script's URL prefix, while the policy gets only
// the host.
TileEndpoints tile_endpoints(const MapTileHosts& hosts) {
    TileEndpoints out;
    auto text = [](std::string_view s) { return js_safe_json(core::JsonValue(std::string(s))); };
    std::string basemap = "[";
    if (!hosts.basemap.empty()) {
        out.csp_origins += " https://";
        out.csp_origins += host_of(hosts.basemap);
        // The basemap is spread over four subdomains. A service "h/p" gives the script a.h/p to
        // d.h/p, while the policy lists h itself and a.h to d.h.
        for (char sub : std::string_view("abcd")) {
            const std::string prefix = std::string("https://") + sub + "." + hosts.basemap;
            out.csp_origins += " https://";
            out.csp_origins += sub;
            out.csp_origins += '.';
            out.csp_origins += host_of(hosts.basemap);
            // The array text starts as "[", so a size above 1 means an entry is already there and
            // a comma is due.
            if (basemap.size() > 1) basemap += ',';
            basemap += text(prefix);
        }
    }
    basemap += ']';
    // Returns the script literal and also appends to the policy's origins, so it has to run
    // exactly once per service.
    auto single = [&](const std::string& service) {
        if (service.empty()) return text("");
        out.csp_origins += " https://";
        out.csp_origins += host_of(service);
        return text("https://" + service);
    };
    const std::string satellite = single(hosts.satellite);
    const std::string street = single(hosts.street);
    out.script_constants = "const TILE_BASEMAP = " + basemap +
                           ";\nconst TILE_SATELLITE = " + satellite +
                           ";\nconst TILE_STREET = " + street + ";\n";
    return out;
}

// Default height in pixels when the node has no height of its own; compute_map_island_height
// clamps the result either way.
float variant_height(const std::optional<std::string>& variant) {
    if (!variant) return 320;
    if (*variant == "places-hero" || *variant == "flighty-passport" ||
        *variant == "camera-forensics")
        return 310;
    if (*variant == "geo-footprint") return 210;
    return 320;
}

// Trims and lower-cases the prop, then accepts it only if it is in the list. " Places-Hero "
// becomes "places-hero" and an unknown name becomes empty, so the banner and the script's VARIANT
// see one of five fixed names or nothing.
std::string document_variant(const std::optional<std::string>& variant) {
    if (!variant) return {};
    std::string v = runtime::ascii_lower(runtime::trim_unicode_whitespace(*variant));
    for (std::string_view known : {"places-hero", "geo-footprint", "flighty-passport",
                                   "camera-forensics", "inspector-mini-map"})
        if (v == known) return v;
    return {};
}

std::string tile_style(const std::optional<std::string>& prop, std::string_view doc_variant,
                       bool dark) {
    // Maps the accepted spellings to the five style names this function can return. A recognised
    // prop wins over both variant and theme: " Positron " gives "carto-light" even on a dark page.
    // A missing or unknown one falls through to the last line, where the passport variant or a
    // dark page gives "dark" and the rest "voyager".
    const std::string s =
        prop ? runtime::ascii_lower(runtime::trim_unicode_whitespace(*prop)) : std::string();
    if (s == "osm" || s == "openstreetmap") return "osm";
    if (s == "dark" || s == "carto-dark" || s == "alidade-dark") return "dark";
    if (s == "light" || s == "positron" || s == "carto-light") return "carto-light";
    if (s == "default" || s == "voyager" || s == "carto-voyager") return "voyager";
    if (s == "satellite") return "satellite";
    return doc_variant == "flighty-passport" || dark ? "dark" : "voyager";
}

// The JSON text made safe for a script element, escaping in place of the five characters.
std::string script_safe(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '&') {
            out += "\\u0026";
        } else if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                   (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. Older JavaScript treats
            // them as line ends, which would break a string literal although JSON allows them.
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two bytes after the lead byte; the loop's own step covers the lead byte.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string pins_json(const std::vector<MapMarkerSpec>& pins) {
    std::string out = "[";
    for (const auto& p : pins) {
        // JSON has no NaN or infinity, so a pin with such a coordinate is left out. The comma test
        // below looks at the text written so far, not at the index, so a skipped first pin leaves
        // no stray comma.
        if (!std::isfinite(p.lat) || !std::isfinite(p.lng)) continue;
        if (out.size() > 1) out += ',';
        out += '{';
        core::write_json_member(out, "label", p.label);
        core::write_json_member(out, "popup", p.popup);
        core::write_json_key(out, "lat");
        core::write_json_float(out, p.lat);
        core::write_json_key(out, "lng");
        core::write_json_float(out, p.lng);
        core::write_json_member(out, "color", p.color);
        out += '}';
    }
    out += ']';
    return script_safe(out);
}

// Returns the overlay's HTML for three of the variants and an empty string for the others, which
// then show the map alone. The count is at least 1, so a map without pins still reads as one.
std::string banner(std::string_view variant, std::size_t pins, std::string_view locale) {
    const std::string n = std::to_string(std::max<std::size_t>(pins, 1));
    const auto text = [&](std::string_view english) { return renderer::ui_text(english, locale); };
    std::string eyebrow, title, stats;
    if (variant == "flighty-passport") {
        eyebrow = text("OSTRIVEL · TRAVEL PASSPORT");
        title = renderer::ui_format("{0} Destinations · Great-Circle Log", locale, {n});
        stats = "<span><b>4</b> " + std::string(text("COUNTRIES")) + "</span><span><b>18,420</b> " +
                std::string(text("KM")) + "</span>";
    } else if (variant == "places-hero") {
        eyebrow = text("SPATIAL ATLAS · PLACES");
        title = renderer::ui_format("{0} Geotagged Clusters", locale, {n});
        stats = "<span>" + std::string(text("DRAG TO PAN · WHEEL TO ZOOM")) + "</span>";
    } else if (variant == "camera-forensics") {
        // This text goes into the page as markup without further escaping, which is why the
        // ampersand is already written as an entity.
        eyebrow = text("OPTICS &amp; EXIF TELEMETRY");
        title = renderer::ui_format("Camera Capture Footprint ({0})", locale, {n});
        stats = "<span>" + std::string(text("GPS EXIF VERIFIED")) + "</span>";
    } else {
        return {};
    }
    return "<div class=\"mp-banner\"><div><span class=\"mp-eyebrow\">" + eyebrow +
           "</span><strong>" + title + "</strong></div><div class=\"mp-stats\">" + stats +
           "</div></div>";
}

// The coastline text goes into a script string unescaped, so it must hold nothing else.
std::string_view script_land_text() {
    const std::string_view encoded = encoded_land_text(kWorldLand110m);
    // One character outside digits, minus, comma and semicolon drops the whole coastline, leaving
    // RAW_LAND an empty string instead of a broken script.
    const bool plain = std::ranges::all_of(
        encoded, [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == ',' || c == ';'; });
    return plain ? encoded : std::string_view();
}

struct CentreCandidates {
    std::optional<double> lat, lng;
};

// Reads "center" as [latitude, longitude]. Each entry is judged separately: ["x", 10] gives no
// latitude but a longitude of 10, and the missing half falls back further in the document builder.
// Anything but an array gives neither.
CentreCandidates centre_candidates(const VopJsonNode& node, runtime::PageView store) {
    const core::JsonValue* centre = runtime::PropReader(node, store).json("center");
    CentreCandidates out;
    if (!centre || !centre->is_array()) return out;
    const auto& items = centre->as_array();
    auto finite_at = [&](std::size_t i) -> std::optional<double> {
        if (i >= items.size() || !items[i].is_number()) return std::nullopt;
        const double v = items[i].as_f64();
        return std::isfinite(v) ? std::optional(v) : std::nullopt;
    };
    out.lat = finite_at(0);
    out.lng = finite_at(1);
    return out;
}

}  // namespace

// Takes the raw values as arguments, null for an unset variable, so the parsing does not depend on
// the process environment.
MapTileHosts read_map_tile_hosts(const char* basemap, const char* satellite, const char* street) {
    return {tile_host_setting("KEL_MAP_TILES_BASEMAP", basemap, kDefaultBasemap),
            tile_host_setting("KEL_MAP_TILES_SATELLITE", satellite, kDefaultSatellite),
            tile_host_setting("KEL_MAP_TILES_STREET", street, kDefaultStreet)};
}

const MapTileHosts& map_tile_hosts() {
    // The environment is read once, on the first call, so later changes to it have no effect and a
    // refused value is reported here only once.
    static const MapTileHosts hosts = read_map_tile_hosts(std::getenv("KEL_MAP_TILES_BASEMAP"),
                                                          std::getenv("KEL_MAP_TILES_SATELLITE"),
                                                          std::getenv("KEL_MAP_TILES_STREET"));
    return hosts;
}

float compute_map_island_height(const VopJsonNode& node, runtime::PageView store,
                                const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    float height = variant_height(input.text("variant"));
    // A given height replaces the variant's default before the clamp, so 800 becomes 560 and 100
    // becomes 170.
    if (auto v = input.px("height")) height = static_cast<float>(*v);
    return std::clamp(height, 170.f, 560.f);
}

std::string js_safe_json(const core::JsonValue& value) {
    // Serialises first and escapes afterwards, so a string arrives with its quotes and can be
    // placed in the script as a complete literal.
    return script_safe(value.to_string());
}

std::string build_slippy_map_island_document(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope,
                                             const core::JsonObject& ctx, const VopTheme& theme) {
    return build_slippy_map_island_document(node, store, scope, ctx, theme, map_tile_hosts());
}

std::string build_slippy_map_island_document(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope,
                                             const core::JsonObject& ctx, const VopTheme& theme,
                                             const MapTileHosts& hosts) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    const std::string variant = document_variant(input.text("variant"));
    const std::string style =
        tile_style(input.text("tileStyle"), variant, store.page_chrome().dark());
    const auto pins = extract_map_markers(node, store, scope, ctx, theme);
    const CentreCandidates candidates = centre_candidates(node, store);

    // The latitude comes from the first source that has one: the lat prop, the center array, the
    // first pin, then 30. The longitude follows the same order, with lon as a second name for lng,
    // and ends at 15.
    double lat = input.number("lat")
                     .or_else([&] { return candidates.lat; })
                     .value_or(pins.empty() ? 30 : pins[0].lat);
    double lng = input.number("lng")
                     .or_else([&] { return input.number("lon"); })
                     .or_else([&] { return candidates.lng; })
                     .value_or(pins.empty() ? 15 : pins[0].lng);
    // Web Mercator, the usual projection of such tiles, stretches without limit towards the poles
    // and its square tile grid ends near 85.05°, so the centre stays within 85°.
    lat = std::clamp(lat, -85.0, 85.0);
    lng = std::clamp(lng, -180.0, 180.0);
    const auto zoom_prop = input.number("zoom");
    // Without a zoom prop, the footprint variant starts at 14, a single pin at 12, and no pins or
    // several at 2.4.
    double zoom = zoom_prop.value_or(variant == "geo-footprint" ? 14 : pins.size() == 1 ? 12 : 2.4);
    zoom = std::clamp(zoom, 1.5, 18.0);
    // Fitting is meant for two or more pins with no zoom and no center latitude given. A boolean
    // fitMarkers overrides this either way, so true also applies to a single pin.
    bool fit = pins.size() >= 2 && !zoom_prop && !candidates.lat;
    if (const auto* f = runtime::PropReader(node, store).json("fitMarkers"); f && f->is_bool())
        fit = f->as_bool();

    const TileEndpoints tiles = tile_endpoints(hosts);
    const std::string page_bg = store.page_chrome().dark() ? "#081426" : "#dbeafe";

    std::string doc;
    // The two large texts and room for the rest are reserved up front to avoid repeated regrowth;
    // it is not a limit on the size.
    doc.reserve(kWorldLand110m.size() + kMapIslandScript.size() + 8192);
    // The policy starts from 'none', so the page may load only data: images and the tile origins
    // appended next. Script and style have to be allowed inline because both are written into this
    // document.
    doc +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:";
    doc += tiles.csp_origins;
    doc += "; connect-src 'none'; form-action 'none'; base-uri 'none';\">\n<style>\n";
    doc +=
        "* { box-sizing: border-box; user-select: none; -webkit-user-select: none; }\n"
        "html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; "
        "font-family: -apple-system, BlinkMacSystemFont, \"PingFang SC\", sans-serif; "
        "background: ";
    doc += page_bg;
    doc += "; color: ";
    doc += hex_colour(theme.text);
    doc +=
        "; }\n"
        "#stage { position: relative; width: 100%; height: 100%; cursor: grab; overflow: hidden; "
        "}\n"
        "#stage.dragging { cursor: grabbing; }\n"
        "canvas { display: block; width: 100%; height: 100%; }\n"
        ".mp-ctrls { position: absolute; right: 10px; bottom: 26px; display: flex; "
        "flex-direction: column; gap: 4px; z-index: 5; }\n"
        ".mp-ctrls button { width: 28px; height: 28px; border-radius: 6px; "
        "border: 1px solid rgba(148,163,184,0.35); background: rgba(15,23,42,0.82); "
        "color: #f8fafc; font-size: 14px; font-weight: 600; cursor: pointer; "
        "backdrop-filter: blur(8px); }\n"
        ".mp-ctrls button:hover { border-color: ";
    doc += hex_colour(theme.accent);
    doc += "; color: ";
    doc += hex_colour(theme.accent);
    doc +=
        "; }\n"
        ".mp-attr { position: absolute; right: 8px; bottom: 4px; font-size: 9.5px; "
        "color: rgba(148,163,184,0.85); background: rgba(15,23,42,0.55); padding: 1px 6px; "
        "border-radius: 4px; pointer-events: none; }\n"
        ".mp-popup { position: absolute; left: 12px; bottom: 10px; max-width: 260px; "
        "padding: 8px 11px; border-radius: 8px; background: rgba(15,23,42,0.9); color: #f8fafc; "
        "border: 1px solid rgba(56,189,248,0.45); font-size: 11.5px; line-height: 1.4; "
        "z-index: 6; pointer-events: none; backdrop-filter: blur(8px); }\n"
        ".mp-popup[hidden] { display: none; }\n"
        ".mp-popup small { display: block; color: #94a3b8; font-family: ui-monospace, Menlo, "
        "monospace; font-size: 10px; margin-top: 2px; }\n"
        ".mp-banner { position: absolute; top: 10px; left: 10px; right: 10px; display: flex; "
        "flex-direction: row; justify-content: space-between; align-items: center; "
        "padding: 8px 12px; border-radius: 9px; background: rgba(9,16,32,0.82); color: #f8fafc; "
        "border: 1px solid rgba(56,189,248,0.28); z-index: 5; pointer-events: none; "
        "backdrop-filter: blur(10px); }\n"
        ".mp-eyebrow { display: block; font-size: 9px; letter-spacing: 0.08em; color: #38bdf8; "
        "font-family: ui-monospace, Menlo, monospace; }\n"
        ".mp-banner strong { font-size: 13px; }\n"
        ".mp-stats { display: flex; gap: 10px; font-family: ui-monospace, Menlo, monospace; "
        "font-size: 10.5px; color: #cbd5e1; }\n"
        ".mp-stats b { color: #2ec8ae; }\n"
        "</style>\n</head>\n<body>\n<div id=\"stage\">";
    // The banner sits inside the stage ahead of the canvas. It is positioned absolutely and
    // ignores pointer events, so dragging works through it.
    doc += banner(variant, pins.size(), store.page_session().locale());
    // The buttons' names are the table's fixed texts, which hold no markup.
    const auto button = [&](std::string_view id, std::string_view name, std::string_view glyph) {
        doc += "<button type=\"button\" id=\"";
        doc += id;
        doc += "\" title=\"";
        doc += renderer::ui_text(name, store.page_session().locale());
        doc += "\">";
        doc += glyph;
        doc += "</button>";
    };
    doc += "<canvas id=\"cv\"></canvas><div class=\"mp-ctrls\">";
    button("z-in", "Zoom in", "+");
    button("z-out", "Zoom out", "\u2212");
    button("z-fit", "Reset view", "\u2316");
    doc +=
        "</div>"
        "<div id=\"popup\" class=\"mp-popup\" hidden></div>"
        "<div class=\"mp-attr\">© OpenStreetMap · CARTO</div></div>\n<script>\n"
        "(function () {\n\"use strict\";\nconst RAW_LAND = \"";
    // From here to the zoom, the values are declared inside the same function as the fixed script
    // and ahead of it. const and let names cannot be used before their declaration runs, so
    // kMapIslandScript has to stay last.
    doc += script_land_text();
    doc += "\";\nconst MARKERS = ";
    doc += pins_json(pins);
    doc += ";\nconst STYLE = ";
    doc += js_safe_json(core::JsonValue(style));
    doc += ";\nconst VARIANT = ";
    doc += js_safe_json(core::JsonValue(variant));
    doc += ";\nconst FIT = ";
    doc += fit ? "true" : "false";
    doc += ";\n";
    doc += tiles.script_constants;
    doc += "let centerLat = ";
    // Six decimals of a degree are about 0.1 m on the ground. The fixed format gives a plain
    // number literal, such as 30.000000 for 30.
    append_fixed(doc, lat, 6);
    doc += ";\nlet centerLng = ";
    append_fixed(doc, lng, 6);
    doc += ";\nlet zoom = ";
    append_fixed(doc, zoom, 3);
    doc += ";\n";
    doc += kMapIslandScript;
    doc += "})();\n</script>\n</body>\n</html>\n";
    return doc;
}

std::optional<std::pair<float, std::string>> slippy_map_island(runtime::PageView store,
                                                               const VopJsonNode& node,
                                                               const core::JsonObject& scope,
                                                               const core::JsonObject& ctx,
                                                               const VopTheme& theme) {
    // A registered variant says whether it is an island and may hand a copy carrying its markers
    // and zoom; the island key stays the tree node's.
    std::optional<VopJsonNode> enriched;
    // An island variant may supply its own source node. If its use says there is no island, the
    // function returns nothing; without a matching variant, enriched stays empty and the tree node
    // itself is shown.
    if (const auto variant = map_variant(node, store))
        if (const auto* app = renderer::find_node_variant("map", *variant); app && app->island) {
            renderer::IslandUse use = app->island(node, store);
            if (!use.island) return std::nullopt;
            enriched = std::move(use.source);
        }
    // Height and document are both computed from this same node, so they agree on the variant and
    // props.
    const VopJsonNode& shown = enriched ? *enriched : node;
    return std::pair{compute_map_island_height(shown, store, scope, ctx),
                     build_slippy_map_island_document(shown, store, scope, ctx, theme)};
}

}  // namespace spatial_astral
