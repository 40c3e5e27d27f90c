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

// The key under which the page window registers the node's web view: page id, node id and the
// node object's identity, so two nodes sharing an id and a reloaded tree get distinct keys.
std::string frame_island_key(std::string_view page_id, const VopJsonNode& node);

ui::Element render_frame_node(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
