#pragma once

// Views of one file-service path from what the store has already fetched: the `hox-stat` card
// with its DETAILS and ABOUT sections, and the `hox-preview` (the image, a directory summary or a
// one-line description). Neither fetches.

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_hox_stat(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const UiCx& cx);
ui::Element render_hox_preview(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const UiCx& cx);

}  // namespace renderer
