/*
 * Connects the node types `wm` and `wm-surface` to their drawing functions: each lambda has the
 * parameters the dispatch passes, ignores the second JSON object, and hands the rest to render_wm
 * or render_wm_surface, whose element it returns.
 */
#include "render/window_manager/window_manager.hpp"

#include "render/renderer/node_dispatch.hpp"
#include "render/window_manager/wm.hpp"

namespace renderer {

void register_window_manager_renderers() {
    register_node_renderer("wm",
                           [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject&,
                              const UiCx& cx) { return render_wm(node, store, theme, scope, cx); });
    register_node_renderer(
        "wm-surface", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject&, const UiCx& cx) {
            return render_wm_surface(node, store, theme, scope, cx);
        });
}

}  // namespace renderer
