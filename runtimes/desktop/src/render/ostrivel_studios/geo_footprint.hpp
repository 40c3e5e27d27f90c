#pragma once

// The geo-footprint studio of a `map` node: one place and moment (the focus, from the node's
// props) against the space's photos, narrowed by a geographic scope and a time horizon that the
// user picks; the route through the selected photos, their groups, the map at the scope's zoom
// and a small globe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

struct KelPhotoItem;

namespace ostrivel_studios {

struct GeoFocus {
    double lat = 0, lng = 0;
    std::string country, city;
    std::string label = "Location";  // venue, place, marker label or city
    std::string continent;
    std::string day;  // YYYY-MM-DD by form only, or empty when the focus has no date
};

// The focus of the node's text props (JSON strings, expanded and trimmed); without a place the
// label is "Location" in the page's language.
GeoFocus read_geo_focus(const VopJsonNode& node, runtime::PageView store,
                        const core::JsonObject& scope, const core::JsonObject& ctx);

// Metres along the great circle between two points in degrees.
double great_circle_metres(double lat1, double lng1, double lat2, double lng2);

// Whether a photo whose `date` is `photo_date` lies within the horizon around the focus day.
bool geo_horizon_passes(std::string_view horizon, std::string_view focus_day,
                        std::string_view photo_date);

// "{:.1} km" from 1,000 m up ("公里" in Chinese), else whole metres ("1000 m" for 999.6).
std::string geo_route_text(double metres, std::string_view locale = {});

// The photos inside the scope and horizon, by capture time, and what the studio shows of them;
// a group without a name of its own is named in `locale`'s language.
struct GeoSelection {
    std::vector<const KelPhotoItem*> photos;  // by `captured_at`, equal times in corpus order
    double route_metres = 0;
    std::vector<std::pair<std::string, std::uint64_t>> groups;  // largest first
};

GeoSelection select_geo_photos(std::span<const KelPhotoItem> corpus, const GeoFocus& focus,
                               std::string_view scope, std::string_view horizon,
                               std::string_view locale = {});

// A copy of the node for the map: `zoom` of the chosen scope, `tileStyle` "satellite" unless
// the node has one.
VopJsonNode enrich_geo_footprint_node(const VopJsonNode& node, runtime::PageView store);

ui::Element render_geo_footprint_studio(const VopJsonNode& node, runtime::PageView store,
                                        VopTheme theme, const core::JsonObject& scope,
                                        const core::JsonObject& ctx, const renderer::UiCx& cx);

}  // namespace ostrivel_studios
