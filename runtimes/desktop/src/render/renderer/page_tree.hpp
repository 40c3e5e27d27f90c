#pragma once

// Pure queries over a page tree shared by several renderers.

#include <string_view>
#include <vector>

#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// Every overlay node in document order; an overlay's own subtree is not searched.
void collect_overlay_nodes(const VopJsonNode& node, std::vector<const VopJsonNode*>& out);
bool subtree_has_id(const VopJsonNode& node, std::string_view id);
bool subtree_has_content_slot(const VopJsonNode& node);
bool layout_dir_is_row(const VopJsonNode& node, runtime::PageView store);
// A page root that fills the window itself: a workspace or desktop shell variant, a window
// manager or an app shell.
bool is_shell_root(const VopJsonNode& root, runtime::PageView store);

}  // namespace renderer
