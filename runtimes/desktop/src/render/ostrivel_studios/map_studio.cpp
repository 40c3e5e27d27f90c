/*
 * Maps a node's variant name to the studio that draws it and decides whether a web map takes its
 * place. `register_map_studios` walks one table and registers each entry with its renderer and an
 * island callback. That callback first asks `map_uses_slippy_webview_island`, and only for a web
 * map asks `enrich_map_island_node` for the node to build it from. Nothing is cached here: variant
 * and mode are read from the store on each query.
 */
#include "render/ostrivel_studios/map_studio.hpp"

#include <array>
#include <string_view>

#include "render/ostrivel_studios/camera_forensics.hpp"
#include "render/ostrivel_studios/geo_footprint.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/places_hero.hpp"
#include "render/ostrivel_studios/privacy_guardrails.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/page_view.hpp"
#include "render/spatial_astral/map_view.hpp"

namespace ostrivel_studios {
namespace {

using StudioRenderer = ui::Element (*)(const VopJsonNode&, runtime::PageView, VopTheme,
                                       const core::JsonObject&, const core::JsonObject&,
                                       const renderer::UiCx&);

// One table row. All renderers share the full signature; studios that need neither `scope` nor
// `ctx` are wrapped in lambdas that drop them, and these must capture nothing to convert to the
// function pointer.
struct MapStudio {
    std::string_view variant;
    StudioRenderer render;
};

// The studios a map's variant names, matched exactly.
constexpr std::array<MapStudio, 7> kMapStudios{{
    {"places-hero", render_places_spatial_hero},
    {"time-capsule",
     [](const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject&,
        const core::JsonObject&,
        const renderer::UiCx& cx) { return render_memories_time_capsule(node, store, theme, cx); }},
    {"geo-footprint", render_geo_footprint_studio},
    {"flighty-passport",
     [](const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject&,
        const core::JsonObject&, const renderer::UiCx& cx) {
         return render_flighty_passport_studio(node, store, theme, cx);
     }},
    {"camera-forensics",
     [](const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject&,
        const core::JsonObject&, const renderer::UiCx& cx) {
         return render_camera_forensics_studio(node, store, theme, cx);
     }},
    {"privacy-guardrails",
     [](const VopJsonNode& node, runtime::PageView store, VopTheme theme, const core::JsonObject&,
        const core::JsonObject&, const renderer::UiCx& cx) {
         return render_privacy_guardrails_panel(node, store, theme, cx);
     }},
    {"local-ai-impression", render_local_ai_impression_panel},
}};

}  // namespace

bool map_uses_slippy_webview_island(const VopJsonNode& node, runtime::PageView store) {
    const auto variant = spatial_astral::map_variant(node, store);
    if (!variant) return true;
    if (*variant == "places-hero") {
        // Only the override counts for the mode. Until one is set, or while it holds another
        // value, the places hero is drawn natively.
        const auto* mode = override_text(store, node, state_key::kPlacesMode);
        return mode && (*mode == "street" || *mode == "satellite");
    }
    // Any variant not listed here is a web map, including "geo-footprint" and names the table does
    // not know. A new native studio therefore has to be added both to this list and to the table.
    for (std::string_view native : {"time-capsule", "flighty-passport", "camera-forensics",
                                    "privacy-guardrails", "local-ai-impression"})
        if (*variant == native) return false;
    return true;
}

std::optional<VopJsonNode> enrich_map_island_node(const VopJsonNode& node,
                                                  runtime::PageView store) {
    const auto variant = spatial_astral::map_variant(node, store);
    if (!variant) return std::nullopt;
    if (*variant == "places-hero") return enrich_places_hero_node(node, store);
    if (*variant == "geo-footprint") return enrich_geo_footprint_node(node, store);
    return std::nullopt;
}

void register_map_studios() {
    for (const MapStudio& studio : kMapStudios)
        renderer::register_node_variant(
            "map", studio.variant,
            {.render = studio.render,
             .island = [](const VopJsonNode& node, runtime::PageView store) {
                 // The native case returns before the node is enriched, so no copy is made for it.
                 if (!map_uses_slippy_webview_island(node, store))
                     return renderer::IslandUse{.island = false};
                 return renderer::IslandUse{.source = enrich_map_island_node(node, store)};
             }});
}

}  // namespace ostrivel_studios
