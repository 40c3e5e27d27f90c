#pragma once

// The pointer gestures a store keeps for its renderers: the one running swipe of a card stack,
// each globe's view and the one running globe drag. Renderers build the drag records at the
// press; the page window keeps them in the store until the release.

#include <cstdint>
#include <string>
#include <vector>

#include "core/vop_event.hpp"

struct SwipeDragState {
    std::string key;  // the card stack's node id
    std::vector<VopEventStep> right_steps;
    std::vector<VopEventStep> left_steps;
    std::vector<VopEventStep> swipe_steps;
    std::uint64_t next_index = 0;  // the card after the top one, 0 after the last
    float start_x = 0;             // logical pixels
    float current_x = 0;
};

struct GlobeViewState {
    std::string shell = "all";
    double longitude = 0;   // -180..180
    double latitude = 0;    // -80..80 by dragging
    std::uint8_t mode = 0;  // 0: the 3D globe, 1: the 2D day/night map
};

struct GlobeDrag {
    std::string key;  // the globe's node id
    double start_longitude = 0;
    double start_latitude = 0;
    float start_x = 0;
    float start_y = 0;
    std::uint8_t mode = 0;
};

namespace runtime {

// Degrees per pixel of a globe drag: right turns west, down turns north.
inline constexpr double kGlobeLonPerPx = 0.45;
inline constexpr double kGlobeLatPerPx = 0.35;
inline constexpr double kGlobeMaxLat = 80;
// A swipe needs at least this many pixels between press and release.
inline constexpr float kSwipeMinPx = 48;

// The view centre of a drag moved by (dx, dy) pixels: longitude wrapped into -180..180,
// latitude clamped to -80..80.
double globe_drag_longitude(double start_longitude, float dx);
double globe_drag_latitude(double start_latitude, float dy);

}  // namespace runtime
