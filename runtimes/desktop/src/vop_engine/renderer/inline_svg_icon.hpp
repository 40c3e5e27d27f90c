#pragma once

// A small SVG drawn inline at a fixed size, with a text in its place when it cannot be drawn.

#include <string_view>

#include "ui/element.hpp"

namespace renderer {

ui::Element render_inline_svg_icon(std::string_view svg, std::string_view fallback, float width,
                                   float height);

}  // namespace renderer
