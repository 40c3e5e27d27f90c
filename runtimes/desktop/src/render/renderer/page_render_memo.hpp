#pragma once

// Values derived from a page tree once per page render and shared by every node drawn in it.
// The memo lives for one render; renderers drawn outside one derive what they need themselves.

#include <string>
#include <unordered_map>

struct VopJsonNode;

namespace renderer {

class PageRenderMemo {
public:
    PageRenderMemo();
    ~PageRenderMemo();
    PageRenderMemo(const PageRenderMemo&) = delete;
    PageRenderMemo& operator=(const PageRenderMemo&) = delete;

    // The memo of the render running on this thread, if any.
    static PageRenderMemo* current();

    // Node id to the id of the innermost app shell that encloses it (a shell maps to itself).
    const std::unordered_map<std::string, std::string>& app_shell_ids(const VopJsonNode& root);

private:
    const VopJsonNode* shell_root_ = nullptr;
    std::unordered_map<std::string, std::string> shell_ids_;
    PageRenderMemo* previous_ = nullptr;
};

}  // namespace renderer
