/*
 * Draws two small text nodes, a pill and a formatted time. Both take the first text found among
 * their props, resolve it against scope and ctx, and put the result in a styled box; the time node
 * also formats it and lets the node's style override size and colour.
 */
#include "render/renderer/chip_time.hpp"

#include <chrono>

#include "render/format_cell/format_cell.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_env.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {

ui::Element render_chip(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx) {
    // The label prop is tried before content; with neither, an empty pill is drawn.
    const auto text = store.resolve_str_with_args(
        runtime::PropReader(node, store).first_raw_text({"label", "content"}).value_or(""), scope,
        ctx);
    return ui::div().flex_row().items_center().child(
        ui::div()
            .px(9)
            .py(2)
            .rounded(999)
            .bg(ui::Color::rgb(theme.surface_muted))
            .border(1, ui::Color::rgb(theme.border))
            .text_size(10.5f)
            .text_color(ui::Color::rgb(theme.text_muted))
            .child(ui::text(text)));
}

ui::Element render_time(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx) {
    // With neither prop present, a dash stands in and goes through the formatter like other input.
    const auto source = store.resolve_str_with_args(
        runtime::PropReader(node, store).first_raw_text({"value", "content"}).value_or("—"), scope,
        ctx);
    const auto* format = runtime::PropReader(node, store).json("format");
    // Taken afresh on each render, in milliseconds since the clock's epoch. Using the store's
    // clock lets its environment decide what "now" is.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 store.env().wall_now().time_since_epoch())
                                 .count();
    // A format prop that isn't an object is passed as null, the same as a missing one.
    const auto text = format_cell::format_display_time(
        source, runtime::PropReader(node, store).raw_text("timeMode"),
        format ? format->if_object() : nullptr, store.page_session().locale(), now);

    // A missing mode compares unequal, so it gets the compact look: 11 px and muted text instead
    // of body size and full text colour.
    const bool display = runtime::PropReader(node, store).raw_text("mode") == "display";
    const auto* style = runtime::PropReader(node, store).json("style");
    float size = display ? theme.body_size : 11;
    // The mode's size and colour are only defaults; a style value replaces one when it parses, and
    // otherwise the default stays.
    if (auto fs = member_str(style, "fontSize"))
        if (auto px = parse_css_px(*fs)) size = *px;
    std::uint32_t colour = display ? theme.text : theme.text_muted;
    if (auto c = member_str(style, "color"))
        if (auto resolved = resolve_css_color_depth(*c, theme, 0)) colour = *resolved;
    return ui::div().text_size(size).text_color(ui::Color::rgb(colour)).child(ui::text(text));
}

}  // namespace renderer
