/*
 * Answers which shell a node's steps write to. enclosing_shell_id starts from the session's
 * current page in the bundle, then asks the current render memo if there is one, and otherwise
 * walks the tree through find_shell. An id found in no shell falls back to the page root's id.
 */
#include "render/renderer/enclosing_shell.hpp"

#include "core/vop_node.hpp"
#include "render/renderer/page_render_memo.hpp"
#include "render/renderer/page_tree.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

constexpr int kMaxDepth = 128;  // the JSON reader's nesting limit

std::optional<std::string> find_shell(const VopJsonNode& node, std::string_view id, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    // Children are searched before the node itself, so with nested shells the inner one answers.
    if (node.children)
        for (const auto& child : *node.children)
            if (auto found = find_shell(child, id, depth + 1)) return found;
    if (node.type == "app-shell" && !node.id.empty() && subtree_has_id(node, id)) return node.id;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_enclosing_app_shell_id(const VopJsonNode& root,
                                                       std::string_view id) {
    return find_shell(root, id, 0);
}

std::string enclosing_shell_id(runtime::PageView store, std::string_view id) {
    const auto page = store.bundle().pages.find(store.page_session().current_page());
    if (page == store.bundle().pages.end()) return {};
    const VopJsonNode& root = page->second;
    if (!id.empty()) {
        // With a memo present a miss is final: the tree is not walked as well.
        if (auto* memo = PageRenderMemo::current()) {
            const auto& ids = memo->app_shell_ids(root);
            if (auto it = ids.find(std::string(id)); it != ids.end()) return it->second;
        } else if (auto found = find_enclosing_app_shell_id(root, id)) {
            return std::move(*found);
        }
    }
    return root.id;
}

}  // namespace renderer
