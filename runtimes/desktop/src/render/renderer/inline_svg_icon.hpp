#pragma once

// SVG text drawn as an element of exactly width × height logical pixels, the raster fitted
// inside; when the SVG cannot be drawn, the fallback text (at 0.8 × max(height, 10) px) in an
// unsized container.

#include <string_view>

#include "ui/element.hpp"

namespace renderer {

ui::Element render_inline_svg_icon(std::string_view svg, std::string_view fallback, float width,
                                   float height);

}  // namespace renderer
