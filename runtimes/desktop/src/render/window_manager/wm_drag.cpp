/*
 * Moves a floating window with the pointer by writing its new position into node state. The title
 * bar's press handler fills the shared cell; a frame root built while that drag belongs to its
 * window gets a move and a release listener. Both check the cell again when they run, because the
 * drag can end or be replaced after the frame was built.
 */
#include "render/window_manager/wm_drag.hpp"

#include <algorithm>

#include "runtime/page_view.hpp"
#include "runtime/shared_table.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_view_tables.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

// Compares ownership without locking, so it still works on an expired host; two empty pointers
// count as equal.
bool same_host(const std::weak_ptr<VopHost>& a, const std::weak_ptr<VopHost>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

using DragCell = runtime::SharedTable<std::shared_ptr<WmWindowDragState>>;

// Empties the cell when it still holds a drag of this window; a drag another window started
// since stays.
void end_drag(const DragCell& cell, const UiCx& cx, ui::EventContext& ev) {
    cell.with([&](auto& drag) {
        if (drag && same_host(drag->host, cx.host)) drag.reset();
    });
    ev.notify();
}

}  // namespace

ui::Point clamp_wm_window_position(ui::Point p) {
    return {std::clamp(p.x, -600.f, 2400.f), std::clamp(p.y, 0.f, 1600.f)};
}

void attach_wm_window_drag(ui::Element& root, runtime::PageView store, const UiCx& cx) {
    const DragCell& cell = store.view_tables().wm_drag();
    const bool ours = cell.with([&](auto& drag) {
        if (!drag) return false;
        if (drag->host.expired()) {
            drag.reset();
            return false;
        }
        return same_host(drag->host, cx.host);
    });
    if (!ours) return;
    root.on_move_anywhere([cell = cell.share(), cx](const ui::MouseEvent& e, ui::EventContext& ev) {
        // Copying the pointer out lets the callback return before end_drag enters the cell again.
        auto drag = cell.with([](const auto& d) { return d; });
        if (!drag || !same_host(drag->host, cx.host)) return;
        if (!e.left_held) {
            end_drag(cell, cx, ev);
            return;
        }
        // Measured from the press, not the previous move, so clamping builds up no error: origin x
        // 100, press 250, pointer 300 gives 150.
        ui::Point at =
            clamp_wm_window_position({drag->origin.x + e.position.x - drag->pointer_start.x,
                                      drag->origin.y + e.position.y - drag->pointer_start.y});
        cx.with_host([&](NodeHost& h) {
            h.vop_set_node_state(
                drag->node_id,
                runtime::state_key::family_key(runtime::state_key::kWmX, drag->surface_key),
                core::JsonValue(double(at.x)));
            h.vop_set_node_state(
                drag->node_id,
                runtime::state_key::family_key(runtime::state_key::kWmY, drag->surface_key),
                core::JsonValue(double(at.y)));
        });
    });
    root.on_release_anywhere(
        ui::MouseButton::Left,
        [cell = cell.share(), cx](const ui::MouseEvent&, ui::EventContext& ev) {
            end_drag(cell, cx, ev);
        });
}

}  // namespace renderer
