#pragma once

// The natal chart: planet positions read from page data (or a built-in sample), their glyphs and
// colours, the zodiac signs, aspects between two longitudes, label spreading around a wheel, and
// the "natal-chart" card with its five variants (radix wheel, transit bi-wheel, planets table,
// aspects table, thirty-day harmonic trace). No ephemeris is computed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {

struct PlanetPosition {
    std::string name;      // the data's key as written
    double longitude = 0;  // degrees in [0, 360)
    bool retrograde = false;
    bool operator==(const PlanetPosition&) const = default;
};

struct SamplePlanet {
    std::string_view name;
    double longitude;
    bool retrograde;
};
// In stored order (not sorted).
inline constexpr SamplePlanet DEFAULT_NATAL_PLANETS[] = {
    {"Sun", 284.2, false},    {"Moon", 62.8, false},  {"Mercury", 271.5, true},
    {"Venus", 318.4, false},  {"Mars", 142.0, false}, {"Jupiter", 78.6, false},
    {"Saturn", 346.1, false}, {"Uranus", 53.9, true}, {"Neptune", 358.2, false},
    {"Pluto", 302.4, false}};

struct ZodiacSign {
    std::string_view glyph, name, colour;
};
// Sign i covers the longitudes [30·i, 30·(i+1)).
inline constexpr ZodiacSign ZODIAC_SIGNS[12] = {
    {"♈", "Aries", "#ef4444"},     {"♉", "Taurus", "#22c55e"},   {"♊", "Gemini", "#eab308"},
    {"♋", "Cancer", "#38bdf8"},    {"♌", "Leo", "#f97316"},      {"♍", "Virgo", "#10b981"},
    {"♎", "Libra", "#fde047"},     {"♏", "Scorpio", "#06b6d4"},  {"♐", "Sagittarius", "#f43f5e"},
    {"♑", "Capricorn", "#34d399"}, {"♒", "Aquarius", "#60a5fa"}, {"♓", "Pisces", "#a78bfa"}};

enum class AspectKind { Conjunction, Sextile, Square, Trine, Opposition };
struct AspectInfo {
    AspectKind kind;
    double angle, orb;
    std::string_view label;
    // How the wheel draws the line; conjunctions are not drawn.
    std::string_view colour, width, dash;
};
inline constexpr AspectInfo ASPECTS[] = {
    {AspectKind::Conjunction, 0, 6.5, "☌ Conjunction", "", "", ""},
    {AspectKind::Sextile, 60, 5, "⚹ Sextile", "#38bdf8", "0.95", "3 2"},
    {AspectKind::Square, 90, 6, "□ Square", "#f43f5e", "1.1", ""},
    {AspectKind::Trine, 120, 6.5, "△ Trine", "#34d399", "1.1", ""},
    {AspectKind::Opposition, 180, 6.5, "☍ Opposition", "#f59e0b", "1.2", "5 2"}};
const AspectInfo& aspect_info(AspectKind kind);

struct Aspect {
    AspectKind kind;
    double orb;
};

// The entries of a `planets` object (at most the first 32), sorted stably by longitude; the
// sample when the object is absent or nothing in it is usable. Never empty.
std::vector<PlanetPosition> parse_planet_degrees(const core::JsonObject* planets);

struct GlyphColour {
    std::string_view glyph, colour;
};
GlyphColour planet_glyph_and_color(std::string_view name);

// The aspect two longitudes form, with its distance from the exact angle.
std::optional<Aspect> classify_aspect(double a, double b);

// Label angles pushed apart where neighbours are closer than `min_gap` degrees (three passes).
std::vector<double> spread_angles(const std::vector<PlanetPosition>& planets, double min_gap);

// The zodiac sign of a longitude and the degree within it, "♉ Taurus 23.9°".
std::string sign_position_text(double longitude);

ui::Element render_natal_chart_view(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx);
std::string build_natal_wheel_svg(const runtime::PropReader& read, bool dark, bool transit);
// The trace reads no page data: only the palette follows the dark flag.
std::string build_harmonic_trace_svg(bool dark);
ui::Element render_planets_table(const runtime::PropReader& read, const VopTheme& theme);
ui::Element render_aspects_table(const runtime::PropReader& read, const VopTheme& theme);

}  // namespace spatial_astral
