#include "render/renderer/page_render_memo.hpp"

#include <string_view>

#include "core/vop_node.hpp"

namespace renderer {
namespace {

thread_local PageRenderMemo* g_current = nullptr;

// Trees come from the JSON reader, which stops nesting at this depth; deeper nodes are not indexed.
constexpr int kMaxDepth = 128;

void index_shells(const VopJsonNode& node, const std::string* shell, int depth,
                  std::unordered_map<std::string, std::string>& out) {
    if (depth > kMaxDepth) return;
    if (node.type == "app-shell" && !node.id.empty()) shell = &node.id;
    if (node.children)
        for (const auto& child : *node.children) index_shells(child, shell, depth + 1, out);
    // Children first, so the innermost shell of an id given twice is kept.
    if (shell && !node.id.empty()) out.try_emplace(node.id, *shell);
}

}  // namespace

PageRenderMemo::PageRenderMemo() : previous_(g_current) {
    g_current = this;
}
PageRenderMemo::~PageRenderMemo() {
    g_current = previous_;
}

PageRenderMemo* PageRenderMemo::current() {
    return g_current;
}

const std::unordered_map<std::string, std::string>& PageRenderMemo::app_shell_ids(
    const VopJsonNode& root) {
    if (shell_root_ != &root) {
        shell_ids_.clear();
        index_shells(root, nullptr, 0, shell_ids_);
        shell_root_ = &root;
    }
    return shell_ids_;
}

}  // namespace renderer
