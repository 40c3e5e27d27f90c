#pragma once

// A `frame` node: the nested peer window or the web view the page window registered for it, a
// blocked card for a URL the frame allow-check refuses, or a placeholder card.

#include <optional>
#include <string>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_frame_node(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx);

// What the page window prepared this frame for the island under `key`: the nested peer window,
// else the web view, filling its box; none when it prepared neither.
std::optional<ui::Element> prepared_island_view(runtime::PageView store, const std::string& key);

}  // namespace renderer
