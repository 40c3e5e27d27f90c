/*
 * Turns an already computed PassportStats into the elements of the passport card; the figures are
 * only formatted, translated and laid out here. build_passport_card stacks the sections from top
 * to bottom and leaves out the extremes and the airport chips when the statistics hold nothing for
 * them. Tiles, extremes and chips share one path: drill prepares the event steps while the card is
 * being built, passport_clickable stores them in the element, and a later click hands them to the
 * host. A section that adds clickable parts needs ids of its own, built from the node id.
 */
#include "render/ostrivel_studios/passport_card.hpp"

#include <cmath>

#include "core/language.hpp"
#include "ui/surface/surface.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/home_base.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace ostrivel_studios {
namespace {

// Passed as the origin of each drill that starts on this card.
constexpr std::string_view kOrigin = "passport";
// With the gap of 8 between tiles, six tiles at this width need 6 × 96 + 5 × 8 = 616 across; a
// narrower card wraps them.
constexpr float kMinTileWidth = 96;

using ui::rgb;

// Fills in what the card's drills have in common, the origin and its translated name, so callers
// give only the target. `kind` and `value` select what to open; the coordinates stay empty for
// targets without a position, such as a country, a camera or a year.
std::vector<VopEventStep> drill(std::string_view shell, std::string_view locale,
                                std::string_view title, std::string_view subtitle,
                                std::string_view kind, std::string_view value,
                                std::optional<double> lat = std::nullopt,
                                std::optional<double> lng = std::nullopt) {
    return make_drill_steps(shell, kOrigin, renderer::ui_text("Passport", locale), title, subtitle,
                            kind, value, lat, lng);
}

// Changes only the bytes a to z. The bytes of multi-byte UTF-8 characters all lie above that
// range, so a translated title stays valid text, though its accented letters keep their case.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// One counting tile before layout. `title` is only a view and must refer to text that outlives the
// tile, while `value` and `subtitle` are owned because they are often put together on the spot.
// Empty `steps` make a tile that shows its figure but does nothing when clicked.
struct Tile {
    std::string_view title;
    std::string value;
    std::string subtitle;
    std::vector<VopEventStep> steps;
};

// Builds the six tiles in display order. Most are pushed with empty steps first and get their
// drill through tiles.back() once the data behind it is known to exist, so each such block must
// directly follow the push of its own tile.
std::vector<Tile> counting_tiles(const PassportStats& s, std::string_view shell,
                                 std::string_view locale) {
    auto tr = [&](std::string_view english) { return renderer::ui_text(english, locale); };
    std::vector<Tile> tiles;
    tiles.push_back(
        {tr("Countries"), std::to_string(s.country_count), s.top_countries_text,
         drill(shell, locale, s.top_country, tr("Top Country Stamp"), "country", s.top_country)});
    tiles.push_back({tr("Cities & Places"),
                     std::to_string(s.city_count),
                     std::string(tr("Visited Clusters")),
                     {}});
    // The drill follows the northernmost point, not the city count. Cities are also counted for
    // photos without coordinates, so this tile can show a number and still have no drill.
    if (const auto& north = s.northernmost)
        tiles.back().steps = drill(shell, locale, north->label, north->country, "place", north->label,
                                   north->lat, north->lng);
    // The figure shown is at least 1, even when the count is 0; the subtitle then carries the
    // placeholder airports set by compute_passport_stats.
    tiles.push_back({tr("Airport Hubs"),
                     std::to_string(std::max<std::uint64_t>(s.airport_count, 1)),
                     s.top_airports_text,
                     {}});
    // The count can come from the overview while no photo names an airport, so the ranking itself
    // has to be tested before front() is used. Its first entry is the airport with the most
    // photos.
    if (!s.airport_ranking.empty()) {
        const auto& hub = s.airport_ranking.front();
        tiles.back().steps = drill(shell, locale, renderer::ui_format("{0} Hub", locale, {hub.code}),
                                   hub.label, "airport", hub.code, hub.lat, hub.lng);
    }
    tiles.push_back(
        {tr("Geo Footprints"),
         std::to_string(s.geotagged_count),
         studio_texts().format("{0}% GPS Tagged", locale, {join_text(s.gps_tagged_pct)}),
         {}});
    // geo_points keeps the order of the corpus, so this is its first geotagged photo.
    if (!s.geo_points.empty()) {
        const auto& first = s.geo_points.front();
        tiles.back().steps = drill(shell, locale, first.label, tr("Geotagged Collection"), "place",
                                   first.label, first.lat, first.lng);
    }
    tiles.push_back({tr("Cameras & Units"),
                     std::to_string(s.camera_model_count),
                     std::string(tr("EXIF Bodies")),
                     {}});
    // The drill carries the model name as tallied from the photos, not the shortened display name,
    // so its value equals the camera field of the items.
    if (!s.primary_camera.empty())
        tiles.back().steps =
            drill(shell, locale, s.primary_camera, tr("Primary Camera Body"), "camera", s.primary_camera);
    // span_subtitle is either a year range or the English word "Timeline", which is why it goes
    // through the translation here and not in the statistics.
    tiles.push_back({tr("Chronicle Span"),
                     studio_texts().format("{0} Yrs", locale, {join_text(s.year_span)}),
                     std::string(tr(s.span_subtitle)),
                     {}});
    if (s.year_max > 0) {
        const std::string year = std::to_string(s.year_max);
        tiles.back().steps = drill(shell, locale, renderer::ui_format("{0} Chronicle", locale, {year}),
                                   tr("Peak Annual Era"), "year", year);
    }
    return tiles;
}

// Puts the identity text on the left, taking all spare width, and the globe on the right.
ui::Element journey_header(const PassportStats& s, const VopTheme& theme, std::string_view locale) {
    auto identity =
        ui::div()
            .flex_col()
            .gap(4)
            .flex_1()
            .child(ui::div()
                       .font_family(theme.font_mono)
                       .text_size(10)
                       .font_weight(600)
                       .text_color(rgb(0xfbbf24))
                       .run(std::string(renderer::ui_text(
                           "OSTRIVEL · FLIGHTY PHOTOGRAPHIC & MOVEMENT PASSPORT", locale))))
            .child(ui::div()
                       .text_size(21)
                       .font_weight(700)
                       .text_color(rgb(0xf8fafc))
                       .run(renderer::ui_format(
                           "{0} km Max Range · {1}", locale,
                           {format_thousands(s.furthest_km), s.furthest_place})))
            .child(ui::div()
                       .font_family(theme.font_mono)
                       .text_size(10.5f)
                       .text_color(rgb(0x94a3b8))
                       .run(renderer::ui_format(
                           "HOME BASE: {0} · {1} INDEXED FRAMES · {2}", locale,
                           {home_base::kLabel, format_thousands(s.total_photos),
                            renderer::ui_text(s.year_range_text, locale)})));
    auto row = ui::div().flex_row().items_center().justify_between().w_full().gap(16).child(
        std::move(identity));
    // The globe can come back empty; the header then consists of the text alone. The view is fixed
    // at 32° north, 15° east, whatever the points are, so points on the far side do not appear.
    if (auto globe = render_mini_ortho_globe_svg(s.globe_points, 32.0, 15.0, 118.0f))
        row.child(std::move(*globe));
    return row;
}

ui::Element tile_row(const PassportStats& s, std::string_view node_id, std::string_view shell,
                 const VopTheme& theme,
                     std::string_view locale, const renderer::UiCx& cx) {
    // The six tiles share one line while each keeps room for its value; a narrow card wraps them
    // onto more lines instead of cutting every caption to its first letter.
    auto row = ui::div().flex_row().flex_wrap().w_full().gap(8);
    // Numbers the tiles for their element ids. Together with the node id this keeps ids distinct
    // within the card and between two passport nodes on one page.
    std::size_t i = 0;
    // The reference is not const because the steps are moved out of each tile into its click
    // handler. The title, value and subtitle are still read afterwards and must not be moved with
    // them.
    for (auto& tile : counting_tiles(s, shell, locale)) {
        row.child(passport_clickable(node_id, join_text("fp-kpi-", node_id, "-", i++),
                                     std::move(tile.steps), 0x38bdf8, cx)
                      .flex_col()
                      .flex_1()
                      .min_w(kMinTileWidth)
                      .p(9)
                      .rounded(8)
                      .bg(rgb(0x131f35))
                      .border(1, rgb(0x1e293b))
                      .child(ui::div()
                                 .truncate()
                                 .text_size(9.5f)
                                 .font_weight(600)
                                 .text_color(rgb(0x94a3b8))
                                 .run(upper_ascii(tile.title)))
                      .child(ui::div()
                                 .font_family(theme.font_mono)
                                 .text_size(17.5f)
                                 .font_weight(700)
                                 .text_color(rgb(0xf8fafc))
                                 .run(tile.value))
                      .child(ui::div()
                                 .truncate()
                                 .text_size(9.5f)
                                 .text_color(rgb(0x64748b))
                                 .run(tile.subtitle.empty() ? renderer::ui_text("Global", locale)
                                                            : std::string_view(tile.subtitle))));
    }
    return row;
}

// Requires all four extremes to be set, since the optionals are dereferenced without a test;
// build_passport_card checks this before the call. With a single geotagged photo, all four chips
// show the same place.
ui::Element extremes_row(const PassportStats& s, std::string_view node_id, std::string_view shell,
                 const VopTheme& theme,
                         std::string_view locale, const renderer::UiCx& cx) {
    auto tr = [&](std::string_view english) { return renderer::ui_text(english, locale); };
    // Lives only while the row is built: `point` refers into the statistics, and `coordinate`
    // holds the one axis that matters for this extreme.
    struct Extreme {
        std::string_view label;
        const PassportGeoPoint& point;
        std::string coordinate;
    };
    // North and south show the latitude, east and west the longitude. The drill below still passes
    // both coordinates of the point.
    const Extreme extremes[] = {
        {tr("Northernmost"), *s.northernmost, latitude_text(s.northernmost->lat)},
        {tr("Southernmost"), *s.southernmost, latitude_text(s.southernmost->lat)},
        {tr("Easternmost"), *s.easternmost, longitude_text(s.easternmost->lng)},
        {tr("Westernmost"), *s.westernmost, longitude_text(s.westernmost->lng)},
    };
    auto row = ui::div().flex_row().flex_wrap().w_full().gap(8);
    std::size_t i = 0;
    for (const auto& x : extremes) {
        const auto& p = x.point;
        auto steps =
            drill(shell, locale, join_text(x.label, " · ", p.label),
                  join_text(x.coordinate, " · ", p.country), "place", p.label, p.lat, p.lng);
        row.child(passport_clickable(node_id, join_text("fp-ext-", node_id, "-", i++),
                                     std::move(steps), 0xfbbf24, cx)
                      .flex_col()
                      .flex_1()
                      .min_w(150)
                      .px(10)
                      .py(7)
                      .rounded(6)
                      .bg(rgb(0x0f172a))
                      .border(1, rgb(0x1e293b))
                      .child(ui::div()
                                 .font_family(theme.font_mono)
                                 .text_size(9.5f)
                                 .text_color(rgb(0x38bdf8))
                                 .run(join_text(x.label, " · ", x.coordinate)))
                      .child(ui::div()
                                 .text_size(12)
                                 .font_weight(600)
                                 .text_color(rgb(0xf8fafc))
                                 .run(p.label)));
    }
    return row;
}

// One chip for each corridor airport, in ranking order; the list was already cut to its maximum
// length in compute_passport_stats. The distance from home comes paired with the airport and is
// not worked out again here.
ui::Element corridor_row(const PassportStats& s, std::string_view node_id, std::string_view shell,
                 const VopTheme& theme,
                         std::string_view locale, const renderer::UiCx& cx) {
    auto row = ui::div().flex_row().flex_wrap().w_full().gap(6);
    std::size_t i = 0;
    for (const auto& [airport, km] : s.corridor_airports) {
        auto steps = drill(shell, locale, join_text(airport.code, " · ", airport.label),
                           renderer::ui_format("{0} airport corridor photos", locale,
                                               {std::to_string(airport.count)}),
                           "airport", airport.code, airport.lat, airport.lng);
        row.child(passport_clickable(node_id, join_text("fp-iata-", node_id, "-", i++),
                                     std::move(steps), 0xfbbf24, cx)
                      .flex_row()
                      .items_center()
                      .gap(6)
                      .px(9)
                      .py(4.5f)
                      .rounded(6)
                      .bg(rgb(0x131f35))
                      .border(1, rgb(0x334155))
                      .child(ui::div()
                                 .font_family(theme.font_mono)
                                 .text_size(11)
                                 .font_weight(700)
                                 .text_color(rgb(0xfbbf24))
                                 .run("✈ " + airport.code))
                      .child(ui::div()
                                 .text_size(11)
                                 .text_color(rgb(0xcbd5e1))
                                 .run(corridor_detail(airport, km, locale))));
    }
    return row;
}

}  // namespace

