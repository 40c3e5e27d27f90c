#pragma once

// The pins of a `map` node, shared by the SVG map and the slippy-map island so that both show the
// same places: an explicit `markers` array, else a single point from scalar props, else (for the
// photo-studio variants) the geotagged photos already cached, else four sample places.

#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace spatial_astral {

struct MapMarkerSpec {
    std::string label;
    std::string popup;  // empty when there is none
    std::string color;  // always a "#" colour
    double lat = 0;
    double lng = 0;
};

// Never fetches: the photo fallback reads only the store's cached lists, visited in sorted key
// order so that the same cache always gives the same pins in the same order.
std::vector<MapMarkerSpec> extract_map_markers(const VopJsonNode& node, runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx, const VopTheme& theme);

}  // namespace spatial_astral
