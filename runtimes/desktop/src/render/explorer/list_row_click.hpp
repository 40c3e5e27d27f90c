#pragma once

// The prepared click of one explorer row drawn from a template node, and the arguments of
// path-based list events. Built while rendering; the click only replays the values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "runtime/page_view.hpp"

struct VopJsonNode;
struct HoxEntry;

namespace renderer {

class VopHost;

struct ListRowClick {
    std::string list_id;
    std::string entry_path;
    std::vector<VopEventStep> select_steps;
    std::vector<VopEventStep> deselect_steps;
    std::vector<VopEventStep> apply_result;
    std::vector<std::string> reload_on_success;
    core::JsonObject event_args;
    std::optional<VopEventStep> exec_step;
    core::JsonValue exec_args;
    // Set when the exec's arguments could not be built (their generated values need the random
    // source); the row then selects without running the exec.
    std::optional<std::string> exec_args_error;

    ListRowClick() = default;
    // The list node, the row's template node, the row's entry and the store.
    ListRowClick(const VopJsonNode& list, const VopJsonNode& item_template, const HoxEntry& entry,
                 runtime::PageView store);

    // What the row's click does: toggle the selection and run the select or deselect steps, or
    // select the row and run its exec action.
    void run(VopHost& host) const;
};

// {"path": path}
core::JsonObject build_path_event_args(std::string_view path);

}  // namespace renderer
