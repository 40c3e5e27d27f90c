#pragma once

// Every node of a page tree is drawn through render_vop_node_with_ctx: it decides whether the
// node shows at all, builds the state scope the node and its subtree see, and hands the node to
// the renderer for its type. Renderers of other node families plug in through the registration
// table, so each lands without touching the dispatcher; an unregistered type draws the fallback.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/render_input.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

using NodeRenderer = std::function<ui::Element(const VopJsonNode& node, runtime::PageView store,
                                               VopTheme theme, const core::JsonObject& scope,
                                               const core::JsonObject& ctx, const UiCx& cx)>;
// A renderer that may decline a node (the gallery primitives of the fallback chain).
using OptionalNodeRenderer = std::function<std::optional<ui::Element>(
    const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject& scope,
    const core::JsonObject& ctx, const UiCx& cx)>;

// Registers the renderer of one node type of the type table; a later registration replaces it.
// Registration happens at start-up, before any window renders.
void register_node_renderer(std::string_view type, NodeRenderer renderer);
// The two steps of the fallback chain for types no row of the table matches.
void register_gallery_primitive(OptionalNodeRenderer renderer);
void register_webview_island_or_fallback(NodeRenderer renderer);
// The card a node without a renderer draws: its type on a muted card, id "vop-fallback-{id}".
ui::Element native_fallback_card(const VopJsonNode& node, const VopTheme& theme);

// The photo lightbox of an overlay window (overlay node, store, theme, overlay scope, the node's
// own effective state).
using LightboxRenderer = std::function<ui::Element(
    const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject& scope,
    const core::JsonObject& own_state, const UiCx& cx)>;
void register_lightbox_overlay(LightboxRenderer renderer);
const LightboxRenderer& lightbox_overlay_renderer();

// Whether nodes of the type are drawn by this function, registered as itself.
using NodeRenderFunction = ui::Element(const VopJsonNode&, runtime::PageView, VopTheme,
                                       const core::JsonObject&, const core::JsonObject&,
                                       const UiCx&);
bool drawn_by(std::string_view type, NodeRenderFunction* function);

// Whether the type string is a row of the type table (matched exactly).
bool is_known_node_type(std::string_view type);

// The node's own `visible` rule: absent, true and values that are no text show it; null and false
// hide it; a text is a condition judged in the given scope, the session and the context.
bool node_visible(const VopJsonNode& node, runtime::PageView store, const core::JsonObject& scope,
                  const core::JsonObject& ctx);

// Whether the dispatcher would draw the node at all (its state's `visible` flag and its own
// `visible` rule, judged in the scope it would build for the node).
bool node_shows(const VopJsonNode& node, runtime::PageView store, const core::JsonObject& scope,
                const core::JsonObject& ctx);

// A plain container without style or children: what hidden nodes draw.
ui::Element empty_element();

ui::Element render_vop_node_with_ctx(const VopJsonNode& node, runtime::PageView store,
                                     VopTheme theme, const core::JsonObject& scope,
                                     const core::JsonObject& ctx, const UiCx& cx);
ui::Element render_vop_node(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx);

// Inserts every entry of `from` into `into`: existing keys keep their place and take the new value.
void merge_state_into(core::JsonObject& into, const core::JsonObject& from);

// The theme axes of the current page: its page reference's, else the manifest's.
struct PageThemeAxes {
    std::optional<std::string_view> tone, palette, font_pair;
};
PageThemeAxes page_theme_axes(runtime::PageView store);
// The page theme built from those axes and the store's dark flag.
VopTheme page_theme(runtime::PageView store);

}  // namespace renderer
