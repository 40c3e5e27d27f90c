#pragma once

// The `divider` node (a 1 px rule, optionally labelled) and the `calendar` node (a fixed month
// picture under a mode badge).

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"

class VopRuntimeStore;

namespace renderer {

ui::Element render_divider(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx);
ui::Element render_calendar(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
