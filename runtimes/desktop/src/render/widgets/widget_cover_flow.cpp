// Cover flow: every child on a square card in one centred row, the active one largest with a tab
// on its right edge; a click on a card makes it the active one.

#include <cstdlib>
#include <string>

#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

using widget::rgb;

struct CoverTier {
    float size;
    float border_width;
    ui::Color border;
    float radius;
};

// By distance from the active card.
CoverTier cover_tier(std::size_t distance, const VopTheme& theme) {
    if (distance == 0) return {234, 2, rgb(theme.accent), 12};
    if (distance == 1) return {162, 1, rgb(0x334155), 8};
    return {116, 1, rgb(0x1e293b), 8};
}

// The dark tab whose left part lies over the active card's right edge.
ui::Element cover_tab(const VopTheme& theme) {
    auto pill = ui::div().w(22).h(52).radii(widget::right_pill()).bg(rgb(theme.accent));
    return ui::div()
        .flex()
        .items_center()
        .justify_center()
        .ml(-26)
        .w(64)
        .h(196)
        .shrink(0)
        .radii(widget::right_pill())
        .bg(rgb(0x0b0d11))
        .border(1, rgb(0x334155))
        .child(std::move(pill));
}

}  // namespace

ui::Element render_cover_flow(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx,
                              const UiCx& cx) {
    const auto& children = *node.children;
    const std::size_t active =
        widget::wrap_index(runtime::PropReader(node, store).index("activeIndex"), children.size());
    // Covers that do not fit are clipped on both sides: the row stays centred and never scrolls.
    auto stage = ui::div()
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .w_full()
                     .gap(16)
                     .py(32)
                     .px(20)
                     .rounded(theme.radius_lg)
                     .bg_gradient(180, {{rgb(0x131824), 0}, {rgb(0x090c12), 1}})
                     .border(1, rgb(0x1f2937))
                     .overflow_hidden();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::size_t distance = i > active ? i - active : active - i;
        const auto tier = cover_tier(distance, theme);
        auto card = ui::div()
                        .flex_col()
                        .shrink(0)
                        .size(tier.size)
                        .overflow_hidden()
                        .bg(rgb(0x111827))
                        .border(tier.border_width, tier.border)
                        .rounded(tier.radius)
                        .shadows(ui::shadow_lg())
                        .child(widget::draw(children[i], store, theme, scope, ctx, cx));
        auto item = ui::div()
                        .with_id("cf-item-" + node.id + "-" + std::to_string(i))
                        .cursor_pointer()
                        .relative()
                        .flex_row()
                        .items_center()
                        .shrink(0)
                        .on_click(widget::set_prop_on_click(cx, node.id, "activeIndex",
                                                            core::JsonValue(std::uint64_t(i))))
                        .child(std::move(card));
        if (distance == 0) item.child(cover_tab(theme));
        stage.child(std::move(item));
    }
    return stage;
}

}  // namespace renderer
