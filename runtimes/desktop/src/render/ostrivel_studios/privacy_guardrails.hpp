#pragma once

// The privacy guardrails panel of a `map` node: four sharing preferences the user switches on
// and off, kept in the node's per-node prop overrides. Nothing reads them yet, and the panel says
// so rather than presenting them as enforced.

#include <array>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

struct PrivacyRule {
    std::string_view key;  // the override key, also the name a future enforcer would read
    std::string_view label;
};

inline constexpr std::array<PrivacyRule, 4> kPrivacyRules{{
    {"stripNearHomeAndSchool", "Strip GPS coordinates near Home & School geofences"},
    {"protectChildrenPhotos", "Protect family & children portraits from public export"},
    {"blockIntimateOrPrivate", "Block private / sensitive frames from shared stories"},
    {"warnCloseUpPortraits", "Warn before sharing close-up biometric portraits"},
}};

// A rule is on unless it reads as the JSON boolean false: the node's override under its key, else
// its own prop.
bool privacy_rule_on(const VopJsonNode& node, runtime::PageView store, std::string_view key);

ui::Element render_privacy_guardrails_panel(const VopJsonNode& node, runtime::PageView store,
                                            VopTheme theme, const renderer::UiCx& cx);

}  // namespace ostrivel_studios
