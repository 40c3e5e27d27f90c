/*
 * Draws a framed placeholder for a canvas node: a header stating size and stroke colour above a
 * filled area with a fixed ready message. Everything shown comes from four props and the theme,
 * and no drawing content is read.
 */
#include "render/renderer/canvas.hpp"

#include <algorithm>

#include "render/renderer/css_values.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

ui::Element render_canvas(const runtime::PropReader& read, VopTheme theme,
                          std::string_view locale) {
    // The width appears only in the label; the frame takes the full width of its parent whatever
    // this says.
    const std::uint64_t width = read.index("width").value_or(640);
    // A missing height gives 240, and others are held to 100..340, so 50 becomes 100 and 900
    // becomes 340. The label below shows the held value, matching the area drawn.
    const std::uint64_t height =
        std::clamp<std::uint64_t>(read.index("height").value_or(240), 100, 340);
    const std::uint32_t background = parse_hex_color(read.raw_text("background"), 0x1a1a2e);
    // Without a strokeColor the theme's accent is used; the colour fills only the header's dot.
    const std::uint32_t stroke = parse_hex_color(read.raw_text("strokeColor"), theme.accent);
    const auto label = std::string(ui_text("Canvas", locale)) + " · " + std::to_string(width) + "×" + std::to_string(height);
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .py(6)
                      .px(10)
                      .bg(ui::Color::rgb(theme.surface_muted))
                      .border_widths({0, 0, 1, 0})
                      .border_color(ui::Color::rgb(theme.border))
                      .child(ui::text(label).text_size(11).font_weight(500).text_color(
                          ui::Color::rgb(theme.text)))
                      .child(ui::div()
                                 .flex_row()
                                 .items_center()
                                 .gap(5)
                                 .child(ui::div().size(10).rounded(999).bg(ui::Color::rgb(stroke)))
                                 .child(ui::text(ui_text("Stroke", locale)).text_size(10.5f).text_color(
                                     ui::Color::rgb(theme.text_muted))));
    auto area = ui::div()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .w_full()
                    .h(float(height))
                    .bg(ui::Color::rgb(background))
                    .child(ui::text(ui_text("2D Vector Canvas Ready", locale))
                               .text_size(11.5f)
                               .text_color(ui::Color::rgb(0x94a3b8)));
    // Clipping the overflow keeps the square corners of the header and area inside the rounded
    // frame.
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_md)
        .border(1, ui::Color::rgb(theme.border))
        .overflow_hidden()
        .child(std::move(header))
        .child(std::move(area));
}

}  // namespace renderer
