// The "natal-chart" card: title and variant badge over a radix wheel, a transit bi-wheel, the
// planets or aspects table, or the harmonic trace chart.

#include <cmath>
#include <numbers>

#include "ui/svg/svg_raster.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/astral_card.hpp"
#include "render/spatial_astral/natal.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_astral {
namespace {

using ui::Color;

// Limits the aspects table only; the wheel draws its aspect lines without a limit.
constexpr std::size_t kMaxAspectRows = 14;
// Degrees of longitude, used when the data gives no numeric first cusp.
constexpr double kDefaultAscendant = 18;


// Yields null for a null object, an absent key or a value that is not an object, so lookups can be
// chained without checks in between.
const core::JsonObject* object_member(const core::JsonObject* object, std::string_view key) {
    const auto* v = object ? object->find(key) : nullptr;
    return v ? v->if_object() : nullptr;
}

// The node's `data` prop in force; none puts the chart in sample mode.
const core::JsonObject* chart_data(const runtime::PropReader& read) { return read.object("data"); }

// The wheel and both tables read their planets through here, so they agree on the list and its
// order. Missing data passes through as null, which makes parse_planet_degrees return the sample.
std::vector<PlanetPosition> natal_planets(const runtime::PropReader& read) {
    return parse_planet_degrees(object_member(chart_data(read), "planets"));
}

// The strings go straight into SVG attributes, so each must be a valid SVG colour.
struct WheelPalette {
    const char *background, *band, *line, *centre, *muted;
};
constexpr WheelPalette kWheelDark{"#080c18", "#0f172a", "#334155", "#f8fafc", "#94a3b8"};
constexpr WheelPalette kWheelLight{"#fdfcfb", "#f1f5f9", "#cbd5e1", "#0f172a", "#64748b"};

// Wheel coordinates: the ascendant at nine o'clock, longitude increasing clockwise.
struct Wheel {
    double asc;
    // Returns the inside of an attribute pair: the caller writes x=" before it and the closing
    // quote after it. With asc 18, longitude 108 and r 100 the angle is a quarter turn, giving x
    // 280.0 and y 180.0. dy moves text down so that its middle, not its baseline, sits on the
    // point.
    std::string at(double longitude, double r, double dy = 0) const {
        const double a = std::numbers::pi - (longitude - asc) * std::numbers::pi / 180;
        return fixed1(280 + r * std::cos(a)) + "\" y=\"" + fixed1(280 - r * std::sin(a) + dy);
    }
    // x1/y1 and x2/y2 attributes of a line between two wheel points.
    std::string line(double l1, double r1, double l2, double r2) const {
        // The ends take separate longitudes and radii, so one helper serves radial ticks, slanted
        // label leaders and chords between planets. SVG's y axis points down, which is why the
        // sine term is subtracted.
        const double a1 = std::numbers::pi - (l1 - asc) * std::numbers::pi / 180;
        const double a2 = std::numbers::pi - (l2 - asc) * std::numbers::pi / 180;
        return "x1=\"" + fixed1(280 + r1 * std::cos(a1)) + "\" y1=\"" + fixed1(280 - r1 * std::sin(a1)) +
               "\" x2=\"" + fixed1(280 + r2 * std::cos(a2)) + "\" y2=\"" + fixed1(280 - r2 * std::sin(a2)) +
               "\"";
    }
    // Same projection as at(), but with complete cx and cy attributes, quotes included.
    std::string centre(double longitude, double r) const {
        const double a = std::numbers::pi - (longitude - asc) * std::numbers::pi / 180;
        return "cx=\"" + fixed1(280 + r * std::cos(a)) + "\" cy=\"" + fixed1(280 - r * std::sin(a)) + "\"";
    }
};

// Used for the forward distance between two cusps: from 350 to 20 the difference is -330, which
// becomes 30.
double normalised(double v) {
    double r = std::fmod(v, 360.0);
    return r < 0 ? r + 360 : r;
}

// The transit planets' object: `transitData.planets`, else (outside sample mode) the first of the
// transit keys present in `data`, used only when it is an object.
const core::JsonObject* transit_object(const runtime::PropReader& read,
                                      const core::JsonObject* data) {
    // Looked up before the sample mode check, so transitData works without any `data`. If it has
    // no planets object, the search goes on to the keys in `data`.
    if (const auto* td = read.object("transitData"))
        if (const auto* planets = object_member(td, "planets")) return planets;
    if (!data) return nullptr;
    for (auto key : {"transit", "transits", "transitPlanets"})
        if (const auto* v = data->find(key)) return v->if_object();
    return nullptr;
}

struct TracePalette {
    const char *background, *axis, *text, *muted;
};
// frequency is in radians per day and phase in radians; both feed the curve formula in
// build_harmonic_trace_svg.
struct TraceSeries {
    const char* name;
    const char* colour;
    double frequency, phase;
};
// The position in this array also sets the legend slot, so reordering the rows moves the legend
// entries.
constexpr TraceSeries HARMONIC_TRACE_SERIES[] = {{"☽ Lunar Tide", "#38bdf8", 0.92, 0.4},
                                                 {"♀ Venusian Harmony", "#f472b6", 0.34, 1.2},
                                                 {"♂ Martial Drive", "#f97316", 0.23, 2.5},
                                                 {"♃ Jovian Resonance", "#34d399", 0.14, 0.8}};

// The row shell shared by both tables. Callers add exactly two children, which justify_between
// sends to the left and right edges.
ui::Element table_row(const VopTheme& theme) {
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .px(10)
        .py(6)
        .rounded(theme.radius_sm)
        .bg(Color::rgb(theme.surface_muted));
}

}  // namespace

