#pragma once

// The gallery's world stage: an SVG stage built from a node's props with its children drawn over
// it. Until the gallery primitives land it draws an empty element.

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace gallery_primitives {

ui::Element render_world_stage(const VopJsonNode& node, const VopRuntimeStore& store,
                               VopTheme theme, const core::JsonObject& scope,
                               const core::JsonObject& ctx, const renderer::UiCx& cx);

}  // namespace gallery_primitives
