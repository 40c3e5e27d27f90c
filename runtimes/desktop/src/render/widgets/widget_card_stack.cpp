// Immersive slideshow and swipe card stack. The swipe card follows the store's
// swipe drag while the pointer holds it; the page frame and the host finish the gesture.

#include <algorithm>
#include <memory>
#include <string>

#include "render/renderer/click_values.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/gesture_states.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_gesture_views.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

using widget::rgb;
using widget::rgba;

// How far the store's drag has moved this stack's card; 0 when another card (or none) is held.
float drag_offset(const VopJsonNode& node, runtime::PageView store) {
    // The store holds at most one swipe drag, keyed by the node id that the press handler below
    // puts into it. Comparing keys keeps other stacks on the page still. A positive result means
    // the pointer moved right.
    const auto& drag = store.gesture_views().swipe_drag();
    if (!drag || drag->key != node.id) return 0;
    return drag->current_x - drag->start_x;
}

// The colour changes past 24 px while the badge appears past 20, so at 22 px the badge already
// shows over an ordinary border.
ui::Color card_border(float d, const VopTheme& theme) {
    if (d > 24) return rgb(0x10b981);
    if (d < -24) return rgb(0xf43f5e);
    return rgb(theme.border);
}

// The background comes as 0xRRGGBB and is shifted to make room for an alpha byte: 0x064e3b becomes
// 0x064e3bcc, about 80% opaque. The caller picks the side by adding `left` or `right`.
ui::Element swipe_badge(std::string_view text, std::uint32_t border, std::uint32_t background,
                        std::uint32_t colour) {
    return ui::div()
        .absolute()
        .top(18)
        .px(12)
        .py(4)
        .rounded(6)
        .border(2, rgb(border))
        .bg(rgba(background << 8 | 0xcc))
        .text_size(14)
        .font_weight(700)
        .text_color(rgb(colour))
        .child(ui::text(text));
}

// One of the two card tops waiting behind the top card.
ui::Element stack_edge(float inset, std::uint32_t fill, const VopTheme& theme) {
    // Only the top corners are rounded and the bottom border is left out, so each strip looks like
    // a card continuing beneath the one in front.
    const float r = theme.radius_md;
    return ui::div()
        .mx(ui::Length::px(inset))
        .h(6)
        .shrink(0)
        .radii({r, r, 0, 0})
        .bg(rgb(fill))
        .border_widths({1, 1, 0, 1})
        .border_color(rgb(theme.border));
}

}  // namespace

ui::Element render_immersive_slideshow(const VopJsonNode& node, runtime::PageView store,
                                       VopTheme theme, const core::JsonObject& scope,
                                       const core::JsonObject& ctx, const UiCx& cx) {
    const auto& children = *node.children;
    // The index is used unchecked below, so this relies on the registered minimum of one child and
    // on `wrap_index` returning a position inside the list. Just that one child is drawn.
    const std::size_t i =
        widget::wrap_index(runtime::PropReader(node, store).index("activeIndex"), children.size());
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_lg)
        .overflow_hidden()
        .border(1, rgb(theme.border))
        .child(widget::draw(children[i], store, theme, scope, ctx, cx));
}

ui::Element render_swipe_card_stack(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx, const UiCx& cx) {
    const auto& children = *node.children;
    const std::size_t n = children.size();
    const std::size_t i =
        widget::wrap_index(runtime::PropReader(node, store).index("activeIndex"), n);
    // The card after the last is the first: with three cards, index 2 is followed by 0. A single
    // card is followed by itself.
    const std::uint64_t next = i + 1 == n ? 0 : i + 1;
    const float d = drag_offset(node, store);

    // The left margin carries the drag and stops at 140 px either way, so a 300 px drag shifts the
    // card by 140. The border and badge use the unclamped distance.
    auto card = ui::div()
                    .with_id("swipe-top-" + node.id)
                    .cursor(ui::Cursor::Grab)
                    .relative()
                    .flex_col()
                    .w_full()
                    .ml(std::clamp(d, -140.f, 140.f))
                    .rounded(theme.radius_lg)
                    .bg(rgb(theme.surface))
                    .border(1, card_border(d, theme))
                    .shadows(ui::shadow_lg())
                    .overflow_hidden()
                    .child(widget::draw(children[i], store, theme, scope, ctx, cx));
    if (d > 20)
        card.child(swipe_badge("LIKE ♥", 0x10b981, 0x064e3b, 0x6ee7b7).left(18));
    else if (d < -20)
        card.child(swipe_badge("PASS ✕", 0xf43f5e, 0x881337, 0xfda4af).right(18));

    // The press starts the drag; moves and the release belong to the page frame.
    card.on_mouse_down(
        ui::MouseButton::Left,
        [cx, id = node.id, right = event_steps(node, "swipe-right"),
         left = event_steps(node, "swipe-left"), swipe = event_steps(node, "swipe"),
         next](const ui::MouseEvent& e, ui::EventContext& ev) {
            // Keeps the press from reaching enclosing elements, which might otherwise begin a
            // gesture of their own from it.
            ev.stop_propagation();
            // Start and current position are both set to the press point, so the first offset is 0
            // and the card does not jump. The steps for each direction and the next index were
            // captured at render time and travel with the drag, so the gesture can be finished
            // without this node.
            auto drag = std::make_shared<SwipeDragState>(
                SwipeDragState{id, right, left, swipe, next, e.position.x, e.position.x});
            cx.with_host([&](GestureHost& host) { host.vop_begin_swipe_drag(std::move(drag)); });
        });

    // Children stack downwards from the most inset strip to the full-width card, with insets of
    // 14, 7 and 0 px, which gives the stepped look of a pile.
    auto stack = ui::div()
                     .relative()
                     .flex_col()
                     .w_full()
                     .child(stack_edge(14, theme.surface_muted, theme))
                     .child(stack_edge(7, theme.surface, theme))
                     .child(std::move(card));
    stack.style.padding.bottom = ui::Length::px(12);
    return stack;
}

}  // namespace renderer
