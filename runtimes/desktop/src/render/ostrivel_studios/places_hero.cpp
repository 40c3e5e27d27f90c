/*
 * Draws a map or globe of the places where a space's photos were taken, beside a panel of the
 * leading countries and places. Each render loads the photo corpus, tallies it by country and
 * place label, and fills a copy of the node with markers and a centre for the spatial views.
 * Clicks on the mode buttons and place rows set properties on the original node, while the country
 * rows and the explore buttons drill into the photos. The copy is used for drawing only; ids,
 * clicks and the map's island key all come from the original.
 */
#include "render/ostrivel_studios/places_hero.hpp"

#include <algorithm>
#include <map>

#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/spatial_astral/globe_view.hpp"
#include "render/spatial_astral/map_view.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"

namespace ostrivel_studios {
namespace {

// These limits cut ranked lists, so what is left out comes from the tail of the ranking.
constexpr std::size_t kMarkers = 18;
constexpr std::size_t kCountryRows = 4;
constexpr std::size_t kPlaceRows = 5;

// `key` is stored and compared, `label` is passed through translation, and `tile_style` is written
// to the node for the map view.
struct ViewMode {
    std::string_view key;
    std::string_view label;
    std::string_view tile_style;
};
// Globe and street share one tile style, so the style alone cannot tell which mode is on; that is
// why the key is stored as well.
constexpr ViewMode kModes[] = {{"globe", "3D Curved Globe", "default"},
                               {"satellite", "Satellite Map", "satellite"},
                               {"street", "Street Map", "default"}};

// Whole percent, rounded down: 2 of 3 gives 66, so the shares of a list may add up to less than
// 100. A zero whole gives 0 instead of a division by zero.
std::uint64_t share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0 : part * 100 / whole;
}

// The count is part of the label, as in "Lisbon (12)", and the country fills the popup.
core::JsonArray place_markers(const std::vector<PlaceHotspot>& places) {
    core::JsonArray markers;
    for (std::size_t i = 0; i < places.size() && i < kMarkers; ++i) {
        const PlaceHotspot& p = places[i];
        markers.emplace_back(core::JsonObject{
            {"lat", p.lat},
            {"lng", p.lng},
            {"label", p.label + " (" + std::to_string(p.count) + ")"},
            {"popup", p.country},
            {"color", "#38bdf8"},
        });
    }
    return markers;
}

// Works on a clone, so the page's own node stays as it was. Properties already on the node win
// over the tallied ones.
VopJsonNode enrich(const VopJsonNode& node, const std::vector<PlaceHotspot>& places) {
    VopJsonNode copy = node.clone();
    core::JsonObject props = copy.props ? std::move(*copy.props) : core::JsonObject{};
    // Only the presence of the key counts: a `markers` list given as empty stays empty.
    if (!places.empty() && !props.contains("markers"))
        props.insert_or_assign("markers", place_markers(places));
    if (!places.empty()) {
        // The centre defaults to the first ranked place. Latitude and longitude are filled in
        // separately, so a node that sets one keeps it. Without places nothing is added.
        if (!props.contains("lat")) props.insert_or_assign("lat", places.front().lat);
        if (!props.contains("lng")) props.insert_or_assign("lng", places.front().lng);
    }
    // Done even when nothing was added, so the copy has a property object in every case; the globe
    // branch of the hero dereferences it without a check.
    copy.props = std::move(props);
    return copy;
}

// One click sets the tile style and the mode together, so the two cannot drift apart.
ui::Element mode_bar(const VopJsonNode& node, std::string_view mode, std::string_view locale,
                     const renderer::UiCx& cx) {
    ui::Element bar = ui::div()
                          .flex_row()
                          .items_center()
                          .gap(2)
                          .p(3)
                          .rounded(8)
                          .bg(ui::Color::rgba(0x0f172ae6))
                          .border(1, rgb(0x1e293b));
    for (const ViewMode& m : kModes) {
        // A stored mode that matches no key lights no button; the hero then draws the map, as for
        // any mode other than "globe".
        const bool active = mode == m.key;
        bar.children.push_back(
            ui::div()
                .with_id("places-mode-" + node.id + "-" + std::string(m.key))
                .cursor_pointer()
                .px(9)
                .py(4)
                .rounded(6)
                .text_size(11)
                .bg(active ? rgb(0x2563eb) : ui::Color{})
                .font_weight(active ? 600 : 500)
                .text_color(rgb(active ? 0xffffff : 0xcbd5e1))
                .run(renderer::ui_text(m.label, locale))
                .on_click(set_props_click(cx, node.id,
                                          {{"tileStyle", std::string(m.tile_style)},
                                           {std::string(state_key::kPlacesMode),
                                            std::string(m.key)}})));
    }
    return bar;
}

// The bar compares the country with the leading one, while the printed percentage is its share of
// all geotagged photos, so a full bar need not mean 100%.
ui::Element country_row(const VopJsonNode& node, std::string_view shell, const CountryCount& c,
                        std::size_t i, std::uint64_t geotagged, float scale, const VopTheme& theme,
                        std::string_view locale, const renderer::UiCx& cx) {
    const std::string count = std::to_string(c.count);
    // `scale` must be above zero. With a leading count of 120, 30 photos give 0.25, a quarter of
    // the track, and 2 photos give 0.017, raised to 0.05 so that the bar stays visible.
    const float fraction = std::min(1.0f, std::max(0.05f, static_cast<float>(c.count) / scale));
    return ui::div()
        .with_id("places-ctry-" + node.id + "-" + std::to_string(i))
        .cursor_pointer()
        .flex_row()
        .items_center()
        .gap(8)
        .w_full()
        .child(ui::div().w(110).text_size(11.5f).text_color(rgb(theme.text)).run(c.country))
        .child(
            ui::div()
                .flex_1()
                .basis(ui::Length::pct(0))
                .h(6)
                .bg(rgb(theme.surface_muted))
                .child(ui::div().h_full().w(ui::Length::pct(fraction * 100)).bg(rgb(theme.accent))))
        .child(ui::div()
                   .w(64)
                   .font_family(theme.font_mono)
                   .text_size(10.5f)
                   .text_color(rgb(theme.text_muted))
                   .run(count + " (" + std::to_string(share(c.count, geotagged)) + "%)"))
        .on_click(drill_click(
            cx, node.id,
            make_drill_steps(shell, "places", renderer::ui_text("Map & Places", locale), c.country,
                             renderer::ui_format("{0} geotagged photos", locale, {count}),
                             "country", c.country, std::nullopt, std::nullopt)));
}

// Two targets in one row: the row itself sets the node's latitude and longitude to this place, and
// the button opens its photos.
ui::Element place_row(const VopJsonNode& node, std::string_view shell, const PlaceHotspot& p,
                      std::size_t i, const VopTheme& theme, std::string_view locale, const renderer::UiCx& cx) {
    const std::string count = std::to_string(p.count);
    // The button drills and stops the click, so its row does not also re-centre the view.
    auto explore =
        ui::div()
            .with_id("places-exp-" + node.id + "-" + std::to_string(i))
            .cursor_pointer()
            .padding(
                {ui::Length::px(2.5f), ui::Length::px(8), ui::Length::px(2.5f), ui::Length::px(8)})
            .rounded(4)
            .bg(rgb(theme.accent))
            .text_size(10.5f)
            .font_weight(600)
            .text_color(rgb(theme.on_accent))
            .run(renderer::ui_text("Explore →", locale))
            .on_click(drill_click(
                cx, node.id,
                make_drill_steps(
                    shell, "places", renderer::ui_text("Map & Places", locale), p.label,
                    p.country + " · " + renderer::ui_format("{0} photos", locale, {count}), "place",
                    p.label, p.lat, p.lng),
                true));
    return ui::div()
        .with_id("places-hot-" + node.id + "-" + std::to_string(i))
        .cursor_pointer()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .px(8)
        .py(5)
        .rounded(6)
        .bg(rgb(theme.surface_muted))
        .child(ui::div().text_size(11.5f).text_color(rgb(theme.text)).run(p.label + " · " + count))
        .child(std::move(explore))
        .on_click(set_props_click(cx, node.id, {{"lat", p.lat}, {"lng", p.lng}}));
}

}  // namespace

