// Before-after compare: the first two children side by side, split at a percentage that preset
// chips move; and the book spine card, which dresses the view's own container as a book.

#include <array>
#include <cmath>
#include <string>

#include "render/renderer/css_values.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

using widget::rgb;
using widget::rgba;

// Percentages offered as chips. They all lie inside the 10 to 90 range that render_before_after
// enforces, and they are 15 apart, which chip_bar relies on to light at most one.
constexpr std::array<std::uint64_t, 5> kSplitPresets{20, 35, 50, 65, 80};

// `style.minHeight` when present, else `style.height`; 380 px unless the entry taken is a length.
float frame_height(const VopJsonNode& node, runtime::PageView store) {
    const core::JsonValue* style = runtime::PropReader(node, store).json("style");
    const core::JsonObject* obj = style ? style->if_object() : nullptr;
    if (!obj) return 380;
    const core::JsonValue* entry = obj->find("minHeight");
    if (!entry) entry = obj->find("height");
    // Only text is parsed, so a `minHeight` given as the number 400 yields 380, and `height` is
    // not consulted once `minHeight` exists.
    if (entry && entry->is_string())
        if (auto px = parse_css_px(entry->as_string())) return *px;
    return 380;
}

std::string label(const VopJsonNode& node, runtime::PageView store, const core::JsonObject& scope,
                  const core::JsonObject& ctx, std::string_view key, std::string_view fallback) {
    // Text from the prop is resolved against the store, scope and context, while the fallback is
    // used exactly as written.
    if (auto text = runtime::PropReader(node, store).raw_text(key))
        return store.resolve_str_with_args(*text, scope, ctx);
    return std::string(fallback);
}

// Sets only the top edge. The caller adds `left` or `right` to choose the corner, and the parent
// must be positioned for these offsets to refer to it.
ui::Element corner_label(std::string text) {
    return ui::div()
        .absolute()
        .top(14)
        .px(10)
        .py(4)
        .rounded(999)
        .bg(rgba(0x0f172acc))
        .text_size(11)
        .font_weight(600)
        .text_color(rgb(0xf8fafc))
        .child(ui::text(text));
}

// The knob is much wider than the 3 px bar that holds it, so neither may shrink: otherwise the
// knob would be squeezed to the bar's width, or the bar would give way to the panes.
ui::Element divider(const VopTheme& theme, float height) {
    auto knob = ui::div()
                    .size(32)
                    .shrink(0)
                    .ml(-14.5f)
                    .rounded(999)
                    .bg(rgb(0xffffff))
                    .border(2, rgb(theme.accent))
                    .shadows(ui::shadow_md())
                    .flex()
                    .items_center()
                    .justify_center()
                    .text_size(12)
                    .font_weight(700)
                    .text_color(rgb(0x0f172a))
                    .child(ui::text("⇆"));
    return ui::div()
        .relative()
        .w(3)
        .h(height)
        .shrink(0)
        .bg(rgb(0xffffff))
        .flex()
        .items_center()
        .justify_center()
        .child(std::move(knob));
}

ui::Element chip_bar(const VopJsonNode& node, const VopTheme& theme, std::uint64_t split,
                     const UiCx& cx) {
    auto chips = ui::div()
                     .flex_row()
                     .items_center()
                     .gap(4)
                     .px(8)
                     .py(4)
                     .rounded(999)
                     .bg(rgba(0x0f172add))
                     .border(1, rgb(0x475569));
    for (auto p : kSplitPresets) {
        // The values are unsigned, so the smaller is always subtracted from the larger to avoid
        // wrapping. A distance below 8 marks the chip: a split of 27 is 7 from 20 and 8 from 35,
        // so only 20 lights up. A split of 10 is 10 away from the nearest preset and lights none.
        const bool active = (split > p ? split - p : p - split) < 8;
        chips.child(
            ui::div()
                .with_id("ba-stop-" + node.id + "-" + std::to_string(p))
                .cursor_pointer()
                .px(7)
                .py(2)
                .rounded(999)
                .bg(rgb(active ? theme.accent : 0x1e293b))
                .text_size(10.5f)
                .font_weight(600)
                .text_color(rgb(active ? theme.on_accent : 0xe2e8f0))
                .on_click(widget::set_prop_on_click(cx, node.id, "split", core::JsonValue(p)))
                .child(ui::text(std::to_string(p) + "%")));
    }
    // Stretching from the left to the right edge gives the row the full frame width, which is what
    // lets it centre the chips.
    return ui::div().absolute().bottom(14).left(0).right(0).flex_row().justify_center().child(
        std::move(chips));
}

}  // namespace

