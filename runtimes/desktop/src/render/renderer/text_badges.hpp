#pragma once

// The colours of pill badges: the badge of a text node, by intent, and the small tone badge that
// table cells draw for a status value.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"

namespace renderer {

struct BadgeColors {
    std::uint32_t background = 0;  // 0xRRGGBB
    std::uint32_t border = 0;
    std::uint32_t foreground = 0;
    bool operator==(const BadgeColors&) const = default;
};

// The intent is matched exactly; callers pass it trimmed.
BadgeColors text_badge_colors(const VopTheme& theme, std::string_view intent);

// A pill holding the text, coloured by the tone word (matched exactly); `dark` picks the fixed
// foregrounds of the "info" and "warning" tones.
ui::Element tone_badge(const VopTheme& theme, std::string text, std::string_view tone, bool dark);

}  // namespace renderer
