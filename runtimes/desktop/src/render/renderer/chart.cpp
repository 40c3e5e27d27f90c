/*
 * Turns a chart node's props into a card built from plain boxes. render_chart reads the props,
 * resolves labels and datasets into a ChartInput, then draws the header and one of two bodies from
 * it: a proportional strip for pie and doughnut, or grouped bars for the rest. The body functions
 * append to the root element they are given and look only at the ChartInput and theme, so text
 * binding and number filtering must be finished before they run.
 */
#include "render/renderer/chart.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "render/renderer/css_values.hpp"
#include "render/renderer/table.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"

namespace renderer {
namespace {

// Used both for series without a colour of their own and for strip slices, wrapping after six:
// index 7 takes the second colour, 0xef4444.
constexpr std::array<std::uint32_t, 6> kPalette{0x3b82f6, 0xef4444, 0x10b981,
                                                0xf59e0b, 0x8b5cf6, 0x06b6d4};

using ui::rgb;

// No decimal places, ties to even as printf rounds.
std::string whole(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Picks borderColor, then backgroundColor, then the palette entry for the dataset's position. The
// palette colour is also the fallback handed to the parser in both cases.
std::uint32_t series_colour(const core::JsonValue& dataset, std::size_t index) {
    const std::uint32_t palette = kPalette[index % kPalette.size()];
    // A present `borderColor` decides alone, even when it is no colour text.
    if (const auto* border = member(&dataset, "borderColor"))
        return parse_hex_color(border->is_string()
                                   ? std::optional<std::string_view>(border->as_string())
                                   : std::nullopt,
                               palette);
    return parse_hex_color(member_str(&dataset, "backgroundColor"), palette);
}

// The resolved form of the props, owning its strings so that the drawing functions need neither
// the store nor the node. The height stays at 200 unless the node gives a usable one.
struct ChartInput {
    std::string locale;
    std::string variant;
    float height = 200;
    std::vector<std::string> labels;
    std::vector<chart::Series> series;
};

ui::Element legend_item(std::uint32_t colour, float swatch, float gap, std::string text,
                        const VopTheme& theme) {
    return ui::div()
        .flex_row()
        .items_center()
        .gap(gap)
        .child(ui::div().size(swatch).bg(rgb(colour)))
        .child(ui::text(text).text_size(11).text_color(rgb(theme.text)));
}

// "Series 3", "Slice 2": a word of the page's language and the 1-based position.
std::string numbered(std::string_view word, std::size_t index, std::string_view locale) {
    return std::string(ui_text(word, locale)) + " " + std::to_string(index + 1);
}

// The legend here names series, also for a pie, whose slices get a second legend under the strip.
// The variant is upper-cased before the ui_text lookup, so the text table is asked for "BAR"
// rather than "bar".
ui::Element chart_header(const ChartInput& in, const VopTheme& theme) {
    auto legend = ui::div().flex_row().flex_wrap().items_center().gap(10);
    for (const auto& s : in.series) legend.child(legend_item(s.colour, 10, 5, s.name, theme));
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(8)
        .child(std::move(legend))
        .child(ui::div()
                   .px(6)
                   .py(2)
                   .bg(rgb(theme.surface_muted))
                   .border(1, rgb(theme.border))
                   .text_size(10)
                   .text_color(rgb(theme.text_muted))
                   .child(ui::text(ui_text(runtime::unicode_upper(in.variant), in.locale))));
}

// Needs at least one series, as it takes the front one unchecked; render_chart tests for that
// before calling. Further series show up only in the header's legend.
void add_strip_body(ui::Element& root, const ChartInput& in, const VopTheme& theme) {
    const auto& values = in.series.front().values;
    double total = 0;
    for (double v : values)
        if (v > 0) total += v;
    // With no positive value the divisor becomes 1, so the shares come out as 0% instead of
    // dividing by zero.
    if (!(total > 0)) total = 1;
    auto strip = ui::div().flex_row().w_full().h(22).overflow_hidden().bg(rgb(theme.surface_muted));
    auto legend = ui::div().flex_row().flex_wrap().gap(10);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Negative values count as zero here just as they are left out of the total: 30, -10 and
        // 10 total 40 and give 75%, 0% and 25%.
        const double f = std::max(values[i], 0.0) / total;
        const std::uint32_t colour = kPalette[i % kPalette.size()];
        // Without shrink(0) the row could squeeze slices away from their percentages; the strip's
        // hidden overflow cuts off any rounding excess.
        strip.child(
            ui::div().w(ui::Length::pct(float(f) * 100)).h_full().shrink(0).bg(rgb(colour)));
        const std::string label =
            i < in.labels.size() ? in.labels[i] : numbered("Slice", i, in.locale);
        // Each share is rounded by itself, so the printed figures need not add up to 100: three
        // equal slices read 33% each.
        legend.child(legend_item(colour, 8, 4, label + ": " + whole(float(f * 100)) + "%", theme));
    }
    root.child(std::move(strip)).child(std::move(legend));
}

// Draws one group per category and one bar per series in it, all measured against a single maximum
// so that series can be compared.
void add_bar_body(ui::Element& root, const ChartInput& in, const VopTheme& theme) {
    // Starting at 1 keeps the division below defined when all values are zero or negative. It also
    // means values under 1 don't fill the plot: a lone 0.5 reaches half the scale.
    double max = 1;
    // The longer of the label list and the longest series decides the count, so 3 labels with 5
    // values give 5 groups, the last two with blank labels.
    std::size_t categories = in.labels.size();
    for (const auto& s : in.series) {
        categories = std::max(categories, s.values.size());
        for (double v : s.values) max = std::max(max, v);
    }
    // The plot gets the card height less 68, but at least 80: a height of 200 gives 132, while 120
    // would give 52 and is raised to 80.
    const float plot = std::max(in.height - 68, 80.0f);
    // Spreading the three texts over the plot's height puts the maximum at the top, half of it in
    // the middle and 0 at the baseline. They are rounded for display, so a maximum of 5 shows "5",
    // "2" and "0", as 2.5 rounds to the even 2.
    auto axis =
        ui::div()
            .flex_col()
            .justify_between()
            .h(plot)
            .padding({ui::Length::px(0), ui::Length::px(6), ui::Length::px(0), ui::Length::px(0)})
            .border_widths({0, 1, 0, 0})
            .border_color(rgb(theme.border))
            .text_size(10)
            .text_color(rgb(theme.text_muted))
            .child(ui::text(whole(max)))
            .child(ui::text(whole(max * 0.5)))
            .child(ui::text("0"));
    auto area = ui::div()
                    .flex_row()
                    .flex_1()
                    .h(plot)
                    .items(ui::Align::End)
                    .gap(6)
                    .px(6)
                    .border_widths({0, 0, 1, 0})
                    .border_color(rgb(theme.border));
    if (categories == 0) {
        area.items_center().justify_center().child(
            ui::text(ui_text("No chart data", in.locale))
                .text_size(11.5f)
                .text_color(rgb(theme.text_muted)));
    } else {
        // The tallest bar stops 6 px short of the plot's top. With a plot of 132 the scale is 126,
        // so a value of 5 under a maximum of 10 is drawn 63 px high.
        const float scale = plot - 6;
        for (std::size_t i = 0; i < categories; ++i) {
            auto group = ui::div()
                             .flex_row()
                             .flex_1()
                             .h_full()
                             .items(ui::Align::End)
                             .justify_center()
                             .gap(2);
            for (const auto& s : in.series) {
                // A series too short for this category still adds a bar, at zero, so bars of one
                // series keep the same place in each group. The 2 px minimum leaves zero and
                // negative values visible as a stub.
                const double v = i < s.values.size() ? std::max(s.values[i], 0.0) : 0.0;
                const float height = std::max(float(v / max) * scale, 2.0f);
                group.child(ui::div().flex_1().max_w(22).h(height).bg(rgb(s.colour)));
            }
            area.child(std::move(group));
        }
    }
    // This row is laid out apart from the bars, so its equal flex shares and 6 px gap have to
    // match those of the groups above for labels to stay under them.
    auto labels = ui::div().flex_row().flex_1().gap(6).padding(
        {ui::Length::px(0), ui::Length::px(6), ui::Length::px(0), ui::Length::px(36)});
    // A category without a label still gets an empty cell; leaving it out would widen the others
    // and shift them off their groups.
    for (std::size_t i = 0; i < categories; ++i)
        labels.child(ui::div()
                         .flex_row()
                         .flex_1()
                         .justify_center()
                         .text_size(10)
                         .text_color(rgb(theme.text_muted))
                         .child(ui::text(i < in.labels.size() ? in.labels[i] : std::string())));
    root.child(ui::div()
                   .flex_row()
                   .w_full()
                   .items(ui::Align::End)
                   .child(std::move(axis))
                   .child(std::move(area)))
        .child(std::move(labels));
}

}  // namespace

// The result borrows from the node's or store's data: variant is a view and the lists are raw
// pointers, so use it only while that data is unchanged. A height that is missing or no pixel
// length stays unset, one of 90px becomes 120, and labels or datasets that aren't arrays stay
// null.
chart::ChartProps chart::read_chart_props(const runtime::PropReader& read) {
    ChartProps props;
    props.variant = read.raw_text("variant").value_or("bar");
    if (auto h = read.raw_text("height"))
        if (auto px = parse_css_px(*h)) props.height = std::clamp(*px, 120.0f, 360.0f);
    if (const auto* labels = read.json("labels")) props.labels = labels->if_array();
    if (const auto* datasets = read.json("datasets")) props.datasets = datasets->if_array();
    return props;
}

// Yields one series per dataset, in order, including those without numbers, so positions still
// match the palette and the "Series N" names. Skipped elements leave no gap: 4, "x", 6 becomes 4,
// 6, and the 6 moves to the second category.
std::vector<chart::Series> chart::chart_series(const ChartProps& props, runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx) {
    std::vector<Series> out;
    const auto* list = props.datasets;
    if (!list) return out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& dataset = (*list)[i];
        Series s;
        auto label = member_str(&dataset, "label");
        s.name = label ? store.resolve_str_with_args(*label, scope, ctx)
                       : numbered("Series", i, store.page_session().locale());
        if (const auto* data = member(&dataset, "data"); data && data->is_array())
            for (const auto& v : data->as_array())
                if (v.is_number()) s.values.push_back(v.as_f64());
        s.colour = series_colour(dataset, i);
        out.push_back(std::move(s));
    }
    return out;
}

ui::Element render_chart(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx) {
    const chart::ChartProps props = chart::read_chart_props(runtime::PropReader(node, store));
    ChartInput in;
    in.locale = store.page_session().locale();
    in.variant = props.variant;
    if (props.height) in.height = *props.height;
    // Labels go through the table's cell formatting, with scope and ctx at hand, so entries need
    // not be strings.
    if (props.labels)
        for (const auto& l : *props.labels)
            in.labels.push_back(format_json_cell(&l, store, scope, ctx));
    in.series = chart::chart_series(props, store, scope, ctx);

    auto root = ui::div()
                    .flex_col()
                    .w_full()
                    .p(12)
                    .gap(10)
                    .rounded(theme.radius_md)
                    .bg(rgb(theme.surface))
                    .border(1, rgb(theme.border));
    root.child(chart_header(in, theme));
    // The check for an empty list protects the strip body's use of the first series. A pie without
    // datasets therefore takes the bar body, which shows the no-data text if there are no labels
    // either.
    if ((in.variant == "pie" || in.variant == "doughnut") && !in.series.empty())
        add_strip_body(root, in, theme);
    else
        add_bar_body(root, in, theme);
    return root;
}

}  // namespace renderer
