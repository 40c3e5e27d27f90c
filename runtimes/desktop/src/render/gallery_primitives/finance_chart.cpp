// The finance chart: up to 28 candles drawn as plain boxes under a quote of the last close and
// the price range.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "render/gallery_primitives/card_parts.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// Used when the height is missing or can't be read, before the clamp in the renderer.
constexpr float kDefaultHeight = 240;

// Each row holds open, high, low and close in that order, the same order read_row produces and the
// renderer indexes.
const std::vector<OhlcRow> kSampleRows = {
    {182, 205, 176, 198}, {198, 224, 192, 218}, {218, 230, 204, 210}, {210, 246, 208, 238},
    {238, 254, 228, 249}, {249, 260, 235, 242}, {242, 268, 240, 264}};

// Gives a value only for a JSON number that is finite. A missing field, a text or an infinite
// number all come back as empty, so read_row can treat them alike.
std::optional<double> finite_number(const core::JsonValue* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->as_f64();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A row needs a numeric open; the other three fall back to it, and high and low are widened to
// hold all four values.
std::optional<OhlcRow> read_row(const core::JsonValue& item) {
    if (!item.is_object()) return std::nullopt;
    const auto open = finite_number(item.find("open"));
    if (!open) return std::nullopt;
    const double high = finite_number(item.find("high")).value_or(*open);
    const double low = finite_number(item.find("low")).value_or(*open);
    const double close = finite_number(item.find("close")).value_or(*open);
    // With open 10, high 8, close 12 and no low, low falls back to 10, and widening then gives
    // high 12 and low 8. The renderer relies on this when it takes the price range from highs and
    // lows alone.
    return OhlcRow{*open, std::max({*open, high, low, close}), std::min({*open, high, low, close}),
                   close};
}

// A text is trimmed and loses one trailing "px"; a whole non-negative number counts as it is.
float height_basis(const VopJsonNode& node, runtime::PageView store) {
    const auto* v = runtime::PropReader(node, store).json("height");
    if (!v) return kDefaultHeight;
    // Negative or fractional JSON numbers don't match here and, not being strings either, end up
    // at the default.
    if (const auto* u = v->if_u64()) return static_cast<float>(*u);
    const auto* s = v->if_string();
    if (!s) return kDefaultHeight;
    std::string_view text = runtime::trim_unicode_whitespace(*s);
    if (text.ends_with("px")) text.remove_suffix(2);
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up by the number: "300px" gives 300, while "300em" leaves a
    // rest and falls back to the default.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value))
        return kDefaultHeight;
    return value;
}

}  // namespace

ui::Element render_finance_chart(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx) {
    // The chart has no click handlers, so it reads its properties without a host.
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string variant = in.text("variant").value_or("candlestick");
    const std::string title =
        in.text("title").value_or("Market · " + runtime::unicode_upper(variant));

    std::vector<OhlcRow> rows;
    if (const auto* data = own_array(node, store, "data")) rows = collect_ohlc_rows(*data, read_row);
    // Covers missing data as well as data in which no row could be read. From here on rows is
    // never empty, which the front() and back() calls below need.
    if (rows.empty()) rows = kSampleRows;

    // The clamped height gives the plot box, and the plot box gives the span the prices are scaled
    // to. The default 240 leads to a plot of 176 and an area of 158; the minimum 120 leads to 110
    // and 92.
    const float basis = std::clamp(height_basis(node, store), 120.0f, 560.0f);
    const float plot = std::max(basis - 64.0f, 110.0f);
    const float area = std::max(plot - 18.0f, 24.0f);
    double lo = rows.front()[2], hi = rows.front()[1];
    for (const auto& r : rows) {
        lo = std::min(lo, r[2]);
        hi = std::max(hi, r[1]);
    }
    double range = hi - lo;
    // When all prices are equal the range would be zero, so 1 stands in and the division in y
    // stays defined.
    if (!std::isfinite(range) || !(range > 1e-9)) range = 1;
    // Maps a price to its distance from the bottom of the area. For the sample rows, lo is 176 and
    // the range 92, so at an area of 158 a price of 182 lands at about 10.3.
    auto y = [&](double v) {
        const double ratio = (v - lo) / range;
        if (!std::isfinite(ratio)) return 0.0f;
        return std::clamp(static_cast<float>(ratio) * area, 0.0f, area);
    };

    auto chart =
        ui::div()
            .flex_row()
            .w_full()
            .h(plot)
            .items(ui::Align::End)
            .gap(6)
            .padding({ui::Length::px(8), ui::Length::px(8), ui::Length::px(4), ui::Length::px(8)})
            .rounded(theme.radius_sm)
            .bg(Color::rgb(theme.surface_muted))
            .overflow_hidden();
    for (const auto& [open, high, low, close] : rows) {
        // A close equal to the open counts as rising and is drawn green.
        const Color colour = Color::rgb(close < open ? 0xdc2626 : 0x16a34a);
        const float body_bottom = y(std::min(open, close));
        // A body is raised to at least 6 so that a candle with equal open and close stays visible,
        // then cut so that it doesn't pass the top of the area.
        const float body_height =
            std::min(area - body_bottom, std::max(y(std::max(open, close)) - body_bottom, 6.0f));
        const float wick_bottom = y(low);
        // The wick is at least as tall as the body, which may have been raised to its minimum
        // height, and is cut at the same top edge.
        const float wick_height =
            std::min(std::max(y(high) - wick_bottom, body_height), area - wick_bottom);
        auto wick = ui::div().absolute().bottom(wick_bottom).w(2).h(wick_height).bg(colour);
        wick.style.inset_mut().left = ui::Length::pct(50);
        chart.child(ui::div()
                        .flex_1()
                        .h_full()
                        .relative()
                        .child(std::move(wick))
                        .child(ui::div()
                                   .absolute()
                                   .left(2)
                                   .right(2)
                                   .bottom(body_bottom)
                                   .h(body_height)
                                   .rounded(2)
                                   .bg(colour)));
    }

    // The close comes from the last row kept, and low and high span the rows drawn, not data
    // beyond the row limit. The sample rows quote a close of 264, a low of 176 and a high of 268.
    const std::string quote = "Close " + spatial_astral::fixed(rows.back()[3], 2) + "  (L " +
                              spatial_astral::fixed(lo, 1) + " / H " +
                              spatial_astral::fixed(hi, 1) + ")";
    return card_frame(theme, 14, 8)
        .child(spread_row(text_line(title, 13, 600, theme.text),
                          text_line(quote, 12, 700, theme.accent, theme.font_mono)))
        .child(std::move(chart));
}

}  // namespace gallery_primitives
