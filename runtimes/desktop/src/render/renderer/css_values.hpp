#pragma once

// The small, fixed CSS value subset page trees use for styling: pixel lengths, size kinds,
// colours with theme tokens, backgrounds, border colours, radii and the console presets. Not a
// CSS engine: text outside each grammar gives nothing and the caller keeps its own default.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_theme.hpp"

namespace renderer {

// Pieces at commas outside parentheses, trimmed; a trailing empty piece is dropped.
std::vector<std::string_view> split_top_level_commas(std::string_view text);

// A length that needs nothing of the layout (px, rem against the root's 16 px, and expressions
// of them) in pixels; none for anything else.
std::optional<float> parse_css_px(std::string_view text);
// A length of any unit (px, %, rem, em, ch, vw, vh and their dynamic forms, vmin, vmax) or an
// expression of lengths (calc, min, max, clamp, a var's fallback), as the layout resolves it: a
// plain length as itself, an expression of pixels folded, any other expression kept whole.
// Plain lengths below zero are none.
std::optional<ui::Length> parse_css_length(std::string_view text);

struct SizeLength {
    enum class Kind : std::uint8_t { Auto, Full, Pixels };
    Kind kind = Kind::Auto;
    float px = 0;
    bool operator==(const SizeLength&) const = default;
};
SizeLength size_length(const core::JsonValue& value);

// 0xRRGGBB from "#abc", "abc", "#aabbcc"; the default for anything else.
std::uint32_t parse_hex_color(std::optional<std::string_view> text, std::uint32_t fallback);

struct RgbaComponents {
    std::uint8_t r = 0, g = 0, b = 0;
    float alpha = 1;
};
std::optional<RgbaComponents> parse_css_rgba_components(std::string_view text);

std::optional<ui::Color> resolve_css_rgba(std::string_view text, const VopTheme& theme);
// Opaque 0xRRGGBB; translucent colours are composited over the theme's surface. Depth bounds
// the var() and color-mix() nesting.
std::optional<std::uint32_t> resolve_css_color_depth(std::string_view text, const VopTheme& theme,
                                                     std::uint8_t depth);
// weight of the first colour, clamped to 0..1.
std::uint32_t blend_rgb(std::uint32_t first, std::uint32_t second, float weight);

ui::Element apply_css_background(ui::Element container, std::string_view text,
                                 const VopTheme& theme);
std::optional<ui::Color> extract_css_border_rgba(std::string_view text, const VopTheme& theme);
// A view into the input: the data URI as written, not decoded.
std::optional<std::string_view> extract_css_svg_data_uri(std::string_view text);
std::optional<float> resolve_css_border_radius(std::string_view text, const VopTheme& theme);
std::optional<core::JsonObject> console_variant_box_style(std::string_view variant);

}  // namespace renderer
