/*
 * Builds the elements for two display-only nodes from their props and the theme. The divider
 * settles its colour and label first, because the label and orientation then choose one of three
 * shapes, and style margins are laid over whichever shape results. The calendar stacks a title
 * row, a weekday row and five week rows in one card. Text from props is resolved against the store
 * with the caller's scope and ctx, while the calendar's fixed words go through ui_text for the
 * session's locale.
 */
#include "render/renderer/divider_calendar.hpp"

#include <array>

#include "core/unicode_text.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"

namespace renderer {
namespace {

using ui::rgb;

// Copies only the vertical margins of a style object onto the element. A key that is absent, or
// whose text parse_css_px cannot turn into pixels, such as "50%", leaves that margin as it was.
// With marginTop "4px" and margin "8px", top is first set to 4 and then both sides become 8.
void apply_divider_margins(ui::Element& el, const core::JsonValue* style) {
    auto length = [&](std::string_view key) -> std::optional<float> {
        auto text = member_str(style, key);
        return text ? parse_css_px(*text) : std::nullopt;
    };
    if (auto top = length("marginTop")) el.style.margin.top = ui::Length::px(*top);
    if (auto bottom = length("marginBottom")) el.style.margin.bottom = ui::Length::px(*bottom);
    // The shorthand comes last and so wins over both.
    if (auto both = length("margin"))
        el.style.margin.top = el.style.margin.bottom = ui::Length::px(*both);
}

}  // namespace

ui::Element render_divider(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto* style = runtime::PropReader(node, store).json("style");
    std::uint32_t colour = theme.border;
    // The theme's border colour stays unless the style names a colour that resolves. Depth starts
    // at 0 here because this is the outermost call of the resolver's nesting count.
    if (auto c = member_str(style, "color"))
        if (auto resolved = resolve_css_color_depth(*c, theme, 0)) colour = *resolved;
    std::string label;
    // The first key that yields text settles the label, and the order of the list is the
    // precedence. If that text resolves to blanks only, the loop still stops, so the later keys
    // are not tried and the unlabelled rule is drawn.
    for (std::string_view key : {"label", "text", "content"})
        if (auto s = runtime::PropReader(node, store).raw_text(key)) {
            label = core::trim_unicode_space(store.resolve_str_with_args(*s, scope, ctx));
            break;
        }

    ui::Element el;
    // Orientation is tested before the label, so a vertical divider drops its label. Its height
    // comes from stretching across the parent's cross axis, not from a length set here.
    if (runtime::PropReader(node, store).raw_text("orientation") == "vertical") {
        el = ui::div().w(1).self_align(ui::Align::Stretch).bg(rgb(colour));
    } else if (label.empty()) {
        el = ui::div().w_full().h(1).bg(rgb(colour));
    } else {
        // A lambda, since the labelled form needs two separate elements. Both have flex_1 and
        // share the width the label leaves equally, which keeps the label centred.
        auto line = [&] { return ui::div().flex_1().h(1).bg(rgb(colour)); };
        el =
            ui::div()
                .flex_row()
                .items_center()
                .w_full()
                .gap(12)
                .py(4)
                .font_family(theme.font_body)
                .child(line())
                .child(
                    ui::text(label).text_size(theme.caption_size).text_color(rgb(theme.text_muted)))
                .child(line());
    }
    // Runs after the shape is chosen, so the margins apply to all three forms alike. A style that
    // is not an object is passed over.
    if (style && style->is_object()) apply_divider_margins(el, style);
    return el;
}

ui::Element render_calendar(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx) {
    auto mode = runtime::PropReader(node, store).raw_text("mode");
    // The mode only sets the badge text and has no effect on the grid: "week" shows WEEK above the
    // same five rows. It is upper-cased before ui_text sees it, so a translation has to be keyed
    // by the upper-case word.
    const std::string m = mode ? store.resolve_str_with_args(*mode, scope, ctx) : "month";
    auto card = ui::div()
                    .flex_col()
                    .w_full()
                    .p(12)
                    .gap(8)
                    .rounded(theme.radius_md)
                    .bg(rgb(theme.surface))
                    .border(1, rgb(theme.border));
    card.child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::text(ui_text("Calendar", store.page_session().locale()))
                              .text_size(13)
                              .font_weight(600)
                              .text_color(rgb(theme.text)))
                   .child(ui::div()
                              .py(2)
                              .px(7)
                              .rounded(theme.radius_sm)
                              .bg(rgb(theme.surface_muted))
                              .text_size(10.5f)
                              .text_color(rgb(theme.text_muted))
                              .child(ui::text(ui_text(runtime::unicode_upper(m),
                                                      store.page_session().locale())))));
    // The order must match the columns below: day 1 is always drawn in column 0, under Sun.
    constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
    auto weekdays = ui::div().flex_row().w_full().gap(4);
    for (auto day : kDays)
        weekdays.child(ui::div()
                           .flex_1()
                           .flex_row()
                           .justify_center()
                           .text_size(10)
                           .font_weight(600)
                           .text_color(rgb(theme.text_muted))
                           .child(ui::text(ui_text(day, store.page_session().locale()))));
    card.child(std::move(weekdays));
    // A fixed picture of a 30-day month with its 21st marked; it reads no clock.
    for (int row = 0; row < 5; ++row) {
        auto week = ui::div().flex_row().w_full().gap(4);
        // All seven cells are added even in the last row, where days 29 and 30 leave five without
        // text or fill. Those empty flex_1 cells keep the two days the same width as the columns
        // above.
        for (int col = 0; col < 7; ++col) {
            // Zero-based day index, so the number shown is j + 1. Row 2, column 6 gives 2 * 7 + 6
            // = 20, the highlighted cell, and row 4, column 2 gives 30, the first blank one.
            const int j = row * 7 + col;
            auto cell = ui::div()
                            .flex_1()
                            .flex_row()
                            .items_center()
                            .justify_center()
                            .h(26)
                            .rounded(theme.radius_sm)
                            .text_size(11);
            if (j == 20)
                cell.bg(rgb(theme.accent)).text_color(rgb(0xffffff)).child(ui::text("21"));
            else if (j < 30)
                cell.bg(rgb(theme.surface_muted))
                    .text_color(rgb(theme.text))
                    .child(ui::text(std::to_string(j + 1)));
            week.child(std::move(cell));
        }
        card.child(std::move(week));
    }
    return card;
}

}  // namespace renderer
