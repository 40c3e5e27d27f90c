#pragma once

// The chrome of app pages: the three-pane shell (`app-shell`), the header (`app-header`) with its
// navigation, controls and user menu, and the footer (`app-footer`).

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_app_header(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx);
ui::Element render_app_shell(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx);
ui::Element render_app_footer(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx);

// How many of the nodes have the `variant` "app-shell-prop-group".
std::size_t app_shell_prop_group_count(std::span<const VopJsonNode> nodes, runtime::PageView store);

// Whether the store shows the daemon page the href names (query, fragment and trailing slashes
// ignored); false without an href, without a daemon page and while the sign-in view is shown.
bool is_current_daemon_page(runtime::PageView store, std::optional<std::string_view> href);

// A brand logo found in the image sources, with its own size in pixels.
struct ChromeLogo {
    ui::ImageRef image;
    float width = 1, height = 1;
};
// The logo text of a brand object for the dark flag: `logoDark` when dark and not empty, else
// `logo`.
std::optional<std::string_view> brand_logo_text(const core::JsonValue& brand, bool dark);
// An SVG data URI rasterised, else the picture fetched for the logo text.
std::optional<ChromeLogo> find_chrome_logo(runtime::PageView store, std::string_view text,
                                           const core::JsonObject& scope);

}  // namespace renderer
