/*
 * Binds the node type names of the generic widgets to the functions that draw them, and installs
 * render-side functions where other layers call them through links. register_builtin_renderers is
 * the single entry: it registers the types, with register_data_widgets covering the data-like
 * ones, then fills the page frame hooks and the outside links. Renderers with a narrower signature
 * go in through small lambdas that drop or derive the arguments they don't share.
 */
#include "render/renderer/builtin_renderers.hpp"

#include "ui/decode/media_decode.hpp"
#include "render/renderer/action.hpp"
#include "render/renderer/ambient.hpp"
#include "render/renderer/canvas.hpp"
#include "render/renderer/chart.hpp"
#include "render/renderer/chip_time.hpp"
#include "render/renderer/divider_calendar.hpp"
#include "render/renderer/editor_terminal.hpp"
#include "render/renderer/frame_node.hpp"
#include "render/renderer/input_node.hpp"
#include "render/renderer/kv_card.hpp"
#include "render/renderer/markdown_node.hpp"
#include "render/renderer/media.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_frame_hooks.hpp"
#include "render/renderer/table.hpp"
#include "render/renderer/text_node.hpp"
#include "render/renderer/tinket_embed.hpp"
#include "render/renderer/view.hpp"
#include "render/renderer/webview_island.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/store_page_session.hpp"
#include "render/session_header/sign_in_card.hpp"
#include "render/site_reader/nav_target.hpp"
#include "render/site_reader/reader_page.hpp"

namespace renderer {
namespace {

// Leaf renderers that take no window context.
using LeafRenderer = ui::Element (*)(const VopJsonNode&, runtime::PageView, VopTheme,
                                     const core::JsonObject&, const core::JsonObject&);

// Adapts a renderer without the trailing UiCx to the registry's callback form. The function
// pointer is captured by value, so the stored callback stays valid after this call returns.
void register_leaf(std::string_view type, LeafRenderer render) {
    register_node_renderer(
        type, [render](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                       const core::JsonObject& scope, const core::JsonObject& ctx,
                       const UiCx&) { return render(node, store, theme, scope, ctx); });
}

void register_data_widgets() {
    register_node_renderer("key-value-list", render_key_value_list);
    register_node_renderer("entity-overview", render_entity_overview);
    // Only the first entry spells out std::pair: the list's element type is deduced from it and
    // the others convert to that type. A renderer with another signature can't join this list and
    // needs its own registration, as canvas and terminal have below.
    for (auto [type, render] : {std::pair{"chip", &render_chip},
                                {"time", &render_time},
                                {"chart", &render_chart},
                                {"table", &render_table},
                                {"editor", &render_editor},
                                {"divider", &render_divider},
                                {"calendar", &render_calendar},
                                {"tinket-embed", &render_tinket_embed}})
        register_leaf(type, render);
    // The canvas renderer takes a ready prop reader and the page's locale, so both are made here
    // on each render; scope and ctx are not passed on.
    register_node_renderer("canvas",
                           [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject&, const core::JsonObject&, const UiCx&) {
                               return render_canvas(runtime::PropReader(node, store), theme,
                                                    store.page_session().locale());
                           });
    register_node_renderer(
        "terminal", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                       const core::JsonObject&, const core::JsonObject&, const UiCx&) {
            return render_terminal_primitive(node, store, theme.border, theme.radius_md);
        });
}

}  // namespace

// The hooks and links set at the end are plain assignments to shared state, so whichever code
// assigns one last decides what runs.
void register_builtin_renderers() {
    register_node_renderer("action", render_action);
    register_node_renderer("view", render_view);
    register_node_renderer("text", render_text);
    // Both input types share one function, so a change to render_input reaches single-line and
    // textarea nodes alike.
    register_node_renderer("input", render_input);
    register_node_renderer("textarea", render_input);
    register_node_renderer("markdown", render_vop_markdown_node);
    register_data_widgets();
    register_node_renderer("media", render_media);
    register_webview_island_or_fallback(render_webview_island_or_fallback);
    page_frame_hooks().ambient_fx_layer = render_ambient_fx_layer;
    page_frame_hooks().ambient_hud = render_ambient_hud;
    auto& links = runtime::outside_links();
    links.sign_in_card = session_header::build_peer_page_sign_in_tree;
    links.site_nav_target = [](runtime::PageView store, std::string_view target) {
        return site_reader::resolve_site_or_app_nav_target(store, target);
    };
    links.site_page = site_reader::site_content_page;
    links.site_media_url = site_reader::is_safe_site_media_url;
}

}  // namespace renderer