// One pass over the photos that have a position; the others count nowhere, so every share is taken
// of `geotagged`. Records are gathered in maps by name and ranked at the end.
PlacesTally tally_places(std::span<const KelPhotoItem> photos) {
    std::map<std::string, PlaceHotspot> places;
    std::map<std::string, CountryCount> countries;
    PlacesTally out;
    for (const auto& photo : photos) {
        if (!photo.lat || !photo.lng) continue;
        ++out.geotagged;
        // The equator counts as north and the zero meridian as east, so each photo falls on
        // exactly one side of both lines.
        if (*photo.lat >= 0) ++out.north;
        if (*photo.lng >= 0) ++out.east;
        // The two branches differ in type, so this makes a temporary string; binding it to a const
        // reference keeps it alive to the end of the loop body.
        const std::string& country = photo.country.empty() ? "Unknown" : photo.country;
        auto& c = countries[country];
        // Indexing the map creates an empty record for a new country, which gets its name here,
        // the first time it is seen.
        if (c.country.empty()) c.country = country;
        ++c.count;
        std::string label = photo.best_label();
        // The map copies the label as its key, which leaves the local string free to be moved into
        // the record on the next line.
        auto [it, created] = places.try_emplace(label);
        // The first photo with a label fixes the place's country and position; later ones only
        // raise the count. It starts at 0 because the line below counts this photo too.
        if (created) it->second = {std::move(label), country, *photo.lat, *photo.lng, 0};
        ++it->second.count;
    }
    out.places = rank_by_count(places, [](const PlaceHotspot& p) { return p.count; });
    out.countries = rank_by_count(countries, [](const CountryCount& c) { return c.count; });
    return out;
}

