#pragma once

// The argument object that event steps receive when a page reacts to a file-service entry,
// and the field lookups used for it and for the explorer's card fields and templates.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "runtime/hox_entry.hpp"

namespace runtime {

// {"path", "id", "entry": the serialised entry, "item": content's keys, then meta's keys that
// content lacks, then `id`, `path` and `name` (the display title) where still missing}.
core::JsonObject build_entry_event_args(const HoxEntry& entry);

// The same, with the node's `derive` rules (a result name to a first-of or map rule) evaluated
// against the entry and added inside `entry` under `_derived`. Without rules, unchanged.
core::JsonObject build_entry_event_args_with_derive(const HoxEntry& entry,
                                                    const core::JsonObject* derive);

// A field of the entry as text: "id" and "path" as they are; "content.x.y" and "meta.x.y" in
// that object only; any other dotted name in content, then in meta. The name is trimmed;
// strings are trimmed and count as nothing when empty; null is nothing; booleans, numbers,
// arrays and objects give their compact JSON text.
std::optional<std::string> resolve_entry_field_str(const HoxEntry& entry, std::string_view name);

// Follows a dotted path (every "." splits, empty segments included) through nested objects
// and renders the value found as field text. Arrays are not indexed.
std::optional<std::string> lookup_nested_map_value(const core::JsonObject& object,
                                                   std::string_view path);

}  // namespace runtime
