#pragma once

// What a click on a view does: run its click steps, open an in-app href, or copy a link.

#include <optional>
#include <string>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

struct ViewClick {
    std::string origin;  // the view's node
    EventSteps steps;
    core::JsonObject args;  // the view's cleaned context
    std::optional<std::string> href;
    std::optional<std::string> copy_text;
};

// Nothing when the view has no click of its own (no steps, no usable href, or a list row
// handles the click).
std::optional<ViewClick> view_click_action(const VopJsonNode& node, runtime::PageView store,
                                           const core::JsonObject& scope,
                                           const core::JsonObject& ctx,
                                           const core::JsonObject& child_ctx);

// Steps let the click go on to enclosing elements; an href or a copy stops it there.
void attach_view_click(ui::Element& el, ViewClick click, const UiCx& cx);

}  // namespace renderer
