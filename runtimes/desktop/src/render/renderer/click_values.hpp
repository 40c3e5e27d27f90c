#pragma once

// Readers shared by the prepared clicks of actions and list rows: steps from event bindings and
// props, the reload list, and the step that runs an exec action.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "runtime/prop_reader.hpp"

struct VopJsonNode;

namespace renderer {

// The steps of the node's binding for `event`; empty without one, or when every step is empty.
std::vector<VopEventStep> event_steps(const VopJsonNode& node, std::string_view event);
// A prop holding an array that reads as steps; empty when absent, of another type, or when any
// element is not a step.
std::vector<VopEventStep> prop_steps(const runtime::PropReader& read, std::string_view key);
// The string elements of an array prop, in order.
std::vector<std::string> prop_string_list(const runtime::PropReader& read, std::string_view key);
// A copy of the first step whose `exec` is not blank.
std::optional<VopEventStep> first_exec_step(const std::vector<VopEventStep>& steps);

}  // namespace renderer
