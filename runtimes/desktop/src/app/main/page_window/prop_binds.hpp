#pragma once

// Values of file-service paths bound to node props, and how a read value lands in the store.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "runtime/host_fed_specs.hpp"

class VopRuntimeStore;

namespace page_window {

// A string that, trimmed, looks like a JSON array or object and parses becomes that value;
// every other value stays as read.
core::JsonValue normalise_bound_value(core::JsonValue value);

// The text a prop override takes: empty for null, the string itself, compact JSON otherwise.
std::string bound_text_form(const core::JsonValue& value);

// Lands one read path's value: the read-value map, then the prop overrides and the node state
// of every bind of that path (the `value` state of a field typed into since its last send is
// left alone).
void land_bound_value(VopRuntimeStore& store, const std::vector<PropBindSpec>& specs,
                      std::string_view path, const core::JsonValue& value);

}  // namespace page_window
