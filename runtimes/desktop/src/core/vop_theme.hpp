#pragma once

// The plain theme value the renderers draw with, built from the axes tone, palette and font pair
// and the dark flag. Copy it freely: its texts are constants.

#include <cstdint>
#include <optional>
#include <string_view>

struct VopTheme {
    std::string_view font_heading;
    std::string_view font_body;
    std::string_view font_mono;
    std::uint32_t bg = 0;  // colours are 0xRRGGBB
    std::uint32_t surface = 0;
    std::uint32_t surface_muted = 0;
    std::uint32_t surface_raised = 0;
    std::uint32_t border = 0;
    std::uint32_t text = 0;
    std::uint32_t text_muted = 0;
    std::uint32_t accent = 0;
    std::uint32_t accent_bg = 0;
    std::uint32_t on_accent = 0;
    std::uint32_t danger = 0;
    std::uint32_t success = 0;
    std::uint32_t warning = 0;
    std::uint32_t info = 0;
    float radius_sm = 0;  // sizes in logical pixels
    float radius_md = 0;
    float radius_lg = 0;
    float title_size = 0;
    float heading_size = 0;
    float subheading_size = 0;
    float body_size = 0;
    float caption_size = 0;
    bool editorial = false;
    bool tinted_page = false;  // the page background is 7 % accent over 93 % bg
    bool bold = false;

    // Absent and empty differ: an absent palette is "teal", an empty one is unrecognised. Names
    // match exactly; unrecognised ones take the defaults. Never fails, allocates nothing.
    static VopTheme from_axes_with_tone(std::optional<std::string_view> tone,
                                        std::optional<std::string_view> palette,
                                        std::optional<std::string_view> font_pair, bool dark);

    friend bool operator==(const VopTheme&, const VopTheme&) = default;
};