// The handler runs long after the build, when `node_id` may no longer refer to live text. It
// therefore captures a string copy of the node id, a copy of `cx` and the moved steps, and nothing
// by reference.
ui::Element passport_clickable(std::string_view node_id, std::string id,
                               std::vector<VopEventStep> steps, std::uint32_t hover_border,
                               const renderer::UiCx& cx) {
    auto e = ui::div().with_id(id).cursor_pointer();
    // Zero means no hover colour, so pure black cannot be chosen as one.
    if (hover_border) {
        const ui::Color border = rgb(hover_border);
        std::move(e).hover([border](ui::Style& st) {
            st.border_color = {border, border, border, border};
        });
    }
    return std::move(e).on_click([cx, origin = std::string(node_id), steps = std::move(steps)](
                                     const ui::MouseEvent&, ui::EventContext& ev) {
        // Comes before the test for empty steps, so a tile without a drill also consumes the click
        // and elements around the card do not react to it.
        ev.stop_propagation();
        if (steps.empty()) return;
        cx.with_host([&](renderer::NodeHost& h) { h.vop_dispatch_events(origin, steps, {}); });
    });
}

// The sign tells the hemisphere; the number is always the distance from the equator or the
// prime meridian, so a southern point never reads as a negative north.
std::string latitude_text(double lat) {
    // Rounding applies to the absolute value: -33.8688 becomes "33.87°S". Zero counts as north.
    return spatial_astral::fixed(std::fabs(lat), 2) + (lat < 0 ? "°S" : "°N");
}

