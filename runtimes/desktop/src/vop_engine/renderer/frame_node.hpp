#pragma once

// A `frame` node: the nested peer window or the web view the page window registered for it, a
// blocked card for a URL the frame allow-check refuses, or a placeholder card. And the island
// stand-in of the fallback chain: the view the page window prepared for an island node, at the
// island's height, else the native fallback card.

#include <string>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"

class VopRuntimeStore;

namespace renderer {
struct UiCx;
}

namespace renderer {

ui::Element render_frame_node(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx);

ui::Element render_webview_island_standin(const VopJsonNode& node, const VopRuntimeStore& store,
                                          VopTheme theme, const core::JsonObject& scope,
                                          const core::JsonObject& ctx, const UiCx& cx);

}  // namespace renderer
