#pragma once

// Names of a window manager's `wm-surface` children and the layout rules every reader of a `wm`
// node's state shares: the strategy, the active surface and the desktop. The window-manager
// renderer and the store's visibility walk both use them, so what is drawn and what the store
// counts as on screen cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

struct VopJsonNode;

namespace renderer {

// The `surfaceName` prop when it is a string (even empty), else the `title` prop when it is a
// string (raw, templates unresolved), else the id with every leading "wm-surface-" removed. The
// props are read as the page shows them.
std::string wm_surface_name(const runtime::PropReader& surface);

// "{id}-{index}" for a surface with an id, else "{display name}-{index}"; the index is the
// surface's position among the `wm-surface` children of its `wm`.
std::string wm_surface_key(const runtime::PropReader& surface, std::size_t index);

// The children of a `wm` node by class, each list in document order.
struct WmChildren {
    std::vector<const VopJsonNode*> surfaces;      // type "wm-surface"
    std::vector<const VopJsonNode*> overlays;      // type "overlay"
    std::vector<const VopJsonNode*> non_overlays;  // everything but overlays, surfaces included
};
WmChildren classify_wm_children(const VopJsonNode& wm);

// `__wm_strategy`, else `strategy`, when the first present is a string; else the `strategy`
// prop (as the page has it now) when a string; else "panels".
std::string wm_strategy(const VopJsonNode& wm, const core::JsonObject& state,
                        runtime::PageView store);

// `__wm_active`, else `active`, when the first present is a string.
std::optional<std::string> wm_active_value(const core::JsonObject& state);

// Whether the value names the surface: its key, or failing that its display name.
bool wm_surface_named(const runtime::PropReader& surface, std::size_t index,
                      std::string_view value);

// The index of the active surface: the first named by the active value, else the first.
std::size_t wm_active_surface(const std::vector<const VopJsonNode*>& surfaces,
                              const core::JsonObject& state, runtime::PageView store);

// `__wm_desktop`, else `activeDesktop`, when the first present is a non-negative integer; else 0.
std::uint64_t wm_current_desktop(const core::JsonObject& state);

// The surface's `desktop` prop, as the page has it now, when a non-negative integer, else 0.
std::uint64_t wm_surface_desktop(const runtime::PropReader& surface);

// A per-surface flag: the state key prefix + surface key holding the JSON value true.
bool wm_surface_flag(const core::JsonObject& state, std::string_view prefix,
                     std::string_view surface_key);

// The scope without the window manager's own keys (those beginning state_key::kWm), the rest in
// order.
core::JsonObject strip_wm_internal_state(const core::JsonObject& scope);

}  // namespace renderer
