#pragma once

// What the in-place widgets of a view share: which children they show, how a stored index picks
// a child, text settings that the store may override, the recoloured themes they hand their
// children, and the click that writes one of their prop overrides.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer::widget {

// The children whose own `visible` rule passes (`renderer::node_visible`) in the view's scope
// and the given context; widgets that leave hidden children out of their arrangement use it.
std::vector<const VopJsonNode*> visible_children(const VopJsonNode& node, runtime::PageView store,
                                                 const core::JsonObject& scope,
                                                 const core::JsonObject& ctx);

// A stored position over n > 0 children: wrapped round (carousels) or held at the last one
// (pagers). Nothing stored counts as 0; the stored value itself is never changed.
std::size_t wrap_index(std::optional<std::uint64_t> stored, std::size_t n);
std::size_t clamp_index(std::optional<std::uint64_t> stored, std::size_t n);

// The six page colours a reader or card puts in place of the theme's.
struct PageColours {
    std::uint32_t background, surface, subtle, border, text, muted;
};
// The theme with the page colours; panels take the surface colour.
VopTheme with_page_colours(VopTheme theme, const PageColours& c);
// The theme with only the text colours replaced.
VopTheme with_text_colours(VopTheme theme, std::uint32_t text, std::uint32_t muted);

// A click that keeps to its control and writes one prop override of the view.
ui::MouseHandler set_prop_on_click(const UiCx& cx, std::string node_id, std::string key,
                                   core::JsonValue value);

ui::Element draw(const VopJsonNode& child, runtime::PageView store, const VopTheme& theme,
                 const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx);

using ui::rgb;
using ui::rgba;
// Top-right and bottom-right corners rounded, the left ones square.
inline ui::Corners right_pill() {
    return {0, 999, 999, 0};
}

}  // namespace renderer::widget
