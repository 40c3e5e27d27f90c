#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "runtime/embed_namespace.hpp"

// Grafting an embedded tinket page into a host page, on the JSON form of both trees: the grafted
// subtree's ids, the references to them and its translation keys move into the embed's namespace
// (its label), and its auth capabilities are removed.
namespace runtime {

// Rewrites, in every string inside `value` (keys untouched): "$t(key)" to "$t(label.key)";
// "$args.name" for a mirrored id; "$session.statePath/name" and (inside events only)
// "$input.name" for an embedded id other than the label.
void rewrite_value_strings(core::JsonValue& value, std::string_view label,
                           const IdSet& embedded_ids, const IdSet& mirrored_ids, bool in_events);

// The grafted form of `page_tree` (a written node) for the embed node `embed` (a written node):
// its root takes the label as id and the embed's props, visibility and source seed. The
// namespace the ids were renamed by goes to `names` when given.
core::JsonValue graft_embedded_page_json(const core::JsonValue& embed, core::JsonValue page_tree,
                                         std::string_view label, EmbedNamespace* names = nullptr);

}  // namespace runtime
