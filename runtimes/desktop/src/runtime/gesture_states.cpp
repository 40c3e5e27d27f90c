/*
 * Turns the pixels of a globe drag into the new view centre, always counted from the longitude and
 * latitude at the press.
 */
#include "runtime/gesture_states.hpp"

#include <algorithm>
#include <cmath>

namespace runtime {

double globe_drag_longitude(double start_longitude, float dx) {
    // From 170 with dx -100: 170 + 45 + 540 = 755, which leaves 35, and 35 - 180 = -145.
    double turned = std::fmod(start_longitude - kGlobeLonPerPx * double(dx) + 540.0, 360.0);
    // fmod keeps the sign of its dividend, so a long drag to the right can leave a negative
    // remainder.
    if (turned < 0) turned += 360.0;
    return turned - 180.0;
}

double globe_drag_latitude(double start_latitude, float dy) {
    return std::clamp(start_latitude + kGlobeLatPerPx * double(dy), -kGlobeMaxLat, kGlobeMaxLat);
}

}  // namespace runtime
