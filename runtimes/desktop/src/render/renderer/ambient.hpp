#pragma once

// The ambient effects: a slowly moving aurora, caustics or leaf-shadow picture drawn from a fixed
// SVG template and rasterised once per animation step outside the shared SVG cache, and the pill
// that picks its intensity.

#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"

namespace renderer {

// The SVG text of one frame, or nothing for the intensity "off". The phase is quantised to 24
// steps per turn, so each frame's text recurs every cycle.
std::optional<std::string> ambient_fx_svg(std::string_view preset, std::string_view intensity,
                                          bool dark, float phase, float strength);

// The frame as a layer that covers its positioned parent (cover fit, never taking the mouse);
// nothing for "off" or a picture that cannot be drawn. Only the latest frame's picture is kept:
// the same frame again is not drawn again, a new one replaces it.
std::optional<ui::Element> render_ambient_fx_layer(std::string_view preset,
                                                   std::string_view intensity, bool dark,
                                                   float phase, float strength);

// The intensity strip of one node: the effect's name and Off, Soft, Dappled and Deep, the current
// one highlighted; a click records the choice through the host and goes no further.
ui::Element render_ambient_hud(std::string_view node_id, std::string_view preset,
                               std::string_view intensity, bool chinese, VopTheme theme,
                               const UiCx& cx);

}  // namespace renderer
