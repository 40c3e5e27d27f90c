#pragma once

// The card-like nodes of the renderer core: surface, auto-surface, the inline overlay node and
// the content of an overlay shown in a window of its own.

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

ui::Element render_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx,
                           const UiCx& cx);
ui::Element render_auto_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const UiCx& cx);
// Dialog, sheet or drawer over a dimmed backdrop, in the deferred layer above the page.
ui::Element render_overlay(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const UiCx& cx);
ui::Element render_native_overlay_window_content(const VopJsonNode& node, runtime::PageView store,
                                                 const UiCx& cx);

// The overlay kind: a string `mode`, else a string `variant`.
std::optional<std::string_view> overlay_kind(const runtime::PropReader& read);

}  // namespace renderer
