#pragma once

// The slippy-map island of a `map` node: the height of its web view and the self-contained HTML
// document (own content-security policy, pins, coastline, controls and the island script) that
// the page window shows in it. Tile services are settings; an empty one is switched off.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace spatial_astral {

// The island script (resources/map_island.js) as embedded at build time: the body of the one
// function the document runs, after the input declarations.
extern const std::string_view kMapIslandScript;

// Each service as host with an optional path prefix, reached over https; empty means off.
struct MapTileHosts {
    std::string basemap;    // dark, light and voyager raster styles, sub-domains a to d
    std::string satellite;  // world imagery, the path of its tile layer included
    std::string street;
};

// KEL_MAP_TILES_BASEMAP, KEL_MAP_TILES_SATELLITE and KEL_MAP_TILES_STREET, read once; unset
// gives the public services, empty switches a service off, and a value that is no host and path
// is refused (off) with a line on standard error.
const MapTileHosts& map_tile_hosts();
MapTileHosts read_map_tile_hosts(const char* basemap, const char* satellite, const char* street);

// The island height: the variant's (320, or 310 / 210 for the studio variants), replaced by a
// `height` that parses to a finite number (text with an optional "px"), then 170..560.
float compute_map_island_height(const VopJsonNode& node, runtime::PageView store,
                                const core::JsonObject& scope, const core::JsonObject& ctx);

std::string build_slippy_map_island_document(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope,
                                             const core::JsonObject& ctx, const VopTheme& theme);
std::string build_slippy_map_island_document(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope,
                                             const core::JsonObject& ctx, const VopTheme& theme,
                                             const MapTileHosts& hosts);

// Compact JSON that cannot end a script element: "&", "<", ">", U+2028 and U+2029 as \u escapes.
std::string js_safe_json(const core::JsonValue& value);

// The store's island hook: the height and document of a map that the photo studios leave to the
// web map, nothing for one they draw natively.
std::optional<std::pair<float, std::string>> slippy_map_island(runtime::PageView store,
                                                               const VopJsonNode& node,
                                                               const core::JsonObject& scope,
                                                               const core::JsonObject& ctx,
                                                               const VopTheme& theme);

}  // namespace spatial_astral
