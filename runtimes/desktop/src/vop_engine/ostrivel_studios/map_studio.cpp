/*
 * Picks what a map node shows from its variant text. The three public decisions (native studio,
 * web-view island, enriched island node) all read the variant through map_variant, so an override
 * in the store affects them alike. Their lists of names are separate, however, and have to be kept
 * in step when a variant is added or renamed.
 */
#include "vop_engine/ostrivel_studios/map_studio.hpp"

#include <string_view>

#include "vop_engine/ostrivel_studios/camera_forensics.hpp"
#include "vop_engine/ostrivel_studios/geo_footprint.hpp"
#include "vop_engine/ostrivel_studios/life_story.hpp"
#include "vop_engine/ostrivel_studios/passport.hpp"
#include "vop_engine/ostrivel_studios/places_hero.hpp"
#include "vop_engine/ostrivel_studios/privacy_guardrails.hpp"
#include "vop_engine/ostrivel_studios/studio_parts.hpp"
#include "vop_engine/runtime/store.hpp"

namespace ostrivel_studios {

// The result is a borrowed pointer, not a copy, so use it before the node or the store entry
// changes. An override is chosen by its presence, not by its content.
const std::string* map_variant(const VopJsonNode& node, const VopRuntimeStore& store) {
    if (const auto* text = override_text(store, node, "variant")) return text;
    if (!node.props) return nullptr;
    const auto* prop = node.props->find("variant");
    return prop ? prop->if_string() : nullptr;
}

std::optional<ui::Element> render_ostrivel_map_studio(const VopJsonNode& node,
                                                      const VopRuntimeStore& store, VopTheme theme,
                                                      const core::JsonObject& scope,
                                                      const core::JsonObject& ctx,
                                                      const renderer::UiCx& cx) {
    const std::string* found = map_variant(node, store);
    // A cheap way out before the comparisons: the shortest name, "places-hero", has 11 characters
    // and the longest, "local-ai-impression", has 19. A new variant outside that range is never
    // matched unless these bounds move too.
    if (!found || found->size() < 11 || found->size() > 19) return std::nullopt;
    const std::string_view variant = *found;
    if (variant == "places-hero")
        return render_places_spatial_hero(node, store, theme, scope, ctx, cx);
    if (variant == "time-capsule") return render_memories_time_capsule(node, store, theme, cx);
    if (variant == "geo-footprint")
        return render_geo_footprint_studio(node, store, theme, scope, ctx, cx);
    if (variant == "flighty-passport")
        return render_flighty_passport_studio(node, store, theme, cx);
    if (variant == "camera-forensics")
        return render_camera_forensics_studio(node, store, theme, cx);
    if (variant == "privacy-guardrails")
        return render_privacy_guardrails_panel(node, store, theme, cx);
    if (variant == "local-ai-impression")
        return render_local_ai_impression_panel(node, store, theme, scope, ctx, cx);
    return std::nullopt;
}

bool map_uses_slippy_webview_island(const VopJsonNode& node, const VopRuntimeStore& store) {
    const std::string* variant = map_variant(node, store);
    // A map without a variant is an ordinary slippy map.
    if (!variant) return true;
    if (*variant == "places-hero") {
        // The mode comes only from the store, with no fallback to a prop; until one is set the
        // places hero is not an island.
        const auto* mode = override_text(store, node, "__places_mode");
        return mode && (*mode == "street" || *mode == "satellite");
    }
    // Names not listed here, "geo-footprint" and unknown ones among them, count as islands. A new
    // native studio must be added here as well as to render_ostrivel_map_studio.
    for (std::string_view native : {"time-capsule", "flighty-passport", "camera-forensics",
                                    "privacy-guardrails", "local-ai-impression"})
        if (*variant == native) return false;
    return true;
}

std::optional<VopJsonNode> enrich_map_island_node(const VopJsonNode& node,
                                                  const VopRuntimeStore& store) {
    const std::string* variant = map_variant(node, store);
    if (!variant) return std::nullopt;
    if (*variant == "places-hero") return enrich_places_hero_node(node, store);
    if (*variant == "geo-footprint") return enrich_geo_footprint_node(node, store);
    return std::nullopt;
}

}  // namespace ostrivel_studios