std::string longitude_text(double lng) {
    // Works like latitude_text on the other axis: -74.006 becomes "74.01°W", and zero counts as
    // east.
    return spatial_astral::fixed(std::fabs(lng), 2) + (lng < 0 ? "°W" : "°E");
}

// With label Paris and 12 photos, the English text is "Paris · 12 shots" at 80 km and "Paris · 12
// shots · 640 km" at 640 km; the limit itself still hides the distance.
std::string corridor_detail(const PassportAirport& airport, std::uint64_t km,
                            std::string_view locale) {
    std::string text =
        studio_texts().format("{0} · {1} shots", locale, {airport.label, join_text(airport.count)});
    if (km > 80) text += studio_texts().format(" · {0} km", locale, {format_thousands(km)});
    return text;
}

// For 1234 photos, 12 countries, 9000 km and the years 2015 to 2024, the second line starts as
// "VAULTRIN<1234PH<12CTRY<9000KM<2015<2024". That is 39 characters, so five "<" fill it up to 44.
std::string machine_readable_zone(const PassportStats& s) {
    std::string line2 = join_text("VAULTRIN<", s.total_photos, "PH<", s.country_count, "CTRY<",
                                  s.furthest_km, "KM<", s.mrz_years);
    // Appending a full line of filler and then cutting gives exactly 44 characters for any input
    // length, without a case for short or long text. Large figures push the years at the end out
    // first.
    line2.append(44, '<');
    line2.resize(44);
    return "P<OSTRIVEL<<PHOTOGRAPHIC<LIFE<PASSPORT<<<<<<\n" + line2;
}

