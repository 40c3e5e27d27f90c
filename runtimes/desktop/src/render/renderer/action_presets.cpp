/*
 * Turns a variant string and a few state flags into the look of an action button. Two passes work
 * on the same element, layout first and then colours with hover, and the order matters because the
 * tile branch of the colour pass replaces padding that layout has set. Both passes are if-chains
 * in which the first match wins, so the place of a branch is its priority. Icon colour, icon size
 * and tile colour are not put on the element but handed back for the caller to draw with.
 */
#include "render/renderer/action_presets.hpp"

#include <array>
#include <cctype>

#include "render/renderer/app_tints.hpp"
#include "render/renderer/css_values.hpp"

namespace renderer {
namespace {

constexpr std::uint32_t kInk = 0x0a0a0f;

bool is_one_of(std::string_view v, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (v == n) return true;
    return false;
}

bool is_shell_icon(std::string_view v) {
    return is_one_of(v, {"app-shell-icon-btn", "app-shell-eject-btn", "app-shell-pane-toggle",
                         "app-shell-unselect-btn"});
}
bool is_menu(std::string_view v) {
    return v == "app-shell-menu-item" || v == "app-shell-menu-footer";
}
bool is_chip(std::string_view v) {
    return is_one_of(v, {"app-filter-chip", "app-capsule-btn", "app-segment-item"});
}
bool is_pill(std::string_view v) {
    return v == "app-zoom-btn" || is_chip(v);
}

// Walks the variant as a whitespace-separated list and compares whole tokens, so
// "app-tint-files-x" does not match "app-tint-files". The preset names tested with == elsewhere
// must instead be the entire variant. The cast to unsigned char is needed because isspace is
// undefined for negative char values.
bool has_token(std::string_view variant, std::string_view token) {
    std::size_t i = 0;
    while (i < variant.size()) {
        while (i < variant.size() && std::isspace(static_cast<unsigned char>(variant[i]))) ++i;
        std::size_t start = i;
        while (i < variant.size() && !std::isspace(static_cast<unsigned char>(variant[i]))) ++i;
        if (variant.substr(start, i - start) == token) return true;
    }
    return false;
}

// Built-in tints, consulted after the registered ones, so an app that registers "files" replaces
// the colour listed here.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kTints{{
    {"app-tint-space", 0x0ea5e9},
    {"app-tint-files", 0x38bdf8},
    {"app-tint-terminal", 0x1e293b},
    {"app-tint-peers", 0x10b981},
    {"app-tint-agent", 0x8b5cf6},
    {"app-tint-channels", 0x14b8a6},
}};

// The tables decide between several tint tokens, not their order in the variant: the first
// registered tint whose token is present wins, then the first of kTints. With no known token the
// tile takes the theme's accent.
std::uint32_t tint_color(std::string_view variant, const VopTheme& theme) {
    for (const auto& tint : app_tints())
        if (has_token(variant, "app-tint-" + tint.name)) return tint.tile;
    for (const auto& [token, color] : kTints)
        if (has_token(variant, token)) return color;
    return theme.accent;
}

struct IntentColor {
    std::uint32_t color, text;
};
// An absent intent and an unknown one both give nullopt, which leaves a primary button in the
// theme's own colours.
std::optional<IntentColor> intent_color(std::optional<std::string_view> intent,
                                        const VopTheme& theme) {
    if (!intent) return std::nullopt;
    if (*intent == "error" || *intent == "danger")
        return IntentColor{theme.danger, contrast_text(theme.danger)};
    if (*intent == "success") return IntentColor{theme.success, contrast_text(theme.success)};
    // The fixed ink agrees with contrast_text: 0xd97706 weighs 0.299*217 + 0.587*119 + 0.114*6,
    // about 135, which is above its limit of 130.
    if (*intent == "warning") return IntentColor{0xd97706, kInk};
    return std::nullopt;
}

using ui::rgb;
constexpr ui::Color kClear{};

// Changes the element in place and returns a reference to that same element, so callers may chain
// further or drop the result.
ui::Element&& centred(ui::Element& e) {
    return std::move(e).justify_center().items_center();
}
ui::Element&& at_start(ui::Element& e) {
    return std::move(e).justify(ui::Justify::Start).items_center();
}

