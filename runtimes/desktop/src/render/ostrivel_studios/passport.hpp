#pragma once

// The movement passport studio of a photo library, and its two pictures: a small orthographic
// globe with routes from the home base and a column chart of counts on a fixed grid. Both
// pictures are SVG text with fixed element order and number printing, so an unchanged picture
// hits the image cache.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

using LatLng = std::pair<double, double>;  // latitude, longitude in degrees

// The passport page of the store's current space: identity card, counting tiles, extremes,
// airport corridor, machine-readable zone and the rhythm charts. Reads the caches only.
ui::Element render_flighty_passport_studio(const VopJsonNode& node, runtime::PageView store,
                                           VopTheme theme, const renderer::UiCx& cx);

// A size × size globe centred on (lat, lng): ocean, the land of the front hemisphere and the
// first ten visible points, each joined to the home base by a route when the home base faces
// the viewer. Nothing when the picture cannot be drawn.
std::optional<ui::Element> render_mini_ortho_globe_svg(std::span<const LatLng> points,
                                                       double centre_lat, double centre_lng,
                                                       float size);

// One column of the coordinate chart; `colour` goes into the picture unchanged ("#rrggbb").
struct ColumnChartBar {
    std::string label;
    std::string colour;
    std::uint64_t value = 0;
    bool show_label = false;
};

// The columns on a 440 × 136 grid with axes and three value ticks, the trend line through the
// column tops when asked and there are more than two. Full width, 136 high; nothing for no bars.
std::optional<ui::Element> render_coordinate_column_svg(std::span<const ColumnChartBar> bars,
                                                        bool draw_trend, bool dark);

}  // namespace ostrivel_studios