// The order of the child calls is the order on screen. The header and the tiles are present for an
// empty library too; the two rows after them depend on the data.
ui::Element build_passport_card(const PassportStats& s, std::string_view node_id,
                                std::string_view shell, const VopTheme& theme,
                                std::string_view locale,
                                const renderer::UiCx& cx) {
    auto card = ui::div()
                    .flex_col()
                    .w_full()
                    .p(18)
                    .gap(12)
                    .rounded(theme.radius_md)
                    .bg(rgb(0x0b1220))
                    .border(1, rgb(0x1e293b))
                    .child(journey_header(s, theme, locale))
                    .child(tile_row(s, node_id, shell, theme, locale, cx));
    // The four extremes are filled together by the first geotagged photo, so this test fails only
    // when no photo has coordinates. It guards the dereferences in extremes_row.
    if (s.northernmost && s.southernmost && s.easternmost && s.westernmost)
        card.child(extremes_row(s, node_id, shell, theme, locale, cx));
    // The corridor is the head of this ranking, so a ranking with entries means at least one chip
    // and no empty row is added.
    if (!s.airport_ranking.empty()) card.child(corridor_row(s, node_id, shell, theme, locale, cx));
    // The zone's lines are fixed at 44 characters: in a card narrower than that they scroll
    // sideways (the id keeps the offset from frame to frame) rather than run past the card.
    return card.child(ui::div()
                          .with_id(join_text("fp-mrz-", node_id))
                          .flex_row()
                          .w_full()
                          .px(10)
                          .py(6)
                          .bg(rgb(0x060b14))
                          .border_widths({1, 0, 0, 0})
                          .border_color(rgb(0x1e293b))
                          .overflow_x_scroll()
                          .child(ui::div()
                                     .shrink(0)
                                     .font_family(theme.font_mono)
                                     .text_size(10.5f)
                                     .text_color(rgb(0x64748b))
                                     .run(machine_readable_zone(s))));
}

}  // namespace ostrivel_studios
