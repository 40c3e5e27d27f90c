#pragma once

// What a page's trees hold anywhere below their roots, every child list included whatever a walk
// would prune (closed overlays, inactive tabs, a list's item templates): the walks that look for a
// few node types pass over a page that holds none of them without working out any node's state.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

struct VopJsonNode;

namespace runtime {

class PageNodeTypes {
public:
    // Adds the types of the tree's nodes, the root's included.
    void add(const VopJsonNode& tree);

    bool holds(std::string_view type) const { return types_.find(type) != types_.end(); }
    bool holds_any(std::initializer_list<std::string_view> types) const;
    // Some node names an ambient scene (a string `ambient` prop).
    bool names_ambient_scene() const { return ambient_; }
    // Some view carries a `background` prop of its own (its poster or picture is fetched).
    bool names_view_background() const { return view_background_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> types_;
    bool ambient_ = false;
    bool view_background_ = false;
};

}  // namespace runtime