// Appends shapes from back to front, so the order of the blocks decides what covers what. Page
// data enters the markup only as numbers or as glyphs and colours looked up in fixed tables; the
// string is built without escaping, so planet names are not written into it.
std::string build_natal_wheel_svg(const runtime::PropReader& read, bool dark, bool transit) {
    const auto& pal = dark ? kWheelDark : kWheelLight;
    const core::JsonObject* data = chart_data(read);
    const auto natal = natal_planets(read);
    const core::JsonArray* cusp_values = nullptr;
    if (data)
        if (const auto* v = data->find("cusps")) cusp_values = v->if_array();
    // The first cusp is the ascendant and turns the whole wheel, even when the list is too short
    // to supply the houses.
    double asc = kDefaultAscendant;
    if (cusp_values && !cusp_values->empty() && cusp_values->front().is_number())
        asc = cusp_values->front().as_f64();
    std::array<double, 12> cusps{};
    for (std::size_t k = 0; k < 12; ++k) {
        // Twelve or more values are taken as the house cusps, with 0 for a non-number and extras
        // ignored. A shorter list falls back to equal houses.
        if (cusp_values && cusp_values->size() >= 12) {
            const auto& v = (*cusp_values)[k];
            cusps[k] = v.is_number() ? v.as_f64() : 0;
        } else {
            // Equal houses of 30° from the ascendant: 18 gives 18, 48 and so on up to 348.
            cusps[k] = std::fmod(asc + 30.0 * static_cast<double>(k), 360.0);
        }
    }

    // Outer, inner and planet radii are 252, 218 and 188, or 228, 194 and 164 with transits. The
    // smaller wheel leaves room for the transit glyphs at 245 and the dashed ring at 262.
    const double r_out = transit ? 228 : 252, r_in = r_out - 34, r_p = r_in - 30;
    const Wheel w{asc};
    const std::string bg = pal.background, line = pal.line, muted = pal.muted;
    std::string s;
    s += R"(<rect x="0" y="0" width="560" height="560" fill=")" + bg + R"("/>)";
    // The zodiac band is this filled disc with the smaller background disc laid over it, so the
    // two must stay in this order.
    s += R"(<circle cx="280.0" cy="280.0" r=")" + fixed1(r_out) + R"(" fill=")" + pal.band +
         R"(" stroke=")" + line + R"(" stroke-width="1.4"/>)";
    s += R"(<circle cx="280.0" cy="280.0" r=")" + fixed1(r_in) + R"(" fill=")" + bg + R"(" stroke=")" +
         line + R"(" stroke-width="1.2"/>)";
    s += R"(<circle cx="280.0" cy="280.0" r="104.0" fill="none" stroke=")" + line +
         R"(" stroke-width="1"/>)";
    if (transit)
        s += R"(<circle cx="280.0" cy="280.0" r="262.0" fill="none" stroke="#38bdf8" )"
             R"(stroke-opacity="0.45" stroke-width="1.2" stroke-dasharray="4 2"/>)";

    // Each pass draws one sign: its starting boundary, its glyph at the middle 15° on, and the
    // ticks inside it.
    for (std::size_t i = 0; i < 12; ++i) {
        const double start = 30.0 * static_cast<double>(i);
        const auto& sign = ZODIAC_SIGNS[i];
        s += "<line " + w.line(start, r_in, start, r_out) + R"( stroke=")" + line +
             R"(" stroke-width="1"/>)";
        s += R"(<text x=")" + w.at(start + 15, (r_in + r_out) / 2, 5) +
             R"(" text-anchor="middle" fill=")" + std::string(sign.colour) +
             R"(" font-size="15" font-weight="bold">)" + std::string(sign.glyph) + "</text>";
        // 0 and 30 are left out because the sign boundaries already mark them; the ticks at 10 and
        // 20 are longer.
        for (int d : {5, 10, 15, 20, 25}) {
            const double len = d == 10 || d == 20 ? 6 : 3.5;
            s += "<line " + w.line(start + d, r_in, start + d, r_in + len) + R"( stroke=")" +
                 muted + R"(" stroke-opacity="0.6" stroke-width="0.8"/>)";
        }
    }

    constexpr const char* kAngularLabels[] = {"ASC", "IC", "DSC", "MC"};
    for (std::size_t k = 0; k < 12; ++k) {
        // Cusps 0, 3, 6 and 9 are the angular ones; k / 3 then picks their label.
        const bool angular = k % 3 == 0;
        const double c = cusps[k], next = cusps[(k + 1) % 12];
        // Angular lines start at 88.4, inside the 104 ring, so they stand out from the others,
        // which start on it.
        s += "<line " + w.line(c, angular ? 88.4 : 104, c, r_in) + R"( stroke=")" +
             (angular ? std::string("#38bdf8") : line) + R"(" stroke-width=")" +
             (angular ? "1.6" : "0.85") + R"("/>)";
        // The house number goes halfway along the forward span. From 348 to 18 the span is 30, so
        // the middle is 363; the trigonometry in at() makes that equal to 3. A plain average of
        // the cusps would give 183, on the opposite side.
        const double middle = c + normalised(next - c) / 2;
        s += R"(<text x=")" + w.at(middle, 118, 3.5) + R"(" text-anchor="middle" fill=")" + muted +
             R"(" font-family="monospace" font-size="9.5">)" + std::to_string(k + 1) + "</text>";
        if (angular)
            s += R"(<text x=")" + w.at(c, r_in - 12, 3.5) +
                 R"(" text-anchor="middle" fill="#38bdf8" font-family="monospace" )"
                 R"(font-size="9.5" font-weight="bold">)" +
                 kAngularLabels[k / 3] + "</text>";
    }

    for (std::size_t i = 0; i < natal.size(); ++i)
        for (std::size_t j = i + 1; j < natal.size(); ++j) {
            // Each pair is visited once, and the chord ends at radius 102, just inside the 104
            // ring. Conjunctions are skipped because their colour and width are empty in ASPECTS.
            auto aspect = classify_aspect(natal[i].longitude, natal[j].longitude);
            if (!aspect || aspect->kind == AspectKind::Conjunction) continue;
            const auto& info = aspect_info(aspect->kind);
            s += "<line " + w.line(natal[i].longitude, 102, natal[j].longitude, 102) +
                 R"( stroke=")" + std::string(info.colour) + R"(" stroke-opacity="0.7" )" +
                 R"(stroke-width=")" + std::string(info.width) + "\"";
            // An empty dash means a solid line, so the attribute is left out.
            if (!info.dash.empty()) s += R"( stroke-dasharray=")" + std::string(info.dash) + "\"";
            s += "/>";
        }

    // spread[k] belongs to natal[k]. Nine degrees at radius 188 is an arc of about 29.5 pixels,
    // and about 25.8 at 164, so labels at full spacing clear the 22 pixel discs.
    const auto spread = spread_angles(natal, 9);
    for (std::size_t k = 0; k < natal.size(); ++k) {
        const auto& p = natal[k];
        const auto [glyph, colour] = planet_glyph_and_color(p.name);
        const std::string col(colour);
        // The leader starts at the true longitude on the band's inner edge and ends at the moved
        // label, 2 pixels short of its disc of radius 11. Exact positions stay readable when
        // labels are pushed apart.
        s += "<line " + w.line(p.longitude, r_in, spread[k], r_p + 13) + R"( stroke=")" + col +
             R"(" stroke-opacity="0.65" stroke-width="0.9"/>)";
        s += "<circle " + w.centre(spread[k], r_p) + R"( r="11" fill=")" + bg + R"(" stroke=")" +
             col + R"(" stroke-opacity="0.55" stroke-width="1"/>)";
        s += R"(<text x=")" + w.at(spread[k], r_p, 4.5) + R"(" text-anchor="middle" fill=")" + col +
             R"(" font-size="13.5" font-weight="bold">)" + std::string(glyph) +
             (p.retrograde ? "℞" : "") + "</text>";
    }

    if (transit) {
        const auto* object = transit_object(read, data);
        // An empty object counts as no transit data, just like a missing one.
        const bool real = object && !object->empty();
        const auto transits = parse_planet_degrees(object);
        const auto tau = spread_angles(transits, 8);
        // Without transit data the sample stands in, turned 47° so it does not sit on the natal
        // sample.
        for (std::size_t k = 0; k < transits.size(); ++k) {
            // The turn comes after spreading; shifting every label by the same angle keeps the
            // gaps between them. 358.2 + 47 is 405.2, which wraps to 45.2. Plain fmod is enough
            // because the sum is not negative.
            const double lon =
                real ? transits[k].longitude : std::fmod(transits[k].longitude + 47, 360.0);
            const double label = real ? tau[k] : std::fmod(tau[k] + 47, 360.0);
            // Runs from the glyph outside the wheel to the true longitude on the band's inner
            // edge, across the zodiac band; the low opacity keeps the signs legible.
            s += "<line " + w.line(label, 245, lon, r_in) +
                 R"( stroke="#38bdf8" stroke-opacity="0.22" stroke-width="0.7" )"
                 R"(stroke-dasharray="2 2"/>)";
            s += R"(<text x=")" + w.at(label, 245, 4) +
                 R"(" text-anchor="middle" fill="#38bdf8" font-size="11.5" font-weight="bold">)" +
                 std::string(planet_glyph_and_color(transits[k].name).glyph) + "</text>";
        }
    }
    s += R"(<circle cx="280.0" cy="280.0" r="3.5" fill=")" + std::string(pal.centre) +
         R"(" fill-opacity="0.4"/>)";
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="560" )"
           R"(viewBox="0 0 560 560">)" +
           s + "</svg>";
}

