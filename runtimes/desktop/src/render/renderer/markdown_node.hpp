#pragma once

// The `markdown` node: its source (with a Chinese variant), expanded unless verbatim or in
// reader mode, drawn with the standard or the reader typography; pictures come from the images
// the window has fetched, in-app links navigate, web links are copied, code blocks get a Copy.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_vop_markdown_node(const VopJsonNode& node, runtime::PageView store,
                                     VopTheme theme, const core::JsonObject& scope,
                                     const core::JsonObject& ctx, const UiCx& cx);

}  // namespace renderer
