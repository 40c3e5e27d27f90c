#pragma once

// The "sky-dome" node: a polar altitude-azimuth view of the sky with the zenith at the centre,
// showing either sample celestial bodies on a fixed track (astro mode) or a dish's elevation mask,
// terrain obstructions and three sample satellite passes (satellite mode). No ephemeris is
// computed; only the mode, title, mask and obstruction profile come from the node.

#include <string>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace spatial_astral {

ui::Element render_sky_dome_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx);

// The dome's SVG; the obstruction profile is read from the node's props as the reader gives them.
std::string build_sky_dome_svg(const runtime::PropReader& node, bool astro, double min_elevation);

}  // namespace spatial_astral