// The plot spans x 42 to 696 for thirty days, which is 21.8 pixels a day, around a midline at y
// 122. The tick labels count days from D+, without any calendar date.
std::string build_harmonic_trace_svg(bool dark) {
    const TracePalette pal = dark ? TracePalette{"#090d1a", "#1e293b", "#e2e8f0", "#94a3b8"}
                                  : TracePalette{"#f8fafc", "#cbd5e1", "#0f172a", "#64748b"};
    const std::string axis = pal.axis;
    std::string s;
    s += R"(<rect x="0" y="0" width="720" height="250" fill=")" + std::string(pal.background) +
         R"("/>)";
    s += R"(<line x1="42.0" y1="122.0" x2="696.0" y2="122.0" stroke=")" + axis +
         R"(" stroke-width="1.2" stroke-dasharray="4 3"/>)";
    for (const char* y : {"56.2", "187.8"})
        s += R"(<line x1="42.0" y1=")" + std::string(y) + R"(" x2="696.0" y2=")" + y +
             R"(" stroke=")" + axis + R"(" stroke-opacity="0.55" stroke-width="0.8"/>)";
    // Day 30 lands on 42 + 654 = 696, the right end of the horizontal lines, so changing the width
    // means changing 21.8 and 654 together.
    for (int day = 0; day <= 30; day += 5) {
        const std::string x = fixed1(42 + 21.8 * day);
        s += R"(<line x1=")" + x + R"(" y1="28.0" x2=")" + x + R"(" y2="216.0" stroke=")" + axis +
             R"(" stroke-opacity="0.4" stroke-width="0.7"/>)";
        s += R"(<text x=")" + x + R"(" y="238.0" text-anchor="middle" fill=")" +
             std::string(pal.muted) + R"(" font-family="monospace" font-size="9.5">)" + "D+" +
             zero_padded(static_cast<std::uint64_t>(day), 2) + "</text>";
    }
    for (std::size_t k = 0; k < std::size(HARMONIC_TRACE_SERIES); ++k) {
        const auto& series = HARMONIC_TRACE_SERIES[k];
        std::string d;
        // Sixty-one points at half-day steps, joined by straight segments; the first uses M to
        // start the path and the rest use L.
        for (int i = 0; i <= 60; ++i) {
            const double t = i / 2.0, theta = series.frequency * t;
            const double x = 42 + (t / 30) * 654;
            // The two waves add up to at most 0.62 + 0.28 = 0.9, so a curve stays within about
            // 74.4 pixels of the midline, between y 47.6 and 196.4. That is inside the vertical
            // grid lines, which run from 28 to 216.
            const double y = 122 - 82.72 * (0.62 * std::sin(theta + series.phase) +
                                            0.28 * std::cos(0.45 * theta - series.phase));
            d += (i ? "L" : "M") + fixed1(x) + "," + fixed1(y);
        }
        // Legend slots are 162 pixels apart, starting at 42, 204, 366 and 528; a fifth series
        // would start at 690 and run off the 720 pixel width.
        const double legend = 42 + 162.0 * static_cast<double>(k);
        s += R"(<path d=")" + d + R"(" fill="none" stroke=")" + series.colour +
             R"(" stroke-width="2"/>)";
        s += R"(<circle cx=")" + fixed1(legend + 4) + R"(" cy="15.0" r="4.0" fill=")" + series.colour +
             R"("/>)";
        s += R"(<text x=")" + fixed1(legend + 13) + R"(" y="18.5" fill=")" + std::string(pal.text) +
             R"(" font-family="sans-serif" font-size="10.5">)" + series.name + "</text>";
    }
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="720" height="250" )"
           R"(viewBox="0 0 720 250">)" +
           s + "</svg>";
}

