/*
 * Binds three node types and the photo overlay to their draw functions, with lambdas that cut the
 * dispatch's common argument list down to what each function takes.
 */
#include "render/explorer/explorer.hpp"

#include "render/explorer/entry_views.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/explorer/lightbox.hpp"
#include "render/renderer/node_dispatch.hpp"

namespace renderer {

void register_explorer_renderers() {
    // The list keeps the scope because its header child, empty text and table are drawn against
    // it.
    register_node_renderer(
        "hox-list", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                       const core::JsonObject& scope, const core::JsonObject&,
                       const UiCx& cx) { return render_hox_list(node, store, theme, scope, cx); });
    // Both JSON objects are dropped, so a stat card inside a list item cannot read that item's
    // scope.
    register_node_renderer("hox-stat",
                           [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject&, const core::JsonObject&,
                              const UiCx& cx) { return render_hox_stat(node, store, theme, cx); });
    register_node_renderer(
        "hox-preview", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject&, const core::JsonObject&,
                          const UiCx& cx) { return render_hox_preview(node, store, theme, cx); });
    register_lightbox_overlay(render_lightbox_overlay);
}

}  // namespace renderer
