#pragma once

// A floating window dragged by its title bar. The press records the drag in the store's shared
// cell; the frame of the window that pressed (page window or overlay window) then follows the
// pointer until the left button is let go. Each frame follows only its own drags: pointer
// positions of two windows are never mixed.

#include <memory>
#include <string>

#include "ui/element.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

struct WmWindowDragState {
    std::string node_id;                    // the `wm` node the position writes go to
    std::string surface_key;                // the dragged window
    ui::Point pointer_start;                // the press, in the pressing window's coordinates
    ui::Point origin;                       // the window's clamped position at the press
    std::weak_ptr<renderer::VopHost> host;  // the window that pressed
};

namespace renderer {

// Window positions are kept on the stage, x in -600 .. 2400 and y in 0 .. 1600.
ui::Point clamp_wm_window_position(ui::Point p);

// Gives a frame's root the drag listeners while the store's cell holds a drag that this window
// (the host of `cx`) started: moves with the left button held, wherever the pointer is, write
// the window's x and then y; a move without it, or a left-button release anywhere, ends the
// drag. A drag whose window is gone is dropped here.
void attach_wm_window_drag(ui::Element& root, runtime::PageView store, const UiCx& cx);

}  // namespace renderer
