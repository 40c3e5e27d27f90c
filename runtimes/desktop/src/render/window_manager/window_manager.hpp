#pragma once

// The window manager: the `wm` node and its `wm-surface` children as panels, tabs, floating
// windows on virtual desktops or a card grid, with the window drag. It is a room of its own
// because it alone keeps an arrangement of surfaces across frames (in the `wm` node's state and
// the store's shared cells); the page frame reads only its drag in progress.

namespace renderer {

// Registers `wm` and `wm-surface` with the node dispatch. Calling it again changes nothing.
void register_window_manager_renderers();

}  // namespace renderer
