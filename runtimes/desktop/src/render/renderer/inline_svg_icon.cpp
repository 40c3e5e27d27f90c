#include "render/renderer/inline_svg_icon.hpp"

#include <algorithm>
#include <cmath>

#include "ui/svg/svg_raster.hpp"

namespace renderer {

ui::Element render_inline_svg_icon(std::string_view svg, std::string_view fallback, float width,
                                   float height) {
    // The raster comes from the shared SVG cache, so each icon and colour is drawn once
    // whatever sizes it is shown at; the image is fitted into the box.
    if (auto picture = ui::render_svg_raw(svg); picture && picture->image)
        return ui::img(picture->image, ui::ImageFit::Contain).w(width).h(height).flex_none();
    const float size = (std::isnan(height) ? 10.f : std::max(height, 10.f)) * 0.8f;
    return ui::div().child(ui::text(fallback).text_size(size));
}

}  // namespace renderer
