/*
 * Builds the small elements and does the prop reads that gallery cards are put together from. The
 * element helpers take elements by value and return the changed one, so their calls can be nested.
 * The readers answer null for an absent or wrongly typed value. What they do return is a pointer
 * and not a copy, so the JSON behind it must stay alive while it is used.
 */
#include "render/gallery_primitives/card_parts.hpp"

#include "render/runemark/runemark.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/svg/svg_raster.hpp"

namespace gallery_primitives {

ui::Element text_line(std::string_view text, float size, int weight, std::uint32_t colour) {
    return ui::text(text).text_size(size).font_weight(weight).text_color(ui::Color::rgb(colour));
}

ui::Element text_line(std::string_view text, float size, int weight, std::uint32_t colour,
                      std::string_view family) {
    return text_line(text, size, weight, colour).font_family(family);
}

ui::Element spread_row(ui::Element left, ui::Element right, float gap) {
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(gap)
        .child(std::move(left))
        .child(std::move(right));
}

ui::Element pad_top(ui::Element element, float top) {
    const auto zero = ui::Length::px(0);
    return std::move(element).padding({ui::Length::px(top), zero, zero, zero});
}

// Comes back without children; the caller adds the content, which the row spreads to its ends.
ui::Element ruled_row(float padding, std::uint32_t colour) {
    return pad_top(ui::div().flex_row().justify_between(), padding)
        .border_widths({1, 0, 0, 0})
        .border_color(ui::Color::rgb(colour));
}

const std::string* own_text(const VopJsonNode& node, runtime::PageView store, std::string_view key) {
    const auto* v = runtime::PropReader(node, store).json(key);
    return v ? v->if_string() : nullptr;
}

const core::JsonArray* own_array(const VopJsonNode& node, runtime::PageView store,
                                 std::string_view key) {
    const auto* v = runtime::PropReader(node, store).json(key);
    return v ? v->if_array() : nullptr;
}

// Null is passed along at each step, so callers may hand in a value of any JSON type.
const std::string* member_text(const core::JsonValue& value, std::string_view key) {
    const auto* object = value.if_object();
    const auto* member = object ? object->find(key) : nullptr;
    return member ? member->if_string() : nullptr;
}

// Works in two stages, SVG text first and then a raster of it. Either may fail, and the caller
// then lays out its row without a picture.
std::optional<ui::Element> did_avatar(std::string_view identity, float size) {
    auto svg = runemark::render_runemark_svg(identity, runemark::RunemarkMode::Version3, size);
    if (!svg) return std::nullopt;
    auto picture = ui::render_svg_raw(*svg);
    if (!picture) return std::nullopt;
    return ui::img(picture->image).size(size).shrink(0);
}

}  // namespace gallery_primitives
