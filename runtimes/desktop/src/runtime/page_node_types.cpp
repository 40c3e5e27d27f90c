#include "runtime/page_node_types.hpp"
#include "runtime/prop_reader.hpp"

#include <algorithm>

#include "core/vop_node.hpp"

namespace runtime {

void PageNodeTypes::add(const VopJsonNode& tree) {
    // Nearly every node repeats the type before it, which then needs no lookup.
    const std::string* last = nullptr;
    auto visit = [&](const auto& self, const VopJsonNode& node) -> void {
        if (!last || *last != node.type) {
            types_.insert(node.type);
            last = &node.type;
        }
        if (!ambient_ && node.props && PropReader(node).raw_text("ambient")) ambient_ = true;
        if (!view_background_ && node.type == "view" && node.props &&
            PropReader(node).has("background"))
            view_background_ = true;
        if (node.children)
            for (const auto& child : *node.children) self(self, child);
    };
    visit(visit, tree);
}

bool PageNodeTypes::holds_any(std::initializer_list<std::string_view> types) const {
    return std::ranges::any_of(types, [&](std::string_view type) { return holds(type); });
}

}  // namespace runtime
