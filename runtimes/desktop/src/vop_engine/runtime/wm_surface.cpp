/*
 * Derives a surface's display name from its props or id, and builds on that name for the key when
 * the id is empty.
 */
#include "vop_engine/runtime/wm_surface.hpp"

#include <string_view>

#include "vop_engine/core/vop_node.hpp"

namespace renderer {

std::string wm_surface_name(const VopJsonNode& surface) {
    if (auto name = surface.prop_str("surfaceName")) return std::string(*name);
    if (auto title = surface.prop_str("title")) return std::string(*title);
    constexpr std::string_view kPrefix = "wm-surface-";
    std::string_view id = surface.id;
    while (id.starts_with(kPrefix)) id.remove_prefix(kPrefix.size());
    return std::string(id);
}

std::string wm_surface_key(const VopJsonNode& surface, std::size_t index) {
    std::string key = surface.id.empty() ? wm_surface_name(surface) : surface.id;
    // The index keeps equal ids apart: "a" at positions 0 and 1 gives "a-0" and "a-1".
    key += '-';
    key += std::to_string(index);
    return key;
}

}  // namespace renderer