void apply_layout(ui::Element& e, const ActionPresetInput& in, const VopTheme& theme) {
    const std::string_view v = in.variant;
    // Tested first, so a nav entry gets the full-width row whatever its variant is. apply_colours
    // does not look at nav_item, so the colours still follow the variant.
    if (in.nav_item || is_menu(v)) {
        (in.icon_only ? centred(e) : at_start(e)).w_full().px(10).py(6).rounded(7);
    } else if (v == "app-shell-preview-expand-btn") {
        centred(e).absolute().top(8).right(8).size(28).rounded(999);
    } else if (is_shell_icon(v)) {
        centred(e).size(28).p(0).rounded(theme.radius_sm);
    } else if (v == "app-shell-prop-group-toggle") {
        at_start(e).w_full().px(2).py(4).rounded(5).text_size(11.5f).font_weight(600);
    } else if (in.icon_row) {
        // The relative position makes this button the frame for the absolutely placed last_used
        // dot below.
        centred(e).relative().size(48).p(0).rounded(999);
        if (in.last_used)
            e.child(ui::div()
                        .absolute()
                        .top(2)
                        .right(2)
                        .size(8)
                        .rounded(999)
                        .bg(rgb(theme.accent))
                        .border(1, rgb(theme.surface)));
    } else if (is_pill(v)) {
        centred(e).px(v == "app-zoom-btn" ? 8 : 10).py(4).rounded(999).text_size(12);
    } else {
        // An explicit override beats the theme. Otherwise an editorial theme gives fully rounded
        // ends and other themes their medium radius.
        float radius = in.radius_override.value_or(theme.editorial ? 999.f : theme.radius_md);
        // A ghost button starts at the left unless it is a block, which is centred like the other
        // variants; align_start forces the left in either case.
        bool start = in.align_start || (v == "ghost" && !in.block);
        if (start)
            at_start(e);
        else
            centred(e);
        std::move(e).rounded(radius).py(in.scale.pad_y).px(in.scale.pad_x);
        if (in.block) std::move(e).w_full();
    }
}

// Background, border and text colour in one call; a clear border still takes its pixel so
// buttons of different presets line up.
void paint(ui::Element& e, ui::Color bg, std::optional<ui::Color> border, ui::Color text) {
    std::move(e).bg(bg).text_color(text);
    // nullopt means no border at all and so no pixel taken, unlike kClear, which reserves one.
    if (border) std::move(e).border(1, *border);
}

// The colour is captured by value because the hover closure runs after this call has returned.
void hover_bg(ui::Element& e, ui::Color a) {
    std::move(e).hover([a](ui::Style& s) { s.background = a; });
}

void apply_colours(ui::Element& e, const ActionPresetInput& in, const VopTheme& theme) {
    const std::string_view v = in.variant;
    const ui::Color text = rgb(theme.text), muted = rgb(theme.text_muted);
    if (v == "app-shell-preview-expand-btn") {
        // The low byte is the alpha: 0xb8 is 184/255, about 72% opaque, and the hover below raises
        // it to 0xe6, about 90%.
        paint(e, ui::Color::rgba(0x0f172ab8), std::nullopt, rgb(0xf8fafc));
        hover_bg(e, ui::Color::rgba(0x0f172ae6));
    } else if (is_shell_icon(v)) {
        paint(e, kClear, std::nullopt, muted);
        std::move(e).hover([a = rgb(theme.surface_muted), b = text](ui::Style& s) {
            s.background = a;
            s.text.color = b;
        });
    } else if (is_chip(v)) {
        if (in.active) {
            paint(e, rgb(theme.surface), rgb(theme.border), text);
            std::move(e).shadows(ui::shadow_xs());
        } else {
            paint(e, kClear, std::nullopt, muted);
            std::move(e).hover([text](ui::Style& s) { s.text.color = text; });
        }
    } else if (is_menu(v)) {
        if (in.active) {
            // An active entry sets no hover, so its accent background stays while the pointer is
            // over it.
            paint(e, rgb(theme.accent_bg), std::nullopt, rgb(theme.accent));
        } else {
            paint(e, kClear, std::nullopt, text);
            hover_bg(e, rgb(theme.surface));
        }
    } else if (v == "app-shell-prop-group-toggle") {
        paint(e, kClear, std::nullopt, text);
        // Matched as a token because a tile variant usually carries its tint beside it, as in
        // "app-squircle-tile app-tint-files".
        hover_bg(e, rgb(theme.surface_muted));
    } else if (has_token(v, "app-squircle-tile")) {
        // Stacks the children in a centred column. The padding set here takes the place of the
        // size scale's padding from apply_layout.
        std::move(e)
            .flex_col()
            .items_center()
            .justify_center()
            .content_align(ui::Align::Center)
            .gap(6)
            .min_w(72)
            .px(8)
            .py(6);
        paint(e, kClear, std::nullopt, text);
        std::move(e).text_size(11.5f);
    } else if (v == "app-zoom-btn") {
        paint(e, kClear, std::nullopt, text);
        hover_bg(e, rgb(theme.surface));
    } else if (in.on_page) {
        // A clear border keeps the entry's box the size of its idle look, which every variant
        // below draws with a 1 px border: a rail does not jump as the page changes.
        paint(e, rgb(theme.accent_bg), kClear, rgb(theme.accent));
    } else if (v == "ghost") {
        // The clear idle border already holds its pixel, so the hover only has to colour it and
        // the button keeps its size.
        paint(e, kClear, kClear, text);
        std::move(e).hover([a = rgb(theme.surface), b = rgb(theme.border)](ui::Style& s) {
            s.background = a;
            s.border_color = {b, b, b, b};
        });
    } else if (v == "danger" || v == "destructive") {
        paint(e, rgb(blend_rgb(theme.danger, theme.surface, 0.12f)), rgb(theme.danger),
              rgb(theme.danger));
        // Hover fills the button with the full danger colour, so the text has to switch to black
        // or white by contrast; danger-coloured text would vanish on it.
        std::move(e).hover(
            [a = rgb(theme.danger), b = rgb(contrast_text(theme.danger))](ui::Style& s) {
                s.background = a;
                s.border_color = {a, a, a, a};
                s.text.color = b;
            });
    } else if (v == "primary") {
        auto intent = intent_color(in.intent, theme);
        // Without an intent the button is the theme inverted: the text colour as fill and the page
        // background as label.
        std::uint32_t bg = intent ? intent->color : theme.text;
        std::uint32_t fg = intent ? intent->text : theme.bg;
        paint(e, rgb(bg), rgb(bg), rgb(fg));
        std::move(e).hover([a = rgb(blend_rgb(bg, fg, 0.88f))](ui::Style& s) {
            s.background = a;
            s.border_color = {a, a, a, a};
        });
    } else if (v == "outline") {
        paint(e, kClear, rgb(theme.border), text);
        hover_bg(e, rgb(blend_rgb(theme.text, theme.surface, 0.06f)));
    } else if (v == "secondary") {
        paint(e, rgb(theme.accent_bg), rgb(theme.border), text);
        hover_bg(e, rgb(blend_rgb(theme.text, theme.surface, 0.07f)));
    } else if (v == "danger-ghost") {
        paint(e, kClear, kClear, rgb(theme.danger));
        hover_bg(e, rgb(blend_rgb(theme.danger, theme.surface, 0.10f)));
    } else {
        // Variants no branch above recognises, the empty one included, end up here with a surface
        // fill and a visible border.
        paint(e, rgb(theme.surface), rgb(theme.border), text);
        hover_bg(e, rgb(blend_rgb(theme.text, theme.surface, 0.06f)));
    }
}