ui::Element render_before_after(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const UiCx& cx) {
    // Dereferenced and indexed without a check, because the widget table admits only nodes with
    // two or more children. Children after the second are not drawn.
    const auto& children = *node.children;
    // Starts at 50 when the prop gives no index. The clamp keeps both panes visible: 0 becomes 10
    // and 95 becomes 90.
    const std::uint64_t split = std::clamp<std::uint64_t>(
        runtime::PropReader(node, store).index("split").value_or(50), 10, 90);
    // One height serves the frame, both panes and the divider, so the bar spans the picture from
    // top to bottom.
    const float height = frame_height(node, store);

    auto before =
        ui::div()
            .relative()
            .flex_col()
            .w(ui::Length::pct(float(split)))
            .h(height)
            .shrink(0)
            .overflow_hidden()
            .child(widget::draw(children[0], store, theme, scope, ctx, cx))
            .child(corner_label(label(node, store, scope, ctx, "beforeLabel", "Before")).left(14));
    // Takes whatever the first pane and the divider leave. At a split of 35 in 1000 px of inner
    // width, the panes get 350 and 647 around the 3 px bar. The zero minimum width lets wide
    // content be clipped instead of pushing the split aside.
    auto after =
        ui::div()
            .relative()
            .flex_col()
            .flex_1()
            .basis(ui::Length::pct(0))
            .min_w(0)
            .h(height)
            .overflow_hidden()
            .child(widget::draw(children[1], store, theme, scope, ctx, cx))
            .child(corner_label(label(node, store, scope, ctx, "afterLabel", "After")).right(14));
    // The chip bar is added last so that it paints over both panes, and `relative` makes this
    // frame the reference for its position.
    return ui::div()
        .relative()
        .flex_row()
        .w_full()
        .h(height)
        .rounded(theme.radius_lg)
        .border(1, rgb(theme.border))
        .overflow_hidden()
        .child(std::move(before))
        .child(divider(theme, height))
        .child(std::move(after))
        .child(chip_bar(node, theme, split, cx));
}

// Works on the container passed in and returns it, so whatever the view already set and is not
// overwritten here survives, in contrast to the widgets that build a new element.
ui::Element render_book_spine_card(ui::Element base, const VopJsonNode& node,
                                   runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx) {
    const std::string_view ratio =
        runtime::PropReader(node, store).raw_text("bookRatio").value_or("trade");
    // A floor, not a fixed height, so longer content can still grow the card. "trade" and any
    // unknown ratio keep this value.
    float min_height = 176;
    if (ratio == "codex")
        min_height = 180;
    else if (ratio == "quarto")
        min_height = 188;
    else if (ratio == "pocket")
        min_height = 168;
    base.relative()
        .min_h(min_height)
        .rounded(6)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border));
    // The card's surface replaces any background the style props set.
    base.style.clear_gradient();
    base.style.clear_background_images();
    // Must follow the `border` call above, which sets every side to 1 px and would undo the
    // thicker spine edge.
    base.style.border_width.left = 4;
    base.shadows(ui::shadow_md()).overflow_hidden();
    if (node.children)
        for (const auto& child : *node.children)
            base.child(widget::draw(child, store, theme, scope, ctx, cx));
    return base;
}

}  // namespace renderer
