#pragma once

// The photo-corpus studios a `map` node may choose by its `variant`, and which of those maps the
// store shows as a slippy-map web view instead.

#include <optional>

#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

// Whether the map is a web-view island: no variant (override first, then the prop), the places
// hero only in its street or satellite mode, never the five studios drawn natively.
bool map_uses_slippy_webview_island(const VopJsonNode& node, runtime::PageView store);

// The node the web map island is built from: the places hero's or the geo-footprint studio's
// enriched copy, nothing for any other map (the island shows the node itself).
std::optional<VopJsonNode> enrich_map_island_node(const VopJsonNode& node, runtime::PageView store);

// Registers each studio as the `map` variant of its name (places-hero, time-capsule,
// geo-footprint, flighty-passport, camera-forensics, privacy-guardrails, local-ai-impression):
// the studio draws the node, and the island rule above decides its web view.
void register_map_studios();

}  // namespace ostrivel_studios
