#pragma once

// The "globe" node: a card with a title and a 3D/2D switch, an optional bar of orbit-shell presets,
// a viewport that turns the globe while dragged, and a footer with the view centre and up to four
// flight chips. The view state lives in the store and changes only through the host.

#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "render/spatial_astral/globe_markers.hpp"
#include "render/spatial_astral/globe_svg.hpp"
#include "runtime/page_view.hpp"

namespace spatial_astral {

ui::Element render_globe_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx,
                              const renderer::UiCx& cx);

// The picture height of a `height` in pixels, kept within 240..520; none gives 360.
double globe_height(std::optional<double> px);

// "Center 22.0°N, 18.0°E · Drag to rotate" for a view centre, its words in the locale's language.
std::string centre_text(double lat, double lon, std::string_view locale);

// The key of a globe's or day/night map's SVG text in `globe_svg_memo()`: everything the text is
// built from.
std::string globe_svg_key(const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                          const std::vector<GlobeMarker>& markers);

}  // namespace spatial_astral