// Repeats the choices of apply_colours for the icon, so a change to a text colour there usually
// needs one here. The on_page test stands ahead of danger and primary for the same reason as
// there: the page's own entry is drawn in accent whatever those variants would give.
std::uint32_t icon_color(const ActionPresetInput& in, const VopTheme& theme) {
    const std::string_view v = in.variant;
    if (v == "app-shell-preview-expand-btn") return 0xf8fafc;
    if (is_menu(v) && in.active) return theme.accent;
    if (in.on_page) return theme.accent;
    if (is_shell_icon(v)) return theme.text_muted;
    if (v == "danger" || v == "destructive" || v == "danger-ghost") return theme.danger;
    if (v == "primary") {
        // The same lookup as the fill, so icon and label share one colour on the intent's
        // background.
        auto intent = intent_color(in.intent, theme);
        return intent ? intent->text : theme.bg;
    }
    if (v == "app-shell-prop-group-toggle") return theme.text_muted;
    return theme.text;
}

// nullopt means the preset has no size of its own and leaves the choice to the caller. The named
// variants are tested before icon_row, so a shell icon in an icon row stays at 15.
std::optional<float> icon_size(const ActionPresetInput& in) {
    const std::string_view v = in.variant;
    if (is_shell_icon(v) || v == "app-shell-preview-expand-btn") return 15.f;
    if (v == "app-shell-prop-group-toggle") return 12.f;
    if (in.icon_row) return 20.f;
    return std::nullopt;
}

}  // namespace

// An absent or unknown size compares unequal to all three names and returns the struct's defaults:
// text 13, padding 7.5 by 15.
ActionSizeScale action_size_scale(std::optional<std::string_view> size) {
    if (size == "xs") return {11.5f, 4.5f, 10};
    if (size == "sm") return {12.5f, 6, 13};
    if (size == "lg") return {14.5f, 10, 20};
    return {};
}

std::uint32_t contrast_text(std::uint32_t color) {
    double r = (color >> 16) & 0xff, g = (color >> 8) & 0xff, b = color & 0xff;
    return 0.299 * r + 0.587 * g + 0.114 * b > 130 ? kInk : 0xffffff;
}

ActionPresetLook apply_action_preset(ui::Element& e, const ActionPresetInput& in,
                                     const VopTheme& theme) {
    apply_layout(e, in, theme);
    apply_colours(e, in, theme);
    ActionPresetLook look;
    look.icon_color = icon_color(in, theme);
    look.icon_size = icon_size(in);
    // Left empty for other variants, so a caller can tell "no tile" from a tile whose colour fell
    // back to the accent.
    if (has_token(in.variant, "app-squircle-tile")) look.tile_color = tint_color(in.variant, theme);
    return look;
}

}  // namespace renderer
