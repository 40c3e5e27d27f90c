/*
 * Draws the passport studio of the photo corpus: a card above two rows of two chart panels.
 * `render_flighty_passport_studio` reduces the corpus and the overview figures to one
 * `PassportStats`, which every panel reads, so their numbers agree. The bar builders turn its
 * hour, weekday and month counts into columns, and `with_chart` adds the drawn chart to a panel's
 * shell. The solar chips and camera rows also carry drill steps, addressed to the shell that
 * encloses the node.
 */
#include "render/ostrivel_studios/passport.hpp"

#include <array>

#include "core/language.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/passport_card.hpp"
#include "render/ostrivel_studios/passport_charts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace ostrivel_studios {
namespace {

using ui::rgb;

// Indexed from 0 for January, like `month_counts` and `peak_month`. The entries are also the keys
// by which the short names are looked up for other languages.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday is entry 0, as in `weekday_counts`; the chart changes the order when it builds the bars,
// not here.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

// A month's short name on the passport's charts ("Mar", "3月"), from the catalogues' [passport]
// section: the studio's other texts name the whole month ("March", "三月").
std::span<const core::UiTextPair> passport_months() {
    // The section is fetched on the first call and kept for the rest of the run, so later frames
    // skip the lookup.
    static const auto section = core::ui_text_section("passport");
    return section;
}

// `key` is the value the drill filters by and must stay untranslated; `label` is the English text
// that is translated for display.
struct SolarWindow {
    std::string_view key;
    std::string_view label;
};
// The order must match `day_part_counts`: `solar_panel` reads both with the same index, so moving
// an entry would put another window's count on its chip.
constexpr std::array<SolarWindow, 4> kSolarWindows = {{{"morning", "Morning 06–11h"},
                                                       {"afternoon", "Afternoon 12–17h"},
                                                       {"evening", "Golden/Eve 18–21h"},
                                                       {"night", "Night 22–05h"}}};

// When the renderer returns no chart, the panel keeps its heading and simply has no drawing.
ui::Element with_chart(ui::Element shell, std::span<const ColumnChartBar> bars, bool trend,
                       bool dark) {
    if (auto chart = render_coordinate_column_svg(bars, trend, dark))
        shell.child(std::move(*chart));
    return shell;
}

// Stacks heading, 24-hour chart and one chip per solar window. The peak hour is padded to two
// digits, so 7 reads "Peak 07:00".
ui::Element solar_panel(const PassportStats& s, std::string_view node_id, std::string_view shell,
                        const VopTheme& theme, bool dark, std::string_view locale, const renderer::UiCx& cx) {
    auto panel = with_chart(
        build_chart_panel_shell(
            renderer::ui_text("24-Hour Local Solar Rhythm (00:00–23:00)", locale),
            studio_texts().format(
                "Peak {0}:00 · {1}% Daylight", locale,
                {spatial_astral::zero_padded(s.peak_hour, 2), join_text(s.daylight_pct)}),
            theme),
        solar_bars(s), true, dark);
    auto chips = ui::div().flex_row().flex_wrap().gap(6);
    for (std::size_t i = 0; i < kSolarWindows.size(); ++i) {
        const auto& window = kSolarWindows[i];
        const std::uint64_t count = s.day_part_counts[i];
        // The translated label serves as the drill's title, while the filter gets the fixed key,
        // so the drill works the same in every language. The count in its text is the one shown on
        // the chip.
        auto steps = make_drill_steps(
            shell, "passport", renderer::ui_text("Passport", locale),
            renderer::ui_text(window.label, locale),
            renderer::ui_format("{0} photos in solar window", locale, {std::to_string(count)}),
            "circadian", window.key, std::nullopt, std::nullopt);
        chips.child(passport_clickable(node_id, join_text("fp-solar-", node_id, "-", i),
                                       std::move(steps), 0, cx)
                        .flex_row()
                        .items_center()
                        .gap(5)
                        .px(8)
                        .py(3.5f)
                        .border(1, rgb(theme.border))
                        .bg(rgb(theme.surface_muted))
                        .text_size(10.5f)
                        .text_color(rgb(theme.text))
                        .child(ui::text(renderer::ui_text(window.label, locale)))
                        .child(ui::div()
                                   .font_family(theme.font_mono)
                                   .font_weight(600)
                                   .text_color(rgb(theme.accent))
                                   .run(std::to_string(count))));
    }
    return std::move(panel).child(std::move(chips));
}

ui::Element gear_panel(const PassportStats& s, std::string_view node_id, std::string_view shell,
                       const VopTheme& theme, std::string_view locale, const renderer::UiCx& cx) {
    // With no camera rows the list stays empty and the panel still shows its heading.
    auto list = ui::div().flex_col().w_full().gap(6);
    for (std::size_t i = 0; i < s.camera_rows.size(); ++i) {
        const auto& row = s.camera_rows[i];
        // The drill filters by `row.model`, while the row itself shows `row.display`; the two may
        // differ, so the display text must not be used as the filter.
        auto steps =
            make_drill_steps(shell, "passport", renderer::ui_text("Passport", locale), row.model,
                             renderer::ui_format("{0} photos", locale, {std::to_string(row.count)}),
                             "camera", row.model, std::nullopt, std::nullopt);
        // Capped at the full track: a fraction of 0.5 fills 50 percent, and 1.2 would fill 100
        // rather than run over the count beside it.
        const float pct = std::min(row.bar_fraction, 1.0f) * 100.0f;
        list.child(
            passport_clickable(node_id, join_text("fp-cam-", node_id, "-", i), std::move(steps), 0,
                               cx)
                .flex_row()
                .items_center()
                .gap(8)
                .w_full()
                .py(3)
                .child(
                    ui::div().w(140).text_size(11.5f).text_color(rgb(theme.text)).run(row.display))
                .child(ui::div()
                           .flex_1()
                           .h(7)
                           .bg(rgb(theme.surface_muted))
                           .child(ui::div().h_full().w(ui::Length::pct(pct)).bg(rgb(theme.accent))))
                .child(ui::div()
                           .w(38)
                           .font_family(theme.font_mono)
                           .text_size(11)
                           .text_color(rgb(theme.text_muted))
                           .run(std::to_string(row.count))));
    }
    return build_chart_panel_shell(
               renderer::ui_text("Camera Gear & Country Telemetry", locale),
               studio_texts().format("{0} Bodies · {1} Countries", locale,
                                     {join_text(s.camera_model_count), join_text(s.country_count)}),
               theme)
        .child(std::move(list));
}

// `min_w(0)` lets a half become narrower than its content, as in CSS flexbox; otherwise a wide
// chart could push its neighbour out of equal shares.
ui::Element half(ui::Element panel) {
    return ui::div().flex_1().min_w(0).child(std::move(panel));
}

ui::Element pair_row(ui::Element left, ui::Element right) {
    return ui::div()
        .flex_row()
        .w_full()
        .gap(12)
        .child(half(std::move(left)))
        .child(half(std::move(right)));
}

}  // namespace

