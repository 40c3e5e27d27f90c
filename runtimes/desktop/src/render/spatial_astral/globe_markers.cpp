/*
 * Reads pins and links out of a node's props into plain structs that hold finite coordinates. Both
 * parsers work alike: they walk a bounded number of array entries, skip those that are no object
 * or lack a finite coordinate, and fill the remaining fields with defaults. Only when nothing
 * usable came out does the name from sample_name pick a built-in table; an unknown name leaves the
 * result empty. Coordinates are checked for being finite, not for lying within a degree range.
 */
#include "render/spatial_astral/globe_markers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_astral {
namespace {

constexpr std::size_t kMaxGlobeMarkers = 32;
constexpr std::size_t kMaxLinks = 24;
constexpr std::string_view kSampleColour = "#2ec8ae";

// Gives nothing for a null pointer as well as for another type, so the result of a lookup can be
// passed in unchecked.
std::optional<double> number(const core::JsonValue* v) {
    if (v && v->is_number()) return v->as_f64();
    return std::nullopt;
}

// The keyed number, else element `index` of the array under `array_key`.
std::optional<double> coordinate(const core::JsonObject& o,
                                 std::initializer_list<std::string_view> keys,
                                 std::string_view array_key, std::size_t index) {
    if (auto n = number(first_present(o, keys))) return n;
    // Reached also when a keyed value exists but is no number. The callers use index 0 for
    // latitude and 1 for longitude, so a location of [52.5, 13.4] reads as latitude 52.5,
    // longitude 13.4.
    const auto* arr = o.find(array_key);
    if (arr && arr->is_array() && arr->as_array().size() > index)
        return number(&arr->as_array()[index]);
    return std::nullopt;
}

std::string text_or(const core::JsonValue* v, std::string_view fallback) {
    if (v && v->is_string()) return v->as_string();
    return std::string(fallback);
}

// True only if every value is present and neither infinite nor NaN; the parsers dereference their
// optionals on the strength of this check.
bool finite(std::initializer_list<std::optional<double>> values) {
    return std::ranges::all_of(values, [](const auto& v) { return v && std::isfinite(*v); });
}

// The sample set's name: the first present of `effect`, `preset` when it is a text.
std::string_view sample_name(const runtime::PropReader& props) {
    const auto* v = props.json("effect");
    // An `effect` that is there but is no string still hides `preset`, and the name comes out
    // empty.
    if (!v) v = props.json("preset");
    return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

struct GlobePlace {
    const char* label;
    double lat, lon;
};
constexpr GlobePlace kCityPlaces[] = {{"SFO", 37.78, -122.44}, {"NYC", 40.71, -74.01},
                                   {"LON", 51.51, -0.13},   {"BER", 52.52, 13.4},
                                   {"SHA", 31.23, 121.47},  {"TYO", 35.68, 139.69}};
constexpr GlobePlace kNodes[] = {{"SFO", 37.78, -122.44}, {"NYC", 40.71, -74.01},
                                  {"LON", 51.51, -0.13},   {"ZRH", 47.37, 8.54},
                                  {"DXB", 25.2, 55.27},    {"SIN", 1.35, 103.82},
                                  {"NRT", 35.68, 139.69},  {"SYD", -33.87, 151.21}};

struct SampleLink {
    const char* callsign;
    double from_lat, from_lon, to_lat, to_lon;
};
// The endpoints repeat coordinates from kCityPlaces, so that links end on pins; a place moved in
// one table must move in the other.
constexpr SampleLink kIntercity[] = {{"KEL-SFO", 37.78, -122.44, 35.68, 139.69},
                                     {"KEL-EU", 52.52, 13.4, 31.23, 121.47},
                                     {"KEL-ATL", 40.71, -74.01, 51.51, -0.13}};
// Six hops, each starting where the one before ended. In the coordinates of kNodes they run SYD,
// SIN, DXB, LON, NYC, SFO, NRT, and do not close back to the start.
constexpr SampleLink kRelayRing[] = {
    {"POP-01", -33.87, 151.21, 1.35, 103.82},  {"POP-02", 1.35, 103.82, 25.2, 55.27},
    {"POP-03", 25.2, 55.27, 51.51, -0.13},     {"POP-04", 51.51, -0.13, 40.71, -74.01},
    {"POP-05", 40.71, -74.01, 37.78, -122.44}, {"POP-06", 37.78, -122.44, 35.68, 139.69}};

std::string altitude_text(const core::JsonObject& o) {
    const auto* v = first_present(o, {"altitude", "fl"});
    if (v && v->is_string()) return v->as_string();
    // An unsigned 350 becomes "FL350"; a value that is neither text nor unsigned gets the fixed
    // default below.
    if (v && v->is_u64()) return "FL" + std::to_string(*v->if_u64());
    return "FL380";
}

}  // namespace

// The result points into the given value and lives no longer than it. The digit check matters
// beyond looks: globe_svg.cpp writes colours into attributes without escaping them, so no quote or
// bracket may pass here.
const std::string* hex_colour_text(const core::JsonValue* value) {
    if (!value || !value->is_string()) return nullptr;
    const std::string& s = value->as_string();
    if ((s.size() != 4 && s.size() != 7 && s.size() != 9) || s[0] != '#') return nullptr;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return nullptr;
    return &s;
}

std::vector<GlobeMarker> parse_globe_markers(const runtime::PropReader& props) {
    std::vector<GlobeMarker> out;
    if (const auto* markers = props.json("markers"); markers && markers->is_array()) {
        const auto& items = markers->as_array();
        // The cap counts entries looked at, not pins kept: of 40 entries the last 8 are ignored
        // even if earlier ones were skipped.
        for (std::size_t i = 0; i < std::min(items.size(), kMaxGlobeMarkers); ++i) {
            const auto* o = items[i].if_object();
            if (!o) continue;
            auto lat = coordinate(*o, {"lat"}, "location", 0);
            auto lon = coordinate(*o, {"lng", "lon"}, "location", 1);
            if (!finite({lat, lon})) continue;
            const auto* colour = hex_colour_text(o->find("color"));
            out.push_back({text_or(first_present(*o, {"label", "name"}), ""), *lat, *lon,
                           colour ? *colour : std::string(kSampleColour)});
        }
    }
    if (!out.empty()) return out;
    const std::string_view name = sample_name(props);
    std::span<const GlobePlace> set;
    // "users" gets pins here but has no link table in parse_flights_and_arcs, so it shows places
    // without links.
    if (name == "ai" || name == "users" || name == "cities" || name == "builders") set = kCityPlaces;
    if (name == "chain") set = kNodes;
    for (const auto& p : set) out.push_back({p.label, p.lat, p.lon, std::string(kSampleColour)});
    return out;
}

std::vector<FlightSpec> parse_flights_and_arcs(const runtime::PropReader& props) {
    std::vector<FlightSpec> out;
    if (const auto* flights = props.json("flights"); flights && flights->is_array()) {
        const auto& items = flights->as_array();
        for (std::size_t i = 0; i < std::min(items.size(), kMaxLinks); ++i) {
            const auto* o = items[i].if_object();
            if (!o) continue;
            auto from_lat = coordinate(*o, {"fromLat", "originLat"}, "from", 0);
            auto from_lon = coordinate(*o, {"fromLng", "fromLon", "originLng"}, "from", 1);
            auto to_lat = coordinate(*o, {"toLat", "destLat"}, "to", 0);
            auto to_lon = coordinate(*o, {"toLng", "toLon", "destLng"}, "to", 1);
            if (!finite({from_lat, from_lon, to_lat, to_lon})) continue;
            // Spreads craft without a given progress along their routes: entries 0, 1, 2, 3 get
            // 0.35, 0.54, 0.73, 0.42. A finite number from the props replaces this and is clamped
            // to 0.05..0.95 below.
            double progress = std::fmod(static_cast<double>(i) * 0.19, 0.5) + 0.35;
            if (auto p = number(o->find("progress")); p && std::isfinite(*p)) progress = *p;
            // Without a usable colour two defaults alternate by position in the array, and skipped
            // entries count towards that position.
            const auto* colour = hex_colour_text(o->find("color"));
            out.push_back({text_or(first_present(*o, {"callsign", "id"}), "KEL01"),
                           text_or(first_present(*o, {"fromCode", "origin", "fromLabel"}), "DEP"),
                           text_or(first_present(*o, {"toCode", "destination", "toLabel"}), "ARR"),
                           colour ? *colour : std::string(i % 2 ? "#fbbf24" : "#38bdf8"),
                           altitude_text(*o), *from_lat, *from_lon, *to_lat, *to_lon,
                           std::clamp(progress, 0.05, 0.95)});
        }
    }
    if (const auto* arcs = props.json("arcs"); arcs && arcs->is_array()) {
        const auto& items = arcs->as_array();
        for (std::size_t k = 0; k < std::min(items.size(), kMaxLinks); ++k) {
            const auto* o = items[k].if_object();
            if (!o) continue;
            auto from_lat = coordinate(*o, {"fromLat"}, "from", 0);
            auto from_lon = coordinate(*o, {"fromLng", "fromLon"}, "from", 1);
            auto to_lat = coordinate(*o, {"toLat"}, "to", 0);
            auto to_lon = coordinate(*o, {"toLng", "toLon"}, "to", 1);
            if (!finite({from_lat, from_lon, to_lat, to_lon})) continue;
            // The default progress follows the same idea with its own range: entries 0 to 3 get
            // 0.52, 0.65, 0.78, 0.56. Arcs take no progress from the props.
            out.push_back({text_or(o->find("label"), "LINK"), "SRC", "DST",
                           std::string(kSampleColour), "ARC", *from_lat, *from_lon, *to_lat,
                           *to_lon, std::fmod(static_cast<double>(k) * 0.13, 0.35) + 0.52});
        }
    }
    if (!out.empty()) return out;
    const std::string_view name = sample_name(props);
    std::span<const SampleLink> set;
    if (name == "ai" || name == "cities" || name == "builders") set = kIntercity;
    if (name == "chain") set = kRelayRing;
    for (std::size_t j = 0; j < set.size(); ++j) {
        const auto& l = set[j];
        out.push_back({l.callsign, "POP", "POP", std::string(kSampleColour), "MESH", l.from_lat,
                       l.from_lon, l.to_lat, l.to_lon,
                       std::fmod(static_cast<double>(j) * 0.11, 0.4) + 0.45});
    }
    return out;
}

}  // namespace spatial_astral
