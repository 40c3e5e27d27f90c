#pragma once

// The `view` node: the container of every page.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

ui::Element render_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx);

// Whether the node's `style.flex` asks it to grow (a first word above 0).
bool style_flex_grows(const runtime::PropReader& node);

}  // namespace renderer