// Rows follow ascending longitude, the order natal_planets returns. There is at least one row,
// since the sample replaces unusable data.
ui::Element render_planets_table(const runtime::PropReader& read, const VopTheme& theme) {
    auto rows = ui::div().flex_col().w_full().gap(4);
    for (const auto& p : natal_planets(read)) {
        // The name is shown as the data spells it, while the glyph lookup ignores ASCII case; an
        // unknown name gets the star.
        std::string left = std::string(planet_glyph_and_color(p.name).glyph) + " " + p.name;
        if (p.retrograde) left += " ℞";
        rows.child(table_row(theme)
                       .child(ui::text(left).text_size(12).font_weight(600).text_color(
                           Color::rgb(theme.text)))
                       .child(ui::text(sign_position_text(p.longitude))
                                  .font_family(theme.font_mono)
                                  .text_size(11.5f)
                                  .text_color(Color::rgb(theme.accent))));
    }
    return rows;
}

// Lists pairs in longitude order, conjunctions included, unlike the wheel. When no pair forms an
// aspect the result is an empty column.
ui::Element render_aspects_table(const runtime::PropReader& read, const VopTheme& theme) {
    auto rows = ui::div().flex_col().w_full().gap(4);
    const auto planets = natal_planets(read);
    std::size_t count = 0;
    // Both loops test the count, because ending the inner one alone would let the next planet add
    // more rows. The rows kept are the first found, not those with the tightest orbs.
    for (std::size_t i = 0; i < planets.size() && count < kMaxAspectRows; ++i)
        for (std::size_t j = i + 1; j < planets.size() && count < kMaxAspectRows; ++j) {
            auto aspect = classify_aspect(planets[i].longitude, planets[j].longitude);
            if (!aspect) continue;
            ++count;
            const auto& info = aspect_info(aspect->kind);
            rows.child(table_row(theme)
                           .child(ui::text(planets[i].name + "  " + std::string(info.label) + "  " +
                                           planets[j].name)
                                      .text_size(12)
                                      .font_weight(500)
                                      .text_color(Color::rgb(theme.text)))
                           .child(ui::text("orb " + fixed1(aspect->orb) + "°")
                                      .font_family(theme.font_mono)
                                      .text_size(11)
                                      .text_color(Color::rgb(theme.text_muted))));
        }
    return rows;
}

