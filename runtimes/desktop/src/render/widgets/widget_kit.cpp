/*
 * Gives the view widgets their common steps: choose children, settle on an index, recolour a copy
 * of the theme, and hand each child to the node renderer. Nothing is kept between calls; a
 * position or selection changes only when a click handler writes a node prop through the host, and
 * a later draw reads it back.
 */
#include "render/widgets/widget_kit.hpp"

#include <algorithm>

#include "ui/surface/surface.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/page_view.hpp"

namespace renderer::widget {

// The pointers refer into node.children, in document order, so they hold only while that list
// lives unchanged. A node without children gives an empty list.
std::vector<const VopJsonNode*> visible_children(const VopJsonNode& node, runtime::PageView store,
                                                 const core::JsonObject& scope,
                                                 const core::JsonObject& ctx) {
    std::vector<const VopJsonNode*> out;
    if (node.children)
        for (const auto& c : *node.children)
            if (node_visible(c, store, scope, ctx)) out.push_back(&c);
    return out;
}

// A stored 7 over 3 children gives 1. n must not be 0, as it is the divisor.
std::size_t wrap_index(std::optional<std::uint64_t> stored, std::size_t n) {
    return static_cast<std::size_t>(stored.value_or(0) % n);
}

// A stored 7 over 3 children gives 2. With n at 0, n - 1 would wrap to the largest value and hold
// nothing back.
std::size_t clamp_index(std::optional<std::uint64_t> stored, std::size_t n) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(stored.value_or(0), n - 1));
}

VopTheme with_page_colours(VopTheme theme, const PageColours& c) {
    theme.bg = c.background;
    theme.surface = c.surface;
    theme.surface_raised = c.surface;
    theme.surface_muted = c.subtle;
    theme.border = c.border;
    theme.text = c.text;
    theme.text_muted = c.muted;
    return theme;
}

VopTheme with_text_colours(VopTheme theme, std::uint32_t text, std::uint32_t muted) {
    theme.text = text;
    theme.text_muted = muted;
    return theme;
}

// The handler owns copies of the id, key and value because it runs after the draw that made it has
// returned. Stopping propagation keeps a clickable ancestor from acting on the same click.
ui::MouseHandler set_prop_on_click(const UiCx& cx, std::string node_id, std::string key,
                                   core::JsonValue value) {
    return [cx, node_id = std::move(node_id), key = std::move(key), value = std::move(value)](
               const ui::MouseEvent&, ui::EventContext& ev) {
        ev.stop_propagation();
        cx.with_host([&](NodeHost& host) { host.vop_set_node_prop(node_id, key, value); });
    };
}

ui::Element draw(const VopJsonNode& child, runtime::PageView store, const VopTheme& theme,
                 const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx) {
    return render_vop_node_with_ctx(child, store, theme, scope, ctx, cx);
}

}  // namespace renderer::widget
