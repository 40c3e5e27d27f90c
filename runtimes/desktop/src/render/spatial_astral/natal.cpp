/*
 * Turns a JSON object of planets into positions sorted by longitude and answers geometric
 * questions about them. parse_planet_degrees produces the list, and spread_angles relies on its
 * ascending order to treat consecutive entries as neighbours on the circle. The other helpers work
 * on a single name, a longitude or a pair of longitudes. No state is kept between calls; the
 * tables are constants.
 */
#include "render/spatial_astral/natal.hpp"

#include "render/spatial_astral/spatial_props.hpp"

#include <algorithm>
#include <cmath>

namespace spatial_astral {
namespace {

constexpr std::size_t kMaxPlanetEntries = 32;

// fmod keeps the sign of its input, so -30 stays -30 and becomes 330, while 725 becomes 5.
double normalise_degrees(double v) {
    double r = std::fmod(v, 360.0);
    if (r < 0) r += 360;
    // A tiny negative remainder plus 360 rounds up to 360 itself.
    return r >= 360 ? 0 : r;
}

// The longitude is as read: not yet wrapped into [0, 360) nor checked for being finite.
struct Reading {
    double longitude;
    bool retrograde;
};

// Accepts a bare number, an array of longitude and motion, or an object; nullopt makes the caller
// drop the entry.
std::optional<Reading> read_entry(const core::JsonValue& v) {
    if (v.is_number()) return Reading{v.as_f64(), false};
    if (const auto* items = v.if_array()) {
        if (items->empty() || !items->front().is_number()) return std::nullopt;
        bool retro = false;
        if (items->size() > 1) {
            // A boolean is the retrograde flag itself; a number counts as retrograde when
            // negative, so [271.5, -0.4] is retrograde.
            const auto& motion = (*items)[1];
            if (const bool* b = motion.if_bool())
                retro = *b;
            else if (motion.is_number())
                retro = motion.as_f64() < 0;
        }
        return Reading{items->front().as_f64(), retro};
    }
    if (const auto* object = v.if_object()) {
        const core::JsonValue* lon = nullptr;
        // The first key present decides: a non-numeric "lon" drops the entry even if "deg" holds a
        // number.
        for (auto key : {"lon", "deg", "longitude"})
            if ((lon = object->find(key))) break;
        if (!lon || !lon->is_number()) return std::nullopt;
        const auto* retro = object->find("retrograde");
        return Reading{lon->as_f64(), retro && retro->is_bool() && retro->as_bool()};
    }
    return std::nullopt;
}

}  // namespace

// Indexes by enum value, so ASPECTS must stay in the order of AspectKind.
const AspectInfo& aspect_info(AspectKind kind) {
    return ASPECTS[static_cast<std::size_t>(kind)];
}

std::vector<PlanetPosition> parse_planet_degrees(const core::JsonObject* planets) {
    std::vector<PlanetPosition> out;
    if (planets) {
        std::size_t seen = 0;
        for (const auto& [key, value] : *planets) {
            // Unusable entries count towards the limit too.
            if (seen++ == kMaxPlanetEntries) break;
            auto reading = read_entry(value);
            if (!reading || !std::isfinite(reading->longitude)) continue;
            out.push_back({key, normalise_degrees(reading->longitude), reading->retrograde});
        }
    }
    if (out.empty())
        for (const auto& p : DEFAULT_NATAL_PLANETS)
            out.push_back({std::string(p.name), p.longitude, p.retrograde});
    std::ranges::stable_sort(out, {}, &PlanetPosition::longitude);
    return out;
}

GlyphColour planet_glyph_and_color(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Row {
        std::string_view name;
        GlyphColour value;
    };
    static constexpr Row kRows[] = {{"sun", {"☉", "#fbbf24"}},       {"moon", {"☽", "#e2e8f0"}},
                                    {"mercury", {"☿", "#38bdf8"}},   {"venus", {"♀", "#f472b6"}},
                                    {"mars", {"♂", "#ef4444"}},      {"jupiter", {"♃", "#f59e0b"}},
                                    {"saturn", {"♄", "#cbd5e1"}},    {"uranus", {"♅", "#22d3ee"}},
                                    {"neptune", {"♆", "#818cf8"}},   {"pluto", {"♇", "#c084fc"}},
                                    {"nn", {"☊", "#34d399"}},        {"node", {"☊", "#34d399"}},
                                    {"northnode", {"☊", "#34d399"}}, {"chiron", {"⚷", "#fca5a5"}}};
    for (const auto& row : kRows)
        if (row.name == key) return row.value;
    return {"★", "#94a3b8"};
}

// Expects longitudes in [0, 360). For 358.2 and 62.8 the difference 295.4 folds to 64.6, a sextile
// with orb 4.6. The orb ranges in ASPECTS do not overlap, so the first match is the only one.
std::optional<Aspect> classify_aspect(double a, double b) {
    double d = std::abs(b - a);
    if (d > 180) d = 360 - d;
    for (const auto& info : ASPECTS) {
        const double orb = std::abs(d - info.angle);
        if (orb <= info.orb) return Aspect{info.kind, orb};
    }
    return std::nullopt;
}

std::vector<double> spread_angles(const std::vector<PlanetPosition>& planets, double min_gap) {
    std::vector<double> a;
    a.reserve(planets.size());
    for (const auto& p : planets) a.push_back(p.longitude);
    const std::size_t n = a.size();
    if (n < 2) return a;
    for (int pass = 0; pass < 3; ++pass) {
        // Going up to n pairs the last entry with the first, across 0°.
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t p = j - 1, q = j % n;
            double gap = normalise_degrees(a[q] - a[p]);
            if (gap > 180) gap -= 360;
            // A negative gap means q lies behind p; only crowded neighbours in order are pushed.
            if (gap >= 0 && gap < min_gap) {
                // Each side moves half the shortfall: a gap of 3 with min_gap 9 moves both by 3. A
                // push can crowd the next neighbour, hence the repeated passes.
                const double half = (min_gap - gap) * 0.5;
                a[p] = normalise_degrees(a[p] - half);
                a[q] = normalise_degrees(a[q] + half);
            }
        }
    }
    return a;
}

std::string sign_position_text(double longitude) {
    const auto index = std::clamp(static_cast<int>(std::floor(longitude / 30)), 0, 11);
    const auto& sign = ZODIAC_SIGNS[index];
    return std::string(sign.glyph) + " " + std::string(sign.name) + " " +
           zero_padded(fixed(std::fmod(longitude, 30.0), 1), 4) + "°";
}

}  // namespace spatial_astral
