#pragma once

// The acquire-from node: one line about the source a URL parameter of the page names, drawn from
// the answer the page window fetched into the store's acquire-from cache.

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// The empty element until an answer for the node's current key is cached, and when the cached
// answer holds nothing.
ui::Element render_acquire_from(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const UiCx& cx);

}  // namespace renderer
