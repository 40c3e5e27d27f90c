/*
 * Answers structural questions about a page tree by walking it depth first or by reading one prop
 * through the store. No function here writes to a node or keeps state between calls.
 */
#include "render/renderer/page_tree.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

void collect_overlay_nodes(const VopJsonNode& node, std::vector<const VopJsonNode*>& out) {
    if (node.type == "overlay") {
        // Points into the caller's tree, so the result is valid only while those nodes stay in
        // place.
        out.push_back(&node);
        return;
    }
    if (node.children)
        for (const auto& child : *node.children) collect_overlay_nodes(child, out);
}

namespace {
template <class Pred>
bool any_in_subtree(const VopJsonNode& node, const Pred& pred) {
    // The starting node is tested too, before its children, and the first match ends the walk.
    if (pred(node)) return true;
    if (node.children)
        for (const auto& child : *node.children)
            if (any_in_subtree(child, pred)) return true;
    return false;
}
}  // namespace

bool subtree_has_id(const VopJsonNode& node, std::string_view id) {
    return any_in_subtree(node, [&](const VopJsonNode& n) { return n.id == id; });
}

bool subtree_has_content_slot(const VopJsonNode& node) {
    return any_in_subtree(node, [](const VopJsonNode& n) { return n.ref && *n.ref == "content"; });
}

bool layout_dir_is_row(const VopJsonNode& node, runtime::PageView store) {
    const auto* layout = runtime::PropReader(node, store).json("layout");
    if (!layout) return false;
    const std::string* dir = layout->if_string();
    // Both "row" and {"direction": "row"} count; an object without a text direction leaves `dir`
    // null, which reads as not a row.
    if (const auto* obj = layout->if_object())
        if (const auto* d = obj->find("direction")) dir = d->if_string();
    return dir && (*dir == "row" || *dir == "horizontal");
}

bool is_shell_root(const VopJsonNode& root, runtime::PageView store) {
    auto variant = runtime::PropReader(root, store).raw_text("variant");
    return (variant &&
            (*variant == "fluid-workspace-shell" || *variant == "computer-desktop-shell")) ||
           root.type == "wm" || root.type == "app-shell";
}

}  // namespace renderer
