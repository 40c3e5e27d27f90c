#include "vop_engine/renderer/inline_svg_icon.hpp"

#include <algorithm>
#include <cmath>

#include "ui/image.hpp"

namespace renderer {

namespace {
// Rasterised at twice the box so the icon stays sharp on high-density screens.
constexpr float kRasterScale = 2;
}  // namespace

ui::Element render_inline_svg_icon(std::string_view svg, std::string_view fallback, float width,
                                   float height) {
    auto box = ui::div().w(width).h(height).flex_none();
    int pw = std::max(1, int(std::lround(width * kRasterScale)));
    int ph = std::max(1, int(std::lround(height * kRasterScale)));
    if (auto image = ui::rasterize_svg(svg, pw, ph))
        return std::move(box).child(ui::img(*image).size_full());
    if (fallback.empty()) return box;
    return std::move(box).items_center().justify_center().child(ui::text(fallback));
}

}  // namespace renderer
