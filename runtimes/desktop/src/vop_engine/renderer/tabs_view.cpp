#include "vop_engine/renderer/tabs_view.hpp"

#include "vop_engine/renderer/node_dispatch.hpp"

namespace renderer {

// Until the tab strip lands, the children in a column: every tab's content stays reachable.
ui::Element render_tabs_view(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx) {
    auto col = ui::div().flex_col().gap(8);
    if (node.children)
        for (const auto& child : *node.children)
            col.child(render_vop_node_with_ctx(child, store, theme, scope, {}, cx));
    return col;
}

}  // namespace renderer
