#pragma once

// The places where other renderer families draw parts of a view: the app bar menu, the locale
// utility of an app bar and the widgets a whole `variant` draws in place. An empty hook leaves
// the view drawn as an ordinary container.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/render_input.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// What a widget drawn in place of a view gets: the view's own inputs with its subtree theme and
// the context it passes to its children, its gap, and its container as built so far (which a
// widget may keep and add to).
struct ViewWidgetCall : RenderInput {
    float gap;
    ui::Element& base;
};
// The widget's element, or nothing when it declines the node (then the view draws as usual).
using ViewWidget = std::function<std::optional<ui::Element>(ViewWidgetCall&)>;

using ViewPartRenderer = std::function<ui::Element(const VopJsonNode& node, runtime::PageView store,
                                                   VopTheme theme, const core::JsonObject& scope,
                                                   const core::JsonObject& ctx, const UiCx& cx)>;

struct ViewHooks {
    // The whole view of variant "app-bar-menu" (inherited theme, context as received).
    ViewPartRenderer app_bar_menu;
    // The globe button and popover of an "app-shell-bar-utility" row, drawn in place of its
    // first "app-shell-locale-btn" child (subtree theme, the children's context).
    ViewPartRenderer locale_utility;
    // Widgets by whole variant.
    std::unordered_map<std::string, ViewWidget> widgets;
};
// Filled at start-up, before any window renders.
ViewHooks& view_hooks();

}  // namespace renderer
