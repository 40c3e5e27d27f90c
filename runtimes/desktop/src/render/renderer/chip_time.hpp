#pragma once

// The `chip` node (a small muted pill) and the `time` node (one line of formatted time).

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_chip(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx);

// Reads the current time from the store's wall clock and the zone from the environment.
ui::Element render_time(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
