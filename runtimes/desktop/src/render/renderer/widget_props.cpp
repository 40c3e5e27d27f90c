#include "render/renderer/widget_props.hpp"

#include <cstdint>
#include <charconv>

namespace renderer {

std::string context_entry_id(const core::JsonObject& ctx) {
    const auto* entry = ctx.find("entry");
    const auto* id = member(entry, "id");
    return id && id->is_string() ? id->as_string() : std::string();
}

std::string node_address_id(std::string_view prefix, const VopJsonNode& node) {
    // Every text without an id asks for one on every rebuild; snprintf's format parsing cost more
    // than the rest of drawing a plain row.
    char digits[2 * sizeof(std::uintptr_t)];
    const auto end = std::to_chars(digits, digits + sizeof digits,
                                   reinterpret_cast<std::uintptr_t>(&node), 16).ptr;
    std::string id;
    id.reserve(prefix.size() + static_cast<std::size_t>(end - digits));
    id.append(prefix).append(digits, end);
    return id;
}

ui::Element card_shell(const VopTheme& theme) {
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_md)
        .bg(ui::Color::rgb(theme.surface))
        .border(1, ui::Color::rgb(theme.border))
        .overflow_hidden();
}

}  // namespace renderer
