#pragma once

// The `divider` node (a 1 px rule, optionally labelled) and the `calendar` node (a fixed month
// picture under a mode badge).

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_divider(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx);
ui::Element render_calendar(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