// Builds the title and badge first, then attaches one body: a table made of elements, or an SVG
// string turned into an image.
ui::Element render_natal_chart_view(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    const std::string variant =
        input.text("variant").value_or("radix");
    // The title follows the variant exactly; the body ignores ASCII case.
    std::string title = input.text("title").value_or([&] {
        // Compared with the variant as written, so "Transit" gets the bi-wheel body under the
        // radix title unless the node has its own title.
        if (variant == "transit") return "Natal + Transit Bi-Wheel Ephemeris";
        if (variant == "planets-table") return "Planetary Ephemeris Positions";
        if (variant == "aspects-table") return "Harmonic Aspect Matrix";
        if (variant == "star-trace") return "30-Day Ephemeris Harmonic Trace";
        return "Natal Radix Ephemeris Wheel";
    }());
    const std::string body_kind = runtime::ascii_lower(variant);

    auto card = astral_card(title, runtime::unicode_upper(variant), theme);
    // The tables return early, moving the card out, so nothing may use it after these returns.
    if (body_kind == "planets-table")
        return std::move(card).child(render_planets_table(input.read, theme));
    if (body_kind == "aspects-table")
        return std::move(card).child(render_aspects_table(input.read, theme));
    // Any variant not matched by name ends up as the radix wheel.
    const bool trace = body_kind == "star-trace";
    const std::string svg =
        trace ? build_harmonic_trace_svg(store.page_chrome().dark())
              : build_natal_wheel_svg(input.read, store.page_chrome().dark(), body_kind == "transit");
    // If rasterising fails, the card is returned with only its title and badge. The trace box has
    // the drawing's own height of 250; the 560 pixel square wheel is scaled to fit 440, with
    // Contain keeping its proportions.
    if (auto raster = ui::render_svg_trusted(svg))
        card.child(ui::div()
                       .w_full()
                       .h(trace ? 250.f : 440.f)
                       .shrink(0)
                       .rounded(theme.radius_sm)
                       .overflow_hidden()
                       .child(ui::img(raster->image, ui::ImageFit::Contain).size_full()));
    return card;
}

}  // namespace spatial_astral
