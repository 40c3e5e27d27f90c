/*
 * Connects the node kinds of a page to the functions that draw them, and fills hooks through which
 * other modules reach the app bar menu, the locale control and site navigation. It has to run
 * before pages are rendered, since dispatch by kind relies on these entries.
 */
#include "vop_engine/renderer/builtin_renderers.hpp"

#include "vop_engine/renderer/action.hpp"
#include "vop_engine/renderer/app_bar_menu.hpp"
#include "vop_engine/renderer/hox_list.hpp"
#include "vop_engine/renderer/input_node.hpp"
#include "vop_engine/renderer/markdown_node.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/renderer/text_node.hpp"
#include "vop_engine/renderer/view.hpp"
#include "vop_engine/renderer/view_hooks.hpp"
#include "vop_engine/runtime/store_outside.hpp"
#include "vop_engine/site_reader/nav_target.hpp"

namespace renderer {

void register_builtin_renderers() {
    register_node_renderer("action", render_action);
    register_node_renderer("view", render_view);
    register_node_renderer("text", render_text);
    register_node_renderer("input", render_input);
    // Both kinds share one renderer, so a change to render_input affects single-line and
    // multi-line fields alike.
    register_node_renderer("textarea", render_input);
    // The lambda fits render_hox_list to the common renderer signature by dropping the context
    // object, which that function does not take.
    register_node_renderer(
        "hox-list", [](const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                       const core::JsonObject& scope, const core::JsonObject&,
                       const UiCx& cx) { return render_hox_list(node, store, theme, scope, cx); });
    register_node_renderer("markdown", render_vop_markdown_node);
    view_hooks().app_bar_menu = render_app_bar_menu;
    view_hooks().locale_utility = render_locale_utility;
    // Bound by reference so that the assignment reaches the shared link table and not a local
    // copy.
    auto& links = runtime::outside_links();
    links.site_nav_target = [](const VopRuntimeStore& store, std::string_view target) {
        return site_reader::resolve_site_or_app_nav_target(store, target);
    };
}

}  // namespace renderer
