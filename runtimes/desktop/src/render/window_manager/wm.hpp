#pragma once

// The window manager: a `wm` node lays its `wm-surface` children out as panels, one tabbed
// surface, floating windows (optionally on virtual desktops) or a card grid. Its arrangement is
// node state of the `wm` node, written through the host; card spans, card order and the window
// drag in progress live in shared cells of the store.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

struct VopJsonNode;

namespace renderer {

// What a `wm` node's props say, read once per render and handed to the strategy drawn.
struct WmProps {
    bool minimal = false;                     // `style` "minimal": no strategy bar, a lighter look
    bool hide_tab_strip = false;              // the single strategy without its tab strip
    bool edit_mode = false;                   // card size buttons, unless the scope says otherwise
    bool taskbar = false;                     // a taskbar even in the minimal look
    const core::JsonValue* panels = nullptr;  // the side panes' sizes, as written
};
WmProps read_wm_props(const runtime::PropReader& wm);

// What a `wm-surface` node's props say; texts point into the node or the store's overrides.
struct WmSurfaceProps {
    std::optional<std::string_view> panel, title, icon, icon_tint, subtitle;
    bool bleeds = false;      // no title row over the frame
    bool headerless = false;  // a card without its title row
};
WmSurfaceProps read_wm_surface_props(const runtime::PropReader& surface);

// Registered for "wm": chooses the strategy from the node's effective state and draws it.
ui::Element render_wm(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                      const core::JsonObject& scope, const UiCx& cx);

// Registered for "wm-surface": a titled frame around the surface's children, wherever it stands.
ui::Element render_wm_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx);

// Windows on a stage under a strategy bar (and desktop buttons for "virtual"), with a taskbar.
// `state` is the `wm` node's effective state, `scope` the scope without the window manager's
// own keys (runtime/state_keys.hpp).
ui::Element render_wm_floating_or_virtual(const VopJsonNode& wm,
                                          const std::vector<const VopJsonNode*>& surfaces,
                                          const std::vector<const VopJsonNode*>& overlays,
                                          std::string_view strategy, const WmProps& props,
                                          runtime::PageView store, VopTheme theme,
                                          const core::JsonObject& state,
                                          const core::JsonObject& scope, const UiCx& cx);

// A strategy's name on its button: "FLOATING", or the page language's word for it.
std::string wm_strategy_label(std::string_view strategy, std::string_view locale);

// The 12-column card grid with its strategy bar, size buttons, pop-out and drag reordering.
ui::Element render_wm_bento(const VopJsonNode& wm, const std::vector<const VopJsonNode*>& surfaces,
                            const WmProps& props, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx);

}  // namespace renderer