// Runs the same load, tally and enrichment as the hero, so code that needs the node before it is
// drawn gets the same markers and centre.
VopJsonNode enrich_places_hero_node(const VopJsonNode& node, runtime::PageView store) {
    return enrich(node, tally_places(load_photo_corpus(store)).places);
}

ui::Element render_places_spatial_hero(const VopJsonNode& node, runtime::PageView store,
                                       VopTheme theme, const core::JsonObject& scope,
                                       const core::JsonObject& ctx, const renderer::UiCx& cx) {
    // Built again on every render; the corpus limit bounds the cost.
    const PlacesTally tally = tally_places(load_photo_corpus(store));
    const std::string* mode_override = override_text(store, node, state_key::kPlacesMode);
    // The view points into the override's string, which has to outlive this render. Without an
    // override the hero opens as a globe.
    const std::string_view mode = mode_override ? std::string_view(*mode_override) : "globe";

    // The key of the page-tree node, under which the store prepared the island; the copy drawn
    // is new on every render.
    const std::string island_key =
        runtime::node_webview_island_key(store.page_session().current_page(), node);
    VopJsonNode copy = enrich(node, tally.places);
    ui::Element view;
    if (mode == "globe") {
        copy.type = "globe";
        // The globe's height and hidden header are forced, unlike the markers and centre, where
        // the node's own values win.
        copy.props->insert_or_assign("height", 284);
        copy.props->insert_or_assign("hideHeader", true);
        view = spatial_astral::render_globe_view(copy, store, theme, scope, ctx, cx);
    } else {
        // The map takes the key computed from the original node; one taken from the copy could
        // miss the island already prepared.
        view = spatial_astral::render_map_view_with_key(copy, island_key, store, theme, scope, ctx);
    }

    const std::uint64_t n = tally.geotagged;
    ui::Element panel = build_chart_panel_shell(
        renderer::ui_text("Global Footprint & Hotspots", store.page_session().locale()),
        renderer::ui_format("{0} GPS · {1}% N · {2}% E", store.page_session().locale(),
                            {std::to_string(n), std::to_string(n ? share(tally.north, n) : 100),
                             std::to_string(share(tally.east, n))}),
        theme);
    // The first country has the highest count, so its bar fills the track. An empty tally and the
    // floor of 1 both keep the divisor in `country_row` above zero.
    const float scale =
        tally.countries.empty()
            ? 1.0f
            : static_cast<float>(std::max<std::uint64_t>(tally.countries.front().count, 1));
    // Found once from the node's id and shared by all rows, whose drill steps need it.
    const std::string shell = renderer::enclosing_shell_id(store, node.id);
    for (std::size_t i = 0; i < tally.countries.size() && i < kCountryRows; ++i)
        panel.children.push_back(country_row(node, shell, tally.countries[i], i, n, scale, theme,
                                             store.page_session().locale(), cx));
    for (std::size_t i = 0; i < tally.places.size() && i < kPlaceRows; ++i)
        panel.children.push_back(
            place_row(node, shell, tally.places[i], i, theme, store.page_session().locale(), cx));

    // A flex item does not by default shrink below its content; the zero minimum width lets the
    // map narrow before the panel wraps.
    ui::Element map_column =
        ui::div().relative().flex_col().grow(1).shrink(1).basis(ui::Length::px(360)).min_w(0);
    // The order of the children differs by mode: over the globe the bar is added last, so it is
    // painted on top of the drawing.
    if (mode == "globe") {
        map_column.children.push_back(std::move(view));
        map_column.children.push_back(ui::div().absolute().top(10).right(10).child(
            mode_bar(node, mode, store.page_session().locale(), cx)));
    } else {
        // The web map island is a native view drawn over everything in its box, so a bar floating
        // over it could never be clicked again: it sits in a strip above the map instead.
        map_column.children.push_back(
            ui::div()
                .flex_row()
                .justify(ui::Justify::End)
                .p(6)
                .bg(rgb(0x0f172a))
                .child(mode_bar(node, mode, store.page_session().locale(), cx)));
        map_column.children.push_back(std::move(view));
    }

    // Where the map and the panel do not fit side by side, the panel goes below the map.
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items(ui::Align::Stretch)
        .w_full()
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .overflow_hidden()
        .child(std::move(map_column))
        .child(ui::div()
                   .w(330)
                   .shrink(1)
                   .min_w(0)
                   .border_widths({0, 0, 0, 1})
                   .border_color(rgb(theme.border))
                   .child(std::move(panel).border_widths({0, 0, 0, 0})));
}

}  // namespace ostrivel_studios
