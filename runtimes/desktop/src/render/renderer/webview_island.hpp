#pragma once

// The web-view island node: "webview", "vop:webview", "component", "web-component" and every type
// nothing else draws. It embeds the view the page window prepared for the node this frame, at the
// island's height, or draws a native card from the node's props so the page stays readable
// without web content. It never creates, loads or navigates a view itself.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace renderer {
struct UiCx;
}

namespace renderer {

ui::Element render_webview_island_or_fallback(const VopJsonNode& node, runtime::PageView store,
                                              VopTheme theme, const core::JsonObject& scope,
                                              const core::JsonObject& ctx, const UiCx& cx);

// The height the node's island is drawn at: its `height` override, `__islandHeight`, its `height`
// prop given with a unit, else 280; held to 140..680.
float webview_island_node_height(const VopJsonNode& node, runtime::PageView store);

}  // namespace renderer
