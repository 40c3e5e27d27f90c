/*
 * Turns a status word and the theme into pill colours. Backgrounds are a small share of a hue
 * blended into the theme's surface, so they follow the palette, while the text mostly keeps the
 * full hue. text_badge_colors only returns the colours for a caller to draw with; tone_badge
 * chooses its own set and builds the finished pill.
 */
#include "render/renderer/text_badges.hpp"

#include "render/renderer/css_values.hpp"

namespace renderer {

BadgeColors text_badge_colors(const VopTheme& theme, std::string_view intent) {
    const std::uint32_t s = theme.surface;
    // Danger and warning tints are mixed in more strongly: their hues are light on a surface.
    auto soft = [&](std::uint32_t c) {
        return BadgeColors{blend_rgb(c, s, 0.12f), blend_rgb(c, s, 0.28f), c};
    };
    auto strong = [&](std::uint32_t c) {
        return BadgeColors{blend_rgb(c, s, 0.16f), blend_rgb(c, s, 0.36f), c};
    };
    if (intent == "info") return soft(theme.info);
    if (intent == "accent") return soft(theme.accent);
    if (intent == "success") return soft(theme.success);
    if (intent == "error" || intent == "danger") return strong(theme.danger);
    if (intent == "warning") return strong(theme.warning);
    if (intent == "muted")
        return {blend_rgb(theme.text, s, 0.04f), blend_rgb(theme.text, s, 0.10f), theme.text_muted};
    // An empty or unknown intent ends here. It differs from "muted" in taking the theme's own
    // border colour and a slightly stronger background.
    return {blend_rgb(theme.text, s, 0.05f), theme.border, theme.text_muted};
}

ui::Element tone_badge(const VopTheme& theme, std::string text, std::string_view tone, bool dark) {
    const std::uint32_t s = theme.surface;
    // A tone that matches no branch below, the empty one included, keeps this muted pair.
    std::uint32_t bg = theme.surface_muted;
    std::uint32_t fg = theme.text_muted;
    // "info" and "warning" use fixed hues rather than the theme's roles, so status columns read
    // the same under every palette.
    if (tone == "info") {
        bg = blend_rgb(0x2563eb, s, 0.14f);
        // The lighter blue is for dark themes and the darker one for light themes, to keep the
        // text readable on the tint; "warning" does the same with its ambers.
        fg = dark ? 0x60a5fa : 0x1d4ed8;
    } else if (tone == "error" || tone == "danger") {
        bg = blend_rgb(theme.danger, s, 0.16f);
        fg = theme.danger;
    } else if (tone == "accent") {
        bg = theme.accent_bg;
        fg = theme.accent;
    } else if (tone == "success") {
        bg = blend_rgb(theme.success, s, 0.16f);
        fg = theme.success;
    } else if (tone == "warning") {
        bg = blend_rgb(0xd97706, s, 0.16f);
        fg = dark ? 0xfbbf24 : 0xb45309;
    }
    return ui::div()
        .px(7)
        .py(1.5f)
        .rounded(999)
        .bg(ui::Color::rgb(bg))
        .text_size(10.5f)
        .font_weight(600)
        .text_color(ui::Color::rgb(fg))
        .child(ui::text(text));
}

}  // namespace renderer
