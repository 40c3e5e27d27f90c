#pragma once

// The land outlines every spatial view draws: Natural Earth 1:110m rings carried as the text of a
// small module (resources/world_land_110m.js) and decoded once per process.

#include <string_view>
#include <utility>
#include <vector>

namespace spatial_astral {

using LonLat = std::pair<double, double>;  // degrees
using LandRing = std::vector<LonLat>;

// The module text as embedded at build time.
extern const std::string_view kWorldLand110m;

// The encoded ring string of a module text: between its first and its last double quote, empty
// when there are fewer than two.
std::string_view encoded_land_text(std::string_view module_text);

// Rings split at ";", integers at ","; each ring's first pair is its first point in tenths of a
// degree, every further pair the step from the previous point. Items that are no integer are
// dropped; rings of fewer than six integers are skipped.
std::vector<LandRing> decode_land_rings(std::string_view encoded);

// The embedded rings, decoded on first use; shared read-only by every view and thread.
const std::vector<LandRing>& world_land_rings();

}  // namespace spatial_astral
