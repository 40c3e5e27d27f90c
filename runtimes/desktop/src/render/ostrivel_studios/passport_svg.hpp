#pragma once

// The SVG documents behind the passport's pictures, as text: the same input gives the same
// bytes, which is what keeps the text-keyed image cache effective.

#include <span>
#include <string>
#include <vector>

#include "render/ostrivel_studios/passport.hpp"
#include "render/spatial_astral/coastline.hpp"

namespace ostrivel_studios {

// The mini globe over the given land rings (the program's coastline in use).
std::string build_mini_ortho_globe_svg(std::span<const LatLng> points, double centre_lat,
                                       double centre_lng, float size,
                                       std::span<const spatial_astral::LandRing> rings);

// The column chart; an empty bar list still gives a document (the element is the one to refuse).
std::string build_coordinate_column_svg(std::span<const ColumnChartBar> bars, bool draw_trend,
                                        bool dark);

}  // namespace ostrivel_studios
