#pragma once

// Two popover controls page authors build from plain views in an application bar: the
// "app-bar-menu" button with the popover of its "app-bar-menu-popover" child, and the globe
// button with the locale list of an "app-shell-bar-utility" row. Their open flags live in the
// view's node state.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// The whole "app-bar-menu" view (inherited theme, context as the view received it).
ui::Element render_app_bar_menu(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const UiCx& cx);

// The globe button and locale popover of an "app-shell-bar-utility" view, drawn in place of its
// first "app-shell-locale-btn" child (subtree theme, the children's context).
ui::Element render_locale_utility(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx);

// The locale a locale child stands for: the `locale` of the first step of its click binding,
// else the part of its id after the last hyphen.
std::string locale_child_code(const VopJsonNode& child);

}  // namespace renderer
