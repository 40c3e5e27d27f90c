#pragma once

// Small readers shared by the data-widget renderers: members of object props and the ids made for
// nodes without one.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "ui/element.hpp"

namespace renderer {

// The member of an object value, or nothing for other values and missing keys.
inline const core::JsonValue* member(const core::JsonValue* object, std::string_view key) {
    const auto* obj = object ? object->if_object() : nullptr;
    return obj ? obj->find(key) : nullptr;
}

inline std::optional<std::string_view> member_str(const core::JsonValue* object,
                                                  std::string_view key) {
    const auto* v = member(object, key);
    if (const auto* s = v ? v->if_string() : nullptr) return *s;
    return std::nullopt;
}

// Only JSON true counts: "true" and 1 leave a flag off.
inline bool member_is_true(const core::JsonValue* object, std::string_view key) {
    const auto* v = member(object, key);
    return v && v->is_bool() && v->as_bool();
}

// The `id` text of the context's `entry` object; empty outside list rows.
std::string context_entry_id(const core::JsonObject& ctx);

// The prefix and the node record's address in lowercase hexadecimal: stable while the page tree
// stays loaded, distinct among the nodes drawn.
std::string node_address_id(std::string_view prefix, const VopJsonNode& node);

// The framed card of data widgets and surfaces: a full-width column on the surface colour with
// the medium radius, a 1 px border and its content clipped.
ui::Element card_shell(const VopTheme& theme);

}  // namespace renderer
