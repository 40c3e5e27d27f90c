/*
 * Builds a card as one chain of element calls, taking its colours, corner radius and badge font
 * from the theme. The returned column holds only the header row, so whatever a caller appends
 * lands under it, set off by the column's gap of 10. A radius of 999 is far more than half the
 * badge's height, which makes its ends round.
 */
#include "render/spatial_astral/astral_card.hpp"

namespace spatial_astral {

ui::Element astral_card(std::string_view title, std::string_view badge, const VopTheme& theme) {
    using ui::Color;
    return ui::div()
        .flex_col()
        .w_full()
        .p(14)
        .gap(10)
        .rounded(theme.radius_md)
        .bg(Color::rgb(theme.surface))
        .border(1, Color::rgb(theme.border))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::text(title).text_size(13).font_weight(600).text_color(
                       Color::rgb(theme.text)))
                   .child(ui::div()
                              .px(8)
                              .py(2.5f)
                              .rounded(999)
                              .bg(Color::rgb(theme.accent_bg))
                              .font_family(theme.font_mono)
                              .text_size(10)
                              .font_weight(600)
                              .text_color(Color::rgb(theme.accent))
                              .child(ui::text(badge))));
}

}  // namespace spatial_astral
