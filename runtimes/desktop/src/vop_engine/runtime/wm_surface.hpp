#pragma once

// Names of a window manager's `wm-surface` children, shared by the window-manager renderer
// and the store's web-view island walk so that both address a surface the same way.

#include <cstddef>
#include <string>

struct VopJsonNode;

namespace renderer {

// The `surfaceName` prop when it is a string (even empty), else the `title` prop when it is a
// string (raw, templates unresolved), else the id with every leading "wm-surface-" removed.
std::string wm_surface_name(const VopJsonNode& surface);

// "{id}-{index}" for a surface with an id, else "{display name}-{index}"; the index is the
// surface's position among the `wm-surface` children of its `wm`.
std::string wm_surface_key(const VopJsonNode& surface, std::size_t index);

}  // namespace renderer
