// The page's context-chat panel: the channel surface with its context chrome, inside a docked
// sidebar, an overlay sidebar or a floating window with its resize handles; and the mode icons.

#include <algorithm>

#include "ui/surface/surface.hpp"
#include "render/chat/chat_surface.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

// The drag kinds the host's drag start takes.
enum : std::uint8_t { kSidebarWidth = 1, kLeftEdge = 2, kBottomEdge = 3, kCorner = 4 };

// Puts the context chat's channel surface into a panel whose frame depends on the store's panel
// mode, and draws the icons for those modes. The panel is rebuilt from the store on each call; its
// resize handles change nothing themselves but report a left press to the host, which starts the
// drag. The page rail's width is read once and given to each handle, so that drag positions are
// measured from the rail's right edge.
ui::Element handle(std::string_view id, ui::Cursor cursor, std::uint8_t kind, float origin,
                   const UiCx& cx) {
    return ui::div().with_id(id).absolute().z(2).cursor(cursor).on_mouse_down(
        ui::MouseButton::Left, [cx, kind, origin](const ui::MouseEvent& e, ui::EventContext& ev) {
            // Keeps the press from also reaching the elements the handle lies on.
            ev.stop_propagation();
            const auto viewport = ev.surface().viewport();
            cx.with_host([&](GestureHost& h) {
                // Horizontal values are shifted by the rail width, vertical ones are not. With a
                // 56 px rail and a 1280 px viewport, a press at x 1000 is sent as 944 with 1224 px
                // of room. A press over the rail gives 0 instead of a negative position, and the
                // room is never reported below 320.
                h.vop_begin_context_chat_drag(
                    kind, std::max(e.position.x - origin, 0.f), e.position.y,
                    std::max(viewport.width - origin, 320.f), viewport.height);
            });
        });
}

}  // namespace

std::string dock_mode_svg(std::uint8_t mode, std::uint32_t colour) {
    // The colour is written into the markup itself, as the stroke of all shapes and, for the
    // overlay icon, as the fill too, so a different colour means a different SVG text.
    const std::string c = hex_colour(colour);
    std::string shapes;
    if (mode == 0) {
        shapes =
            "<rect x=\"1.5\" y=\"2.5\" width=\"13\" height=\"11\" rx=\"2\"/>"
            "<line x1=\"10\" y1=\"2.5\" x2=\"10\" y2=\"13.5\"/>";
    } else if (mode == 1) {
        // The dashed frame ends at x 14.5 (1.5 + 13), and so does the tinted sidebar (9.5 + 5),
        // which makes the sidebar sit flush with the frame's right edge.
        shapes =
            "<rect x=\"1.5\" y=\"2.5\" width=\"13\" height=\"11\" rx=\"2\" "
            "stroke-dasharray=\"2 1.5\"/>"
            "<rect x=\"9.5\" y=\"2.5\" width=\"5\" height=\"11\" rx=\"1.5\" fill=\"" +
            c + "\" fill-opacity=\"0.22\"/>";
    } else {
        shapes =
            "<rect x=\"4\" y=\"4\" width=\"9.5\" height=\"8.5\" rx=\"2\"/>"
            "<path d=\"M2.5 10.5V3.5a1 1 0 0 1 1-1h7\" stroke-opacity=\"0.55\"/>";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 "
           "16 16\" fill=\"none\" stroke=\"" +
           c + "\" stroke-width=\"1.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" +
           shapes + "</svg>";
}

ui::Element render_dock_mode_svg(std::uint8_t mode, std::uint32_t colour) {
    return render_inline_svg_icon(dock_mode_svg(mode, colour), "◫", 15, 15);
}

ui::Element render_context_chat_panel(const VopContextChatConfig& config, runtime::PageView store,
                                      VopTheme theme, const UiCx& cx) {
    const std::string channel = store.active_dock_channel_slug();
    const auto candidates = config.candidate_channels(store.page_session().current_page(), channel);
    const ui::Color border = ui::Color::rgb(theme.border);
    const float origin = store.page_chrome().page_rail_width();

    // The relative position makes the panel the reference box for the absolutely placed handles
    // added below. Full width is only the starting value; the docked mode replaces it.
    auto panel = ui::div()
                     .with_id("vop-context-chat-panel")
                     .flex_col()
                     .relative()
                     .w_full()
                     .h_full()
                     .bg(ui::Color::rgb(theme.surface))
                     .overflow_hidden()
                     .child(render_canonical_chat_surface(
                         std::string(runtime::state_key::kContextChatDock), channel, candidates,
                         true, store, theme, cx));
    switch (store.chat_dock().panel_mode()) {
        case kChatPanelDock:
            // The stored width is limited at drawing time, not written back: 900 draws as 760 and
            // 200 as 320. Without shrinking, the sidebar keeps that width when the row gets tight.
            panel.w(std::clamp(store.chat_dock().dock_width(), 320.f, 760.f))
                .shrink(0)
                .border_widths({0, 0, 0, 1})
                .border_color(border)
                .child(handle("vop-dock-resize-w", ui::Cursor::ResizeEW, kSidebarWidth, origin, cx)
                           .left(0)
                           .top(0)
                           .bottom(0)
                           .w(6));
            break;
        case kChatPanelOverlay:
            // Sets no width, so the panel keeps filling the box it is placed in. The handle sends
            // the same drag kind as the docked one.
            panel.border_widths({0, 0, 0, 1})
                .border_color(border)
                .child(handle("vop-ov-resize-w", ui::Cursor::ResizeEW, kSidebarWidth, origin, cx)
                           .left(0)
                           .top(0)
                           .bottom(0)
                           .w(6));
            break;
        default:
            // Any other mode value ends up here as the floating window. The bottom strip stops 12
            // px short of the right edge and the corner handle is 14 px square, so they overlap by
            // 2 px and leave no gap; the corner is added last.
            panel.rounded(std::max(theme.radius_md, 12.f))
                .border(1, border)
                .child(handle("vop-float-resize-w", ui::Cursor::ResizeEW, kLeftEdge, origin, cx)
                           .left(0)
                           .top(0)
                           .bottom(12)
                           .w(6))
                .child(handle("vop-float-resize-s", ui::Cursor::ResizeNS, kBottomEdge, origin, cx)
                           .left(0)
                           .right(12)
                           .bottom(0)
                           .h(6))
                .child(handle("vop-float-resize-se", ui::Cursor::ResizeNWSE, kCorner, origin, cx)
                           .right(0)
                           .bottom(0)
                           .size(14));
    }
    return panel;
}

}  // namespace renderer
