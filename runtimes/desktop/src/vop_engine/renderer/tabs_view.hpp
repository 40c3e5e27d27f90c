#pragma once

// A view in tabs mode: a tab strip over the children.

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace renderer {

ui::Element render_tabs_view(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx);

}  // namespace renderer
