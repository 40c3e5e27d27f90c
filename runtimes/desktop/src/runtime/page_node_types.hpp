#pragma once

// What a page's trees hold anywhere below their roots, every child list included whatever a walk
// would prune (closed overlays, inactive tabs, a list's item templates): the walks that look for a
// few node types pass over a page that holds none of them without working out any node's state.
// It also says whether anything of the page can show who is signed in, so a session answer that
// reaches none of it needs no rebuild.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/expr.hpp"

struct VopJsonNode;

namespace runtime {

class PageNodeTypes {
public:
    // Adds the types of the tree's nodes, the root's included.
    void add(const VopJsonNode& tree);
    // Adds the page's translations, which a "$t(key)" puts into a text before its references
    // are expanded.
    void add_texts(const core::LocaleTables& tables);

    bool holds(std::string_view type) const { return types_.find(type) != types_.end(); }
    bool holds_any(std::initializer_list<std::string_view> types) const;
    // Some node names an ambient scene (a string `ambient` prop).
    bool names_ambient_scene() const { return ambient_; }
    // Some view carries a `background` prop of its own (its poster or picture is fetched).
    bool names_view_background() const { return view_background_; }
    // Some node can show something of the page session: a header (its user menu names who is
    // signed in, or waits for the answer), or a text, condition, binding, state or step naming a
    // session value. Any mention of one counts, so a doubtful page reads as a reader.
    bool reads_session() const { return session_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> types_;
    bool ambient_ = false;
    bool view_background_ = false;
    bool session_ = false;
};

// Whether a text could name a value of the page session ("session.x", "$session.x",
// "${session.x}"): every reference to one holds "session.".
bool text_mentions_session(std::string_view text);
bool mentions_session(const core::JsonValue& value);
bool mentions_session(const core::JsonObject& object);

}  // namespace runtime
