#include "render/spatial_astral/spatial_renderers.hpp"

#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/store_page_session.hpp"
#include "render/spatial_astral/globe_view.hpp"
#include "render/spatial_astral/map_island.hpp"
#include "render/spatial_astral/map_view.hpp"
#include "render/spatial_astral/moonphase.hpp"
#include "render/spatial_astral/natal.hpp"
#include "render/spatial_astral/spatial_texts.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {

void register_spatial_renderers() {
    register_spatial_texts();
    renderer::register_node_renderer(
        "globe",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx& cx) {
            // A region named by its label: a page with two globes has two sets of the same
            // view and shell controls, told apart by the globe they belong to.
            const auto label = runtime::PropReader(node, store).raw_text("label");
            std::string name = label ? store.resolve_str(*label, scope) : std::string();
            if (name.empty()) name = renderer::ui_text("Globe", store.page_session().locale());
            return render_globe_view(node, store, theme, scope, ctx, cx)
                .role(ui::Role::Group)
                .label(name);
        });
    renderer::register_node_renderer(
        "map",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx& cx) {
            // A variant an app registered draws the node its own way (exact text).
            if (const auto variant = map_variant(node, store))
                if (const auto* app = renderer::find_node_variant("map", *variant);
                    app && app->render)
                    return app->render(node, store, theme, scope, ctx, cx);
            return render_map_view_with_key(node, std::nullopt, store, theme, scope, ctx);
        });
    // The chart and the moon keep no state and wire no events: they need no window.
    renderer::register_node_renderer(
        "natal-chart",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx&) {
            return render_natal_chart_view(node, store, theme, scope, ctx);
        });
    renderer::register_node_renderer(
        "moonphase",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx&) {
            return render_moonphase_view(node, store, theme, scope, ctx);
        });
    runtime::outside_links().map_island = slippy_map_island;
}

}  // namespace spatial_astral
