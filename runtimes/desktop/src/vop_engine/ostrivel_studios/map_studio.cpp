#include "vop_engine/ostrivel_studios/map_studio.hpp"

#include <string_view>

#include "vop_engine/runtime/store.hpp"

namespace ostrivel_studios {

std::optional<ui::Element> render_ostrivel_map_studio(const VopJsonNode&, const VopRuntimeStore&,
                                                      VopTheme, const core::JsonObject&,
                                                      const core::JsonObject&,
                                                      const renderer::UiCx&) {
    return std::nullopt;
}

bool map_uses_slippy_webview_island(const VopJsonNode& node, const VopRuntimeStore& store) {
    const core::JsonObject* overrides = nullptr;
    if (auto it = store.prop_overrides.find(node.id); it != store.prop_overrides.end())
        overrides = &it->second;
    const std::string* variant = nullptr;
    if (overrides)
        if (const auto* v = overrides->find("variant")) variant = v->if_string();
    if (!variant && node.props)
        if (const auto* v = node.props->find("variant")) variant = v->if_string();
    if (!variant) return true;
    if (*variant == "places-hero") {
        const auto* mode = overrides ? overrides->find("__places_mode") : nullptr;
        const auto* text = mode ? mode->if_string() : nullptr;
        return text && (*text == "street" || *text == "satellite");
    }
    for (std::string_view native : {"time-capsule", "flighty-passport", "camera-forensics",
                                    "privacy-guardrails", "local-ai-impression"})
        if (*variant == native) return false;
    return true;
}

}  // namespace ostrivel_studios
