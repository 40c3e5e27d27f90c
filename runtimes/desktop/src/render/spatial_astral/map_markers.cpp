/*
 * Turns a `map` node into the list of pins to draw by trying its sources from the most explicit
 * down and stopping at the first that yields a pin. The helpers append to one shared vector, so an
 * array whose items are unusable leaves it empty and the next source gets its turn. Coordinates
 * count in pairs: an item lacking a usable latitude or longitude is dropped, not placed at zero.
 * Cached photos are also thinned by distance, so several shots from one spot give a single pin.
 */
#include "render/spatial_astral/map_markers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/decimal_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_file_cache.hpp"
#include "render/spatial_astral/globe_markers.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {
namespace {

// Limits the array items looked at, not the pins made: unusable items among the first 40 use up
// places, and the 41st is not read.
constexpr std::size_t kMaxMapMarkers = 40;
// Applies to each cached list separately; entries without metadata or coordinates count towards it
// too.
constexpr std::size_t kPhotosPerList = 32;
constexpr double kSamePlace = 0.02;  // degrees, in latitude and in longitude at once
constexpr std::string_view kPhotoColour = "#2ec8ae";

struct MapSamplePlace {
    const char* label;
    const char* popup;
    double lat, lng;
};
constexpr MapSamplePlace kSamples[] = {
    {"Kyoto, Japan", "Kinkaku-ji · Leica Q3", 35.0116, 135.7681},
    {"San Francisco, US", "Marin Headlands · Sony A7CR", 37.7749, -122.4194},
    {"Zürich, Switzerland", "Limmatquai · Hasselblad X2D", 47.3769, 8.5417},
    {"Dali, China", "Erhai Lake · Fujifilm GFX100 II", 25.6065, 100.2676}};

// Stricter than photo_coordinate: a text such as "35.01" gives nothing here, so the `markers`
// array needs JSON numbers.
std::optional<double> finite_number(const core::JsonValue* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->as_f64();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

// A photo coordinate: a number, or a text that is a decimal number from its first byte to its
// last (no surrounding white space).
std::optional<double> photo_coordinate(const core::JsonValue* v) {
    if (!v) return std::nullopt;
    std::optional<double> d;
    if (v->is_number()) d = v->as_f64();
    if (const auto* s = v->if_string()) d = core::read_decimal(*s);
    return d && std::isfinite(*d) ? d : std::nullopt;
}

// The intent must match exactly, case included; a missing, non-text or unknown one takes the theme
// accent, so the result is a colour in every case.
std::string intent_colour(const core::JsonValue* intent, const VopTheme& theme) {
    const auto* s = intent ? intent->if_string() : nullptr;
    if (s && *s == "success") return "#16a34a";
    if (s && *s == "warning") return "#d97706";
    if (s && *s == "accent") return "#7c3aed";
    if (s && *s == "danger") return "#dc2626";
    return hex_colour(theme.accent);
}

void from_markers_array(const core::JsonArray& items, runtime::PageView store,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const VopTheme& theme, std::vector<MapMarkerSpec>& out) {
    // The fallback replaces a value that is missing or not a text; an empty text is still passed
    // on for expansion and does not become "Pin".
    auto expanded = [&](const core::JsonValue* v, std::string_view fallback) {
        const auto* s = v ? v->if_string() : nullptr;
        return s ? store.resolve_str_with_args(*s, scope, ctx) : std::string(fallback);
    };
    for (std::size_t i = 0; i < std::min(items.size(), kMaxMapMarkers); ++i) {
        const auto* o = items[i].if_object();
        if (!o) continue;
        auto lat = finite_number(o->find("lat"));
        auto lng = finite_number(first_present(*o, {"lng", "lon"}));
        if (!lat || !lng) continue;
        std::string colour = intent_colour(o->find("intent"), theme);
        // An explicit hex colour overrides the intent; any other value leaves the intent's colour
        // standing.
        if (const auto* c = hex_colour_text(o->find("color"))) colour = *c;
        out.push_back({expanded(first_present(*o, {"label", "title"}), "Pin"),
                       expanded(first_present(*o, {"popup", "subtitle"}), ""), std::move(colour),
                       *lat, *lng});
    }
}

// Collects pointers to the cache's own keys, which stay valid because nothing here changes the
// cache. The sorted order also decides which of two neighbouring photos survives, since the first
// one added wins.
void from_cached_photos(runtime::PageView store, std::vector<MapMarkerSpec>& out) {
    std::vector<const std::string*> keys;
    keys.reserve(store.file_cache().list_cache().size());
    for (const auto& [key, entries] : store.file_cache().list_cache()) keys.push_back(&key);
    std::ranges::sort(keys, [](const auto* a, const auto* b) { return *a < *b; });
    auto text = [](const core::JsonValue* v, std::string_view fallback) {
        const auto* s = v ? v->if_string() : nullptr;
        return s ? *s : std::string(fallback);
    };
    for (const auto* key : keys) {
        const auto& entries = store.file_cache().list_cache().at(*key);
        for (std::size_t i = 0; i < std::min(entries.size(), kPhotosPerList); ++i) {
            if (!entries[i].meta) continue;
            const core::JsonObject& meta = *entries[i].meta;
            auto lat = photo_coordinate(first_present(meta, {"gpsLat", "lat"}));
            auto lng = photo_coordinate(first_present(meta, {"gpsLng", "lng"}));
            if (!lat || !lng) continue;
            // Compares with the pins of earlier lists as well. Beside a pin at 35.0116, 135.7681,
            // a photo at 35.0250, 135.7700 differs by 0.0134 and 0.0019 and is dropped, while one
            // at 35.0400 differs by 0.0284 in latitude and is kept.
            const bool near = std::ranges::any_of(out, [&](const MapMarkerSpec& m) {
                return std::abs(m.lat - *lat) < kSamePlace && std::abs(m.lng - *lng) < kSamePlace;
            });
            if (near) continue;
            out.push_back({text(first_present(meta, {"placeLabel", "city", "name"}), "Location"),
                           text(first_present(meta, {"cameraModel", "country"}), ""),
                           std::string(kPhotoColour), *lat, *lng});
        }
    }
}

}  // namespace

std::vector<MapMarkerSpec> extract_map_markers(const VopJsonNode& node, runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx, const VopTheme& theme) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    const std::string variant = input.text("variant").value_or("");
    std::vector<MapMarkerSpec> out;

