#pragma once

// A `frame` node: the embedded view the page window registered for it, a blocked card for a URL
// the frame allow-check refuses, or a placeholder card.

#include <string>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"

class VopRuntimeStore;

namespace renderer {

ui::Element render_frame_node(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
