#include "render/renderer/widget_props.hpp"

#include <cstdint>
#include <cstdio>

namespace renderer {

std::string context_entry_id(const core::JsonObject& ctx) {
    const auto* entry = ctx.find("entry");
    const auto* id = member(entry, "id");
    return id && id->is_string() ? id->as_string() : std::string();
}

std::string node_address_id(std::string_view prefix, const VopJsonNode& node) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", reinterpret_cast<std::uintptr_t>(&node));
    return std::string(prefix) + buf;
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
