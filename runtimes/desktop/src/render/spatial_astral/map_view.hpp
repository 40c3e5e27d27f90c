#pragma once

// The `map` node drawn natively: the slippy-map web view when the page window has prepared one
// for it, else an SVG preview (a world map with coastlines below zoom 8, a schematic street grid
// from zoom 8 up) with its pins and a footer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/spatial_astral/map_markers.hpp"
#include "runtime/page_view.hpp"

namespace spatial_astral {

// What the SVG preview is drawn from.
struct MapPreview {
    std::string variant;
    std::string tile_style;
    double zoom = 2.5;
    double lat = 0, lng = 0;     // the centre, clamped
    double island_height = 320;  // H
    double svg_height = 276;     // S
    bool dark = false;
    std::vector<MapMarkerSpec> pins;
};

MapPreview read_map_preview(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx);
std::string build_map_svg(const MapPreview& map);
// The key of a map's SVG text in `map_svg_memo()`: everything build_map_svg reads.
std::string map_svg_key(const MapPreview& map);

// The variant a map node shows: the node's `variant` override when it is a JSON string (even an
// empty one), else its `variant` prop when that is one; none otherwise.
std::optional<std::string_view> map_variant(const VopJsonNode& node, runtime::PageView store);

// Without a key the node's own island key is used; callers drawing an enriched copy pass the key
// of the node the store registered.
ui::Element render_map_view_with_key(const VopJsonNode& node, const std::optional<std::string>& key,
                                     runtime::PageView store, VopTheme theme,
                                     const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace spatial_astral
