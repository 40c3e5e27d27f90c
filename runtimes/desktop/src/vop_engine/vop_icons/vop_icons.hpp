#pragma once

// The icon vocabulary: line icons on a 24×24 grid, drawn as SVG text in one colour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vop_icons {

// The icon's SVG in `color` (0xRRGGBB), or nothing for a name the vocabulary does not hold.
// Names match exactly.
std::optional<std::string> icon_svg(std::string_view name, std::uint32_t color);

}  // namespace vop_icons
