// Holo card and metal card pass: dark collectible cards whose children read light on dark.

#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

// One colour set drives two things: background and border paint the holo card and also become the
// surface and border its children see, while stripe only paints the thin band along the top.
struct Rarity {
    std::uint32_t background, border, stripe;
};

// Names match exactly, so "rare", "Epic" and an unknown word all fall through to the last row,
// whose border and stripe follow the page's accent instead of fixed colours.
Rarity rarity_colours(std::string_view rarity, const VopTheme& theme) {
    if (rarity == "epic") return {0x0f172a, 0x38bdf8, 0x6366f1};
    if (rarity == "mythic") return {0x16102b, 0xc084fc, 0xf59e0b};
    return {0x111827, theme.accent, theme.accent};
}

// Works on its own copy, so the caller's theme stays as it was. Accent, raised and muted surfaces
// keep the page's values unless the caller changes them afterwards.
VopTheme card_theme(VopTheme theme, std::uint32_t surface, std::uint32_t border, std::uint32_t text,
                    std::uint32_t muted) {
    theme = widget::with_text_colours(theme, text, muted);
    theme.surface = surface;
    theme.border = border;
    return theme;
}

}  // namespace

ui::Element render_holo_card(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const core::JsonObject& ctx,
                             const UiCx& cx) {
    using widget::rgb;
    const auto r =
        rarity_colours(runtime::PropReader(node, store).raw_text("rarity").value_or("rare"), theme);
    const VopTheme inside = card_theme(theme, r.background, r.border, 0xf8fafc, 0xcbd5e1);
    // Padding sits on this inner column rather than on the card, which lets the stripe run from
    // edge to edge; the card's overflow_hidden then trims the stripe to the rounded corners.
    auto body = ui::div().flex_col().w_full().p(18).gap(10);
    if (node.children)
        for (const auto& child : *node.children)
            body.child(widget::draw(child, store, inside, scope, ctx, cx));
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_lg)
        .bg(rgb(r.background))
        .border(2, rgb(r.border))
        .overflow_hidden()
        .child(ui::div().w_full().h(4).shrink(0).bg(rgb(r.stripe)))
        .child(std::move(body));
}

ui::Element render_metal_card_pass(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx) {
    using widget::rgb;
    // The surface and border values appear again in the card's own fill and outline below, so
    // change both places together or children will stop matching the card they sit on.
    VopTheme inside = card_theme(theme, 0x1a1f27, 0x3f4a5a, 0xf1f5f9, 0x94a3b8);
    inside.accent = 0x28d6c5;
    // No auto margins: where a narrower card sits is the parent's alignment.
    auto card = ui::div()
                    .flex_col()
                    .justify_between()
                    .w_full()
                    .max_w(420)
                    .min_h(232)
                    .p(22)
                    .gap(14)
                    .rounded(18)
                    .bg(rgb(0x1a1f27))
                    .border(1, rgb(0x3f4a5a));
    if (node.children)
        for (const auto& child : *node.children)
            card.child(widget::draw(child, store, inside, scope, ctx, cx));
    return card;
}

}  // namespace renderer
