// Reel and camera roll. The reel shows one visible child at a time on a tall dark stage, with a
// counter and arrows that step round the children; the camera roll lays every child out as a
// frame of a film strip between two rows of sprocket holes.

#include <cstdio>
#include <string>

#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_node_states.hpp"

namespace renderer {
namespace {

using widget::rgb;
using widget::rgba;

// Builds one round arrow button. The caller works out `target` beforehand, so the click handler
// only writes that fixed number to the node's "activeIndex"; the next render_reel reads it back
// and computes fresh targets. Each arrow of a reel needs its own `id`.
ui::Element reel_arrow(std::string id, std::string_view glyph, const VopJsonNode& node,
                       std::size_t target, const UiCx& cx) {
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .size(32)
        .rounded(999)
        .bg(rgba(0x0f172acc))
        .border(1, rgb(0x475569))
        .flex()
        .items_center()
        .justify_center()
        .text_size(12)
        .text_color(rgb(0xf8fafc))
        .on_click(widget::set_prop_on_click(cx, node.id, "activeIndex",
                                            core::JsonValue(std::uint64_t(target))))
        .child(ui::text(glyph));
}

// A child's `active` bool: the store's override for the child, else its prop; the first frame
// is the marked one when neither says.
bool frame_active(const VopJsonNode& child, runtime::PageView store, std::size_t index) {
    // value_or replaces only a missing value, so an explicit false on the first frame is kept.
    // Nothing here limits the mark to one frame: two children with `active` true are both marked.
    return runtime::PropReader(child, store).flag("active").value_or(index == 0);
}

// Turns a zero-based position into a frame number of at least two digits: index 0 ends in "01A",
// index 11 in "12A".
std::string frame_caption(std::size_t index) {
    // A 64-bit size_t prints as at most 20 digits, so 24 bytes hold the number and its terminator.
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", index + 1);
    return std::string("KODAK 400 · ") + number + "A";
}

}  // namespace

std::optional<ui::Element> render_reel(const VopJsonNode& node, runtime::PageView store,
                                       VopTheme theme, const core::JsonObject& scope,
                                       const core::JsonObject& ctx, const UiCx& cx) {
    // Counter, arrows and "activeIndex" all refer to positions in this filtered list, not in
    // node.children, so hiding a child shifts the positions of those after it.
    const auto items = widget::visible_children(node, store, scope, ctx);
    const std::size_t n = items.size();
    // Must come before the index work: with no items, `n - 1` would wrap round to a huge number
    // and items[cur] would have nothing to refer to.
    if (n == 0) return std::nullopt;
    // The stored index can be missing, or too large once fewer children are visible, while
    // items[cur] needs a position below n.
    const std::size_t cur =
        widget::wrap_index(runtime::PropReader(node, store).index("activeIndex"), n);
    // The ends are tested first because std::size_t has no negative values. With n = 3, cur 0
    // gives prev 2 and next 1, and cur 2 gives prev 1 and next 0; a single child gives 0 for both.
    const std::size_t prev = cur == 0 ? n - 1 : cur - 1;
    const std::size_t next = cur + 1 == n ? 0 : cur + 1;

    // Only the current child is drawn; the others add nothing to the element tree.
    auto stage = ui::div()
                     .flex_col()
                     .flex_1()
                     .basis(ui::Length::pct(0))
                     .size_full()
                     .child(widget::draw(*items[cur], store, theme, scope, ctx, cx));
    // Shown counting from one: cur 0 of 3 reads "1 / 3".
    auto counter = ui::div()
                       .px(8)
                       .py(3)
                       .rounded(999)
                       .bg(rgba(0x0f172acc))
                       .font_family(theme.font_mono)
                       .text_size(10.5f)
                       .text_color(rgb(0xf8fafc))
                       .child(ui::text(std::to_string(cur + 1) + " / " + std::to_string(n)));
    // Taken out of the flow and placed from the top right corner of the root, which is marked
    // relative for that purpose, so the controls take no width from the stage.
    auto controls = ui::div()
                        .absolute()
                        .top(16)
                        .right(14)
                        .flex_col()
                        .items_center()
                        .gap(8)
                        .child(std::move(counter))
                        .child(reel_arrow("reel-prev-" + node.id, "▲", node, prev, cx))
                        .child(reel_arrow("reel-next-" + node.id, "▼", node, next, cx));
    // The stage is added before the controls so that the controls lie over it.
    return ui::div()
        .relative()
        .flex_col()
        .flex_1()
        .basis(ui::Length::pct(0))
        .size_full()
        .min_h(620)
        .bg(rgb(0x090d16))
        .overflow_hidden()
        .child(std::move(stage))
        .child(std::move(controls));
}

// One edge of the film strip. The number of holes is fixed, and justify_between spreads them over
// whatever width the row gets.
ui::Element render_film_sprocket_row() {
    auto row = ui::div().flex_row().items_center().justify_between().w_full().px(10).py(5).bg(
        rgb(0x0b0b0e));
    // shrink(0) keeps each hole 10 wide in a narrow row instead of letting it be squeezed.
    for (int i = 0; i < 24; ++i)
        row.child(ui::div().w(10).h(6).shrink(0).rounded(1.5f).bg(rgb(0x27272a)));
    return row;
}

// Walks node.children directly, without the visibility filter render_reel uses, so frame numbers
// and the default marked frame go by a child's place among all children.
ui::Element render_camera_roll(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx,
                               const UiCx& cx) {
    // The strip's id keeps its scroll offset from frame to frame.
    auto strip = ui::div()
                     .with_id("camera-roll-" + node.id)
                     .flex_row()
                     .items(ui::Align::Stretch)
                     .w_full()
                     .gap(12)
                     .px(12)
                     .py(8)
                     .overflow_x_scroll();
    // Without children the strip stays empty, but both sprocket rows are still drawn.
    if (node.children)
        for (std::size_t i = 0; i < node.children->size(); ++i) {
            const auto& child = (*node.children)[i];
            const bool active = frame_active(child, store, i);
            auto caption = ui::div()
                               .px(6)
                               .font_family(theme.font_mono)
                               .text_size(9.5f)
                               .text_color(rgb(0xfbbf24))
                               .child(ui::text(frame_caption(i)));
            // Sets the top padding alone; px above covers only the left and right sides.
            caption.style.padding.top = ui::Length::px(3);
            // The fixed width with shrink(0) makes a long roll overflow and scroll rather than
            // squeeze its frames. A marked frame differs only in its border, 2 wide in the accent
            // colour instead of 1 wide in grey.
            strip.child(ui::div()
                            .flex_col()
                            .w(176)
                            .shrink(0)
                            .gap(4)
                            .rounded(6)
                            .overflow_hidden()
                            .bg(rgb(0x18181b))
                            .border(active ? 2 : 1, rgb(active ? theme.accent : 0x3f3f46))
                            .child(std::move(caption))
                            .child(widget::draw(child, store, theme, scope, ctx, cx)));
        }
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_md)
        .bg(rgb(0x121216))
        .border(1, rgb(0x27272a))
        .overflow_hidden()
        .child(render_film_sprocket_row())
        .child(std::move(strip))
        .child(render_film_sprocket_row());
}

}  // namespace renderer
