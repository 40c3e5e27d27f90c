#include "render/ostrivel_studios/geo_footprint.hpp"

#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/map_view.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace ostrivel_studios {
namespace {

constexpr double kWorldRadius = 25'000'000;
constexpr std::size_t kGlobePoints = 64;
constexpr std::size_t kGroupRows = 4;

struct ScopeRow {
    std::string_view value;
    double radius;
    int zoom;
};
constexpr ScopeRow kScopes[] = {{"all", kWorldRadius, 2},
                                {"continent", kWorldRadius, 3},
                                {"country", 1'800'000, 5},
                                {"city", 45'000, 11},
                                {"venue", 6'000, 15}};
constexpr ScopeRow kOtherScope{"", kWorldRadius, 2};

const ScopeRow& scope_row(std::string_view scope) {
    for (const auto& row : kScopes)
        if (row.value == scope) return row;
    return kOtherScope;
}

struct Horizon {
    std::string_view value;
    std::string_view label;
};
constexpr Horizon kHorizons[] = {{"walk", "Walk"}, {"stay", "Stay"}, {"month", "Month"},
                                 {"year", "Year"}, {"10y", "10Y"},   {"all", "All"}};

std::string_view scope_override(const VopJsonNode& node, runtime::PageView store) {
    const std::string* text = override_text(store, node, state_key::kGeoScope);
    return text ? std::string_view(*text) : "venue";
}

// The whole text as a decimal number, "inf" and "nan" included; nothing when it does not parse.
std::optional<double> parse_decimal(std::string_view text) {
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

double finite_or_zero(std::optional<double> v) {
    return v && std::isfinite(*v) ? *v : 0.0;
}

bool digits(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// The first ten characters when they read as four digits, "-", two digits, "-", two digits.
std::string_view day_of(std::string_view text) {
    if (text.size() < 10) return {};
    const std::string_view day = text.substr(0, 10);
    if (!digits(day.substr(0, 4)) || day[4] != '-' || !digits(day.substr(5, 2)) || day[7] != '-' ||
        !digits(day.substr(8, 2)))
        return {};
    return day;
}

// The day as a calendar date; nothing for a form such as month 13 or 31 April.
std::optional<date::sys_days> calendar_day(std::string_view day) {
    auto number = [&](std::size_t at, std::size_t len) {
        unsigned v = 0;
        std::from_chars(day.data() + at, day.data() + at + len, v);
        return v;
    };
    const date::year_month_day ymd{date::year(static_cast<int>(number(0, 4))),
                                   date::month(number(5, 2)), date::day(number(8, 2))};
    if (!ymd.ok()) return std::nullopt;
    return date::sys_days(ymd);
}

std::string group_name(const KelPhotoItem& p, std::string_view scope, std::string_view locale) {
    auto first = [&](std::initializer_list<const std::string*> fields, std::string_view fallback) {
        for (const auto* f : fields)
            if (!f->empty()) return *f;
        return std::string(renderer::ui_text(fallback, locale));
    };
    if (scope == "city") return first({&p.venue, &p.place_label, &p.date}, "Spot");
    if (scope == "venue") return first({&p.date}, "Visit");
    return first({&p.city, &p.country}, "Place");
}

bool in_scope(const KelPhotoItem& p, const GeoFocus& focus, std::string_view scope) {
    const ScopeRow& row = scope_row(scope);
    auto near = [&] {
        return great_circle_metres(focus.lat, focus.lng, *p.lat, *p.lng) <= row.radius;
    };
    if (scope == "continent")
        return infer_continent(p.country, *p.lat, *p.lng) == focus.continent && near();
    if (scope == "city") {
        if (!focus.city.empty() && !p.city.empty() && focus.city != p.city) return false;
        return near();
    }
    if (scope == "country" && !focus.country.empty()) {
        if (p.country == focus.country) return true;
        if (!p.country.empty()) return false;
    }
    return near();
}

struct ScopeTexts {
    std::string label;        // the strip's scope label
    std::string strip_place;  // the place in the strip
    std::string panel_place;  // the place in the panel summary
};

ScopeTexts scope_texts(const GeoFocus& f, std::string_view scope, std::string_view locale) {
    auto or_label = [&](const std::string& s) { return s.empty() ? f.label : s; };
    auto text = [&](std::string_view english) {
        return std::string(renderer::ui_text(english, locale));
    };
    const std::string continent = text(f.continent);
    if (scope == "all") return {text("World"), f.label, text("World")};
    if (scope == "continent") return {continent, f.label, continent};
    if (scope == "country") return {text("Country"), or_label(f.country), or_label(f.country)};
    if (scope == "city") return {text("City z=11"), or_label(f.city), or_label(f.city)};
    if (scope == "venue") return {text("Venue z=15"), f.label, f.label};
    return {text("World"), f.label, f.label};
}

// The small globe of the selected route, centred on the focus; an empty box of the same size when
// it cannot be drawn.
ui::Element mini_globe(const std::vector<std::pair<double, double>>& points,
                       const GeoFocus& focus) {
    constexpr float kSize = 44;
    if (auto globe = render_mini_ortho_globe_svg(points, focus.lat, focus.lng, kSize))
        return std::move(*globe);
    return ui::div().size(kSize).shrink(0);
}

ui::Element breadcrumb(const VopJsonNode& node, const GeoFocus& focus, std::string_view scope,
                       const VopTheme& theme, std::string_view locale, const renderer::UiCx& cx) {
    std::vector<std::pair<std::string_view, std::string_view>> crumbs{
        {"all", renderer::ui_text("All", locale)},
        {"continent", renderer::ui_text(focus.continent, locale)}};
    if (!focus.country.empty()) crumbs.emplace_back("country", focus.country);
    if (!focus.city.empty()) crumbs.emplace_back("city", focus.city);
    crumbs.emplace_back("venue", focus.label);

    ui::Element row = ui::div().flex_row().flex_wrap().items_center().gap(3).w_full();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const auto [value, label] = crumbs[i];
        if (i > 0)
            row.children.push_back(
                ui::div().text_size(10).text_color(rgb(theme.text_muted)).run("▸"));
        const bool active = value == scope;
        row.children.push_back(
            ui::div()
                .with_id("geo-crumb-" + node.id + "-" + std::string(value))
                .cursor_pointer()
                .px(6)
                .py(2)
                .rounded(4)
                .text_size(10.5f)
                .bg(rgb(active ? theme.accent : theme.surface_muted))
                .text_color(rgb(active ? theme.on_accent : theme.text))
                .font_weight(active ? 600 : 400)
                .run(label)
                .on_click(set_props_click(
                    cx, node.id, {{std::string(state_key::kGeoScope), std::string(value)}})));
    }
    return row;
}

ui::Element horizon_row(const VopJsonNode& node, std::string_view horizon, const VopTheme& theme,
                        std::string_view locale, const renderer::UiCx& cx) {
    ui::Element row = ui::div().flex_row().flex_wrap().items_center().gap(3).w_full();
    for (const Horizon& h : kHorizons) {
        const bool active = h.value == horizon;
        row.children.push_back(
            ui::div()
                .with_id("geo-hor-" + node.id + "-" + std::string(h.value))
                .flex_1()
                .basis(ui::Length::pct(0))
                .text_align(ui::TextAlign::Center)
                .py(3)
                .rounded(4)
                .border(1, rgb(theme.border))
                .cursor_pointer()
                .text_size(10)
                .bg(rgb(active ? theme.text : theme.surface_muted))
                .text_color(rgb(active ? theme.bg : theme.text))
                .font_weight(active ? 600 : 400)
                .run(renderer::ui_text(h.label, locale))
                .on_click(set_props_click(
                    cx, node.id, {{std::string(state_key::kGeoHorizon), std::string(h.value)}})));
    }
    return row;
}

}  // namespace

GeoFocus read_geo_focus(const VopJsonNode& node, runtime::PageView store,
                        const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    auto text = [&](std::string_view key) {
        return std::string(runtime::trim_unicode_whitespace(input.text(key).value_or("")));
    };
    GeoFocus f;
    f.label = renderer::ui_text(f.label, store.page_session().locale());
    f.lat = finite_or_zero(parse_decimal(text("lat")));
    auto lng = parse_decimal(text("lng"));
    if (!lng) lng = parse_decimal(text("lon"));
    f.lng = finite_or_zero(lng);
    f.country = text("country");
    f.city = text("city");
    for (std::string_view key : {"venue", "place", "markerLabel", "city"}) {
        if (std::string v = text(key); !v.empty()) {
            f.label = std::move(v);
            break;
        }
    }
    f.continent = std::string(infer_continent(f.country, f.lat, f.lng));
    f.day = std::string(day_of(text("date")));
    return f;
}

double great_circle_metres(double lat1, double lng1, double lat2, double lng2) {
    constexpr double kRad = 0.017453292519943295;
    const double dphi = (lat2 - lat1) * kRad, dlambda = (lng2 - lng1) * kRad;
    const double s = std::sin(dphi / 2), t = std::sin(dlambda / 2);
    const double h = s * s + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * t * t;
    return 12'742'000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

bool geo_horizon_passes(std::string_view horizon, std::string_view focus_day,
                        std::string_view photo_date) {
    if (focus_day.empty()) return true;
    const std::string_view day = day_of(runtime::trim_unicode_whitespace(photo_date));
    if (horizon == "walk") return day.empty() || day == focus_day;
    if (horizon == "stay") {
        const auto focus = calendar_day(focus_day);
        const auto photo = day.empty() ? std::nullopt : calendar_day(day);
        if (!focus || !photo) return true;
        const auto apart = (*photo - *focus).count();
        return apart > -5 && apart < 5;
    }
    if (horizon == "month") return !day.empty() && day.substr(0, 7) == focus_day.substr(0, 7);
    if (horizon == "year") return !day.empty() && day.substr(0, 4) == focus_day.substr(0, 4);
    if (horizon == "10y") return !day.empty() && day.substr(5, 5) == focus_day.substr(5, 5);
    return true;
}

std::string geo_route_text(double metres, std::string_view locale) {
    if (metres >= 1000)
        return spatial_astral::fixed(metres / 1000, 1) + " " +
               std::string(renderer::ui_text("km", locale));
    return std::to_string(std::llround(metres)) + " m";
}

GeoSelection select_geo_photos(std::span<const KelPhotoItem> corpus, const GeoFocus& focus,
                               std::string_view scope, std::string_view horizon,
                               std::string_view locale) {
    GeoSelection out;
    for (const auto& p : corpus)
        if (p.lat && p.lng && in_scope(p, focus, scope) &&
            geo_horizon_passes(horizon, focus.day, p.date))
            out.photos.push_back(&p);
    std::ranges::stable_sort(out.photos, [](const KelPhotoItem* a, const KelPhotoItem* b) {
        return a->captured_at < b->captured_at;
    });
    for (std::size_t i = 1; i < out.photos.size(); ++i)
        out.route_metres += great_circle_metres(*out.photos[i - 1]->lat, *out.photos[i - 1]->lng,
                                                *out.photos[i]->lat, *out.photos[i]->lng);
    std::map<std::string, std::uint64_t> groups;
    for (const auto* p : out.photos) ++groups[group_name(*p, scope, locale)];
    out.groups.assign(groups.begin(), groups.end());
    std::ranges::stable_sort(out.groups,
                             [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

VopJsonNode enrich_geo_footprint_node(const VopJsonNode& node, runtime::PageView store) {
    VopJsonNode copy = node.clone();
    if (!copy.props) copy.props.emplace();
    copy.props->insert_or_assign("zoom",
                                 static_cast<double>(scope_row(scope_override(node, store)).zoom));
    if (!copy.props->contains("tileStyle")) copy.props->insert_or_assign("tileStyle", "satellite");
    return copy;
}

ui::Element render_geo_footprint_studio(const VopJsonNode& node, runtime::PageView store,
                                        VopTheme theme, const core::JsonObject& scope,
                                        const core::JsonObject& ctx, const renderer::UiCx& cx) {
    const GeoFocus focus = read_geo_focus(node, store, scope, ctx);
    const std::string_view geo_scope = scope_override(node, store);
    const std::string* horizon_text = override_text(store, node, state_key::kGeoHorizon);
    const std::string_view horizon = horizon_text ? std::string_view(*horizon_text) : "walk";

    const std::vector<KelPhotoItem> corpus = load_photo_corpus(store);
    const std::string_view locale = store.page_session().locale();
    const GeoSelection sel = select_geo_photos(corpus, focus, geo_scope, horizon, locale);
    const std::string route_count = std::to_string(std::max<std::size_t>(sel.photos.size(), 1));
    const ScopeTexts texts = scope_texts(focus, geo_scope, locale);

    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < sel.photos.size() && i < kGlobePoints; ++i)
        points.emplace_back(*sel.photos[i]->lat, *sel.photos[i]->lng);

    // The key of the page-tree node, under which the store prepared the island for its copy.
    const std::string island_key =
        runtime::node_webview_island_key(store.page_session().current_page(), node);
    const VopJsonNode copy = enrich_geo_footprint_node(node, store);

    ui::Element strip =
        ui::div()
            .flex_row()
            .w_full()
            .items_center()
            .justify_between()
            .gap(6)
            .px(8)
            .py(5)
            .bg(rgb(0x0F172A))
            .child(ui::div()
                       .flex_row()
                       .flex_1()
                       .basis(ui::Length::pct(0))
                       .min_w(0)
                       .items_center()
                       .gap(6)
                       .child(mini_globe(points, focus))
                       .child(ui::div()
                                  .flex_1()
                                  .basis(ui::Length::pct(0))
                                  .text_size(10)
                                  .font_weight(600)
                                  .text_color(rgb(0xF8FAFC))
                                  .truncate()
                                  .run(texts.label + " · " + texts.strip_place)))
            .child(ui::div()
                       .shrink(0)
                       .font_family(theme.font_mono)
                       .text_size(9.5f)
                       .text_color(rgb(0x38BDF8))
                       .run(renderer::ui_format(
                           "{0} pts · {1}", locale,
                           {route_count, geo_route_text(sel.route_metres, locale)})));

    ui::Element groups =
        ui::div()
            .flex_col()
            .w_full()
            .p(8)
            .gap(4)
            .rounded(theme.radius_sm)
            .bg(rgb(theme.surface_muted))
            .border(1, rgb(theme.border))
            .child(ui::div()
                       .text_size(11)
                       .font_weight(600)
                       .text_color(rgb(theme.text))
                       .run(texts.panel_place + " · " +
                            std::to_string(std::max<std::size_t>(sel.groups.size(), 1)) + "× · " +
                            renderer::ui_format("{0} photos", locale, {route_count})));
    for (std::size_t i = 0; i < sel.groups.size() && i < kGroupRows; ++i)
        groups.children.push_back(
            ui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .text_size(10.5f)
                .child(ui::div().text_color(rgb(theme.text_muted)).run(sel.groups[i].first))
                .child(ui::div()
                           .font_family(theme.font_mono)
                           .text_color(rgb(theme.text))
                           .run(std::to_string(sel.groups[i].second))));

    return ui::div()
        .flex_col()
        .w_full()
        .gap(6)
        .child(breadcrumb(node, focus, geo_scope, theme, locale, cx))
        .child(ui::div()
                   .flex_col()
                   .w_full()
                   .rounded(theme.radius_sm)
                   .border(1, rgb(theme.border))
                   .overflow_hidden()
                   .child(spatial_astral::render_map_view_with_key(copy, island_key, store, theme,
                                                                   scope, ctx))
                   .child(std::move(strip)))
        .child(horizon_row(node, horizon, theme, locale, cx))
        .child(std::move(groups));
}

}  // namespace ostrivel_studios
