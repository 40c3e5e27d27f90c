// Media gallery: the visible children as clipped tiles in a grid of two or three a row, a film
// strip that scrolls sideways, or one column of full-width tiles.

#include <string>

#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

float ratio_height(std::string_view ratio) {
    if (ratio == "4:5") return 520;
    if (ratio == "1:1") return 380;
    if (ratio == "3:2") return 360;
    if (ratio == "16:9") return 420;
    return 440;  // "21:9" and every other ratio
}

ui::Element tile(const VopTheme& theme) {
    return ui::div().flex_col().rounded(theme.radius_md).overflow_hidden();
}

}  // namespace

ui::Element render_media_gallery(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx,
                                 const UiCx& cx) {
    const std::string_view layout =
        runtime::PropReader(node, store).raw_text("layout").value_or("pair");
    float height = ratio_height(runtime::PropReader(node, store).raw_text("ratio").value_or("4:5"));
    const auto shown = widget::visible_children(node, store, scope, ctx);
    auto draw = [&](const VopJsonNode* child) {
        return widget::draw(*child, store, theme, scope, ctx, cx);
    };

    if (layout == "film") {
        // The strip's id keeps its scroll offset from frame to frame.
        auto strip = ui::div()
                         .with_id("media-film-" + node.id)
                         .flex_row()
                         .w_full()
                         .gap(16)
                         .overflow_x_scroll();
        strip.style.padding.bottom = ui::Length::px(8);
        for (const auto* child : shown)
            strip.child(tile(theme).w(360).h(260).shrink(0).child(draw(child)));
        return strip;
    }
    if (layout == "story" || layout == "large" || layout == "stage") {
        auto column = ui::div().flex_col().w_full().gap(20);
        for (const auto* child : shown)
            column.child(tile(theme).w_full().h(height).child(draw(child)));
        return column;
    }
    std::size_t per_row = 2;
    if (layout == "triptych") {
        per_row = 3;
        height = 380;
    }
    // A short last row shares the whole width among fewer cells.
    auto grid = ui::div().flex_col().w_full().gap(20);
    for (std::size_t start = 0; start < shown.size(); start += per_row) {
        auto row = ui::div().flex_row().w_full().gap(20);
        for (std::size_t i = start; i < std::min(start + per_row, shown.size()); ++i)
            row.child(tile(theme)
                          .flex_1()
                          .min_w(0)
                          .h(height)
                          .bg(widget::rgb(theme.surface_muted))
                          .child(draw(shown[i])));
        grid.child(std::move(row));
    }
    return grid;
}

}  // namespace renderer
