#pragma once

// The pins and great-circle links a globe draws, read straight from the node's props (no
// overrides, no templates, no number texts), or a built-in sample set named by `effect`/`preset`.

#include <string>
#include <vector>

#include "core/vop_node.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {

struct GlobeMarker {
    std::string label;
    double latitude = 0;
    double longitude = 0;
    std::string colour;  // "#" and 3, 6 or 8 hex digits
};

struct FlightSpec {
    std::string callsign;
    std::string from_code;
    std::string to_code;
    std::string colour;
    std::string altitude;
    double from_latitude = 0, from_longitude = 0;
    double to_latitude = 0, to_longitude = 0;
    double progress = 0;  // where the moving craft stands, 0..1 of the way
};

// At most 32 pins from `markers`; none usable: the sample set, if one is named.
std::vector<GlobeMarker> parse_globe_markers(const runtime::PropReader& props);
// At most 24 links from `flights` followed by at most 24 from `arcs`; none: the sample set.
std::vector<FlightSpec> parse_flights_and_arcs(const runtime::PropReader& props);

// A "#" colour of 3, 6 or 8 hex digits, unchanged; anything else gives nothing.
const std::string* hex_colour_text(const core::JsonValue* value);

}  // namespace spatial_astral