// Gives one bar per hour, also for hours without photos, so a bar's position is its hour. Hours 6,
// 7 and 17 to 19 get the amber colour, and the last flag is set for every fourth hour: 00, 04, 08,
// 12, 16 and 20.
std::vector<ColumnChartBar> solar_bars(const PassportStats& s) {
    std::vector<ColumnChartBar> bars;
    for (std::size_t hour = 0; hour < 24; ++hour) {
        const bool golden = hour == 6 || hour == 7 || (hour >= 17 && hour <= 19);
        bars.push_back({spatial_astral::zero_padded(hour, 2), golden ? "#d97706" : "#0284c7",
                        s.hour_counts[hour], hour % 4 == 0});
    }
    return bars;
}

std::vector<ColumnChartBar> weekday_bars(const PassportStats& s, std::string_view locale) {
    std::vector<ColumnChartBar> bars;
    // Sunday has index 0 in the counts but the chart runs from Monday to Sunday, so it is taken
    // last. Each index picks both the name and the count, which keeps them paired.
    for (std::size_t d : {1, 2, 3, 4, 5, 6, 0}) {
        const bool weekend = d == 0 || d == 6;
        bars.push_back({std::string(renderer::ui_text(kWeekdays[d], locale)),
                        weekend ? "#0d9488" : "#2563eb", s.weekday_counts[d], true});
    }
    return bars;
}

std::vector<ColumnChartBar> month_bars(const PassportStats& s, std::string_view locale) {
    std::vector<ColumnChartBar> bars;
    // The peak month alone gets the amber colour. The last flag is set for even indices, that is
    // January, March, May and so on to November.
    for (std::size_t m = 0; m < 12; ++m)
        bars.push_back({std::string(core::ui_text_in(passport_months(), kMonths[m], locale)),
                        m == s.peak_month ? "#d97706" : "#4f46e5", s.month_counts[m], m % 2 == 0});
    return bars;
}

ui::Element render_flighty_passport_studio(const VopJsonNode& node, runtime::PageView store,
                                           VopTheme theme, const renderer::UiCx& cx) {
    const auto corpus = load_photo_corpus(store);
    // Computed once per render and passed to all panels by reference; the panels do no counting
    // over the corpus themselves.
    const PassportStats s = compute_passport_stats(corpus, load_overview_stats(store));
    const bool dark = store.page_chrome().dark();

    const std::string_view locale = store.page_session().locale();
    const std::string shell = renderer::enclosing_shell_id(store, node.id);
    auto card = build_passport_card(s, node.id, shell, theme, locale, cx);
    auto solar = solar_panel(s, node.id, shell, theme, dark, locale, cx);
    // The bars are held in a local because `with_chart` takes only a span of them, and the vector
    // must live until the chart has been built.
    const auto weekdays = weekday_bars(s, locale);
    auto weekday = with_chart(
        build_chart_panel_shell(renderer::ui_text("Day-of-Week Shutter Cadence (Mon–Sun)", locale),
                                studio_texts().format("Weekend {0}× vs Weekday", locale,
                                                      {spatial_astral::fixed(s.weekend_ratio, 1)}),
                                theme),
        weekdays, false, dark);
    const auto months = month_bars(s, locale);
    // `peak_month` counts from 0 and indexes both tables unchecked, so it must stay below 12. A
    // value of 2 takes the count of March and is shown as "Mar" in English, or as 3 in Chinese
    // after adding 1.
    auto month =
        with_chart(build_chart_panel_shell(
                       renderer::ui_text("Seasonal Monthly Distribution (Jan–Dec)", locale),
                       // English names the month, Chinese numbers it ("3 月").
                       studio_texts().format("Peak Month: {0} ({1})", locale,
                                             {core::language_of(locale) == core::Language::zh
                                                  ? join_text(s.peak_month + 1)
                                                  : std::string(kMonths[s.peak_month]),
                                              join_text(s.month_counts[s.peak_month])}),
                       theme),
                   months, false, dark);
    auto gear = gear_panel(s, node.id, shell, theme, locale, cx);

    return ui::div()
        .flex_col()
        .w_full()
        .gap(12)
        .child(std::move(card))
        .child(pair_row(std::move(solar), std::move(weekday)))
        .child(pair_row(std::move(month), std::move(gear)));
}

}  // namespace ostrivel_studios