    if (const auto* markers = runtime::PropReader(node, store).json("markers");
        markers && markers->is_array())
        from_markers_array(markers->as_array(), store, scope, ctx, theme, out);
    if (!out.empty()) return out;

    const auto lat = input.number("lat");
    const auto lng = input.number("lng").or_else([&] { return input.number("lon"); });
    if (lat && lng) {
        // Without any name the pin is labelled with its own position to four decimals, such as
        // "35.0116, 135.7681".
        auto label =
            input.text("markerLabel").or_else([&] { return input.text("place"); }).or_else([&] {
                return input.text("city");
            });
        auto popup = input.text("venue").or_else([&] { return input.text("country"); });
        out.push_back({label ? *label : fixed(*lat, 4) + ", " + fixed(*lng, 4), popup.value_or(""),
                       hex_colour(theme.accent), *lat, *lng});
        return out;
    }

    // Other variants may end with no pins, so callers must cope with an empty list.
    if (variant != "places-hero" && variant != "flighty-passport" && variant != "camera-forensics")
        return out;
    from_cached_photos(store, out);
    // One usable cached photo is enough to keep the samples out; the two are not mixed.
    if (out.empty())
        for (const auto& s : kSamples)
            out.push_back({s.label, s.popup, std::string(kPhotoColour), s.lat, s.lng});
    return out;
}

}  // namespace spatial_astral
