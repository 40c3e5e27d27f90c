#pragma once

// The globe picture as SVG text: an orthographic globe seen from a centre point, or a flat
// equirectangular day/night map, with land, graticule, a fixed sun, orbit shells, flights and
// pins. Pure: the same inputs give the same bytes, so the picture cache keys on the text.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/spatial_astral/globe_markers.hpp"

namespace spatial_astral {

struct GlobeSvgInput {
    bool flat = false;       // the day/night map instead of the globe
    bool day_night = true;   // night side, terminator, city lights, sun
    bool shells = false;     // orbit shells
    std::string_view shell;  // "all" or one preset id
    double height = 360;     // picture height in pixels; the width is always 680
    double latitude = 0;     // view centre (the flat map uses only the longitude)
    double longitude = 0;
};

std::string build_globe_svg(const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                            const std::vector<GlobeMarker>& markers);

// (latitude, longitude) in degrees at fraction t along the great circle from origin to
// destination; t is not clamped.
std::pair<double, double> great_circle_point(double lat0, double lon0, double lat1, double lon1,
                                             double t);

}  // namespace spatial_astral
