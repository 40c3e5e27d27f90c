#pragma once

// The places hero of a `map` node: a globe or flat map of where the space's photos were taken,
// with a mode bar over it and a side panel ranking countries and places. Countries and the
// places' Explore buttons drill into the library; a place row re-centres the view.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

struct KelPhotoItem;

namespace ostrivel_studios {

struct PlaceHotspot {
    std::string label;
    std::string country;  // the country key of the place's first photo
    double lat = 0, lng = 0;
    std::uint64_t count = 0;
};

struct CountryCount {
    std::string country;
    std::uint64_t count = 0;
};

// The geotagged photos counted by place and country; both lists ranked by count, equal counts in
// byte order of their key.
struct PlacesTally {
    std::vector<PlaceHotspot> places;
    std::vector<CountryCount> countries;
    std::uint64_t geotagged = 0, north = 0, east = 0;
};

PlacesTally tally_places(std::span<const KelPhotoItem> photos);

// A copy of the node whose props gain the markers of the 18 largest places and a default centre
// (the largest place); keys already present stay as they are.
VopJsonNode enrich_places_hero_node(const VopJsonNode& node, runtime::PageView store);

ui::Element render_places_spatial_hero(const VopJsonNode& node, runtime::PageView store,
                                       VopTheme theme, const core::JsonObject& scope,
                                       const core::JsonObject& ctx, const renderer::UiCx& cx);

}  // namespace ostrivel_studios
