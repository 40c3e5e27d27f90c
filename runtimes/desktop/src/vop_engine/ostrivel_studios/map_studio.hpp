#pragma once

// The photo-corpus studios a `map` node may choose by its `variant`, and which maps the store
// shows as a slippy-map web view instead.

#include <optional>
#include <string>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace ostrivel_studios {

// The variant a map node shows: the node's `variant` override when it is a JSON string (even an
// empty one), else its `variant` prop when that is one; none otherwise.
const std::string* map_variant(const VopJsonNode& node, const VopRuntimeStore& store);

// The element of the studio the node's variant names (exact text), or nothing, on which the
// plain map view draws the node.
std::optional<ui::Element> render_ostrivel_map_studio(const VopJsonNode& node,
                                                      const VopRuntimeStore& store, VopTheme theme,
                                                      const core::JsonObject& scope,
                                                      const core::JsonObject& ctx,
                                                      const renderer::UiCx& cx);

// Whether the map is a web-view island: no variant (override first, then the prop), the places
// hero only in its street or satellite mode, never the five studios drawn natively.
bool map_uses_slippy_webview_island(const VopJsonNode& node, const VopRuntimeStore& store);

// The node the web map island is built from: the places hero's or the geo-footprint studio's
// enriched copy, nothing for any other map (the island shows the node itself).
std::optional<VopJsonNode> enrich_map_island_node(const VopJsonNode& node,
                                                  const VopRuntimeStore& store);

}  // namespace ostrivel_studios
