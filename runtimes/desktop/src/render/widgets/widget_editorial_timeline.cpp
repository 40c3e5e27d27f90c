// Editorial timeline: one row per visible child, an accent dot and a line down a rail on the left.

#include "render/renderer/css_values.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_editorial_timeline(const VopJsonNode& node, runtime::PageView store,
                                      VopTheme theme, const core::JsonObject& scope,
                                      const core::JsonObject& ctx, const UiCx& cx) {
    using widget::rgb;
    const auto line_colour = rgb(blend_rgb(theme.accent, theme.border, 0.45f));
    auto column = ui::div().flex_col().w_full().gap(22);
    for (const auto* child : widget::visible_children(node, store, scope, ctx)) {
        auto dot = ui::div()
                       .mt(20)
                       .size(12)
                       .shrink(0)
                       .rounded(999)
                       .bg(rgb(theme.accent))
                       .border(2, rgb(theme.surface));
        // The line takes the rest of the row's height below the dot, down into the row gap.
        auto line = ui::div().flex_1().basis(ui::Length::pct(0)).w(2).bg(line_colour);
        auto rail = ui::div()
                        .flex_col()
                        .items_center()
                        .w(20)
                        .shrink(0)
                        .child(std::move(dot))
                        .child(std::move(line));
        auto content = ui::div()
                           .flex_col()
                           .flex_1()
                           .basis(ui::Length::pct(0))
                           .min_w(0)
                           .child(widget::draw(*child, store, theme, scope, ctx, cx));
        column.child(ui::div()
                         .flex_row()
                         .items(ui::Align::Stretch)
                         .w_full()
                         .gap(18)
                         .child(std::move(rail))
                         .child(std::move(content)));
    }
    return column;
}

}  // namespace renderer
