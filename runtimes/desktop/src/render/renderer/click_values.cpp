/*
 * Reads event steps and string lists out of a node's events and props for code that handles
 * clicks. Absent or wrongly shaped input gives an empty result rather than an error.
 */
#include "render/renderer/click_values.hpp"

#include <algorithm>

#include "core/vop_node.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {

std::vector<VopEventStep> event_steps(const VopJsonNode& node, std::string_view event) {
    if (!node.events) return {};
    auto it = node.events->find(std::string(event));
    if (it == node.events->end()) return {};
    auto steps = it->second.steps();
    // An empty array reads as one step with every key absent; it names nothing to run.
    if (std::ranges::all_of(steps, [](const VopEventStep& s) { return s == VopEventStep{}; }))
        return {};
    return steps;
}

std::vector<VopEventStep> prop_steps(const runtime::PropReader& read, std::string_view key) {
    const auto* value = read.json(key);
    if (!value || !value->is_array()) return {};
    // If the list can't be deserialized, none of its steps are returned.
    auto steps = VopEventStep::deserialize_list(*value);
    return steps ? std::move(*steps) : std::vector<VopEventStep>{};
}

// Elements that aren't strings are skipped, while order and duplicates are kept.
std::vector<std::string> prop_string_list(const runtime::PropReader& read, std::string_view key) {
    std::vector<std::string> out;
    const auto* value = read.json(key);
    if (const auto* array = value ? value->if_array() : nullptr)
        for (const auto& item : *array)
            if (const auto* s = item.if_string()) out.push_back(*s);
    return out;
}

// A step whose exec is blank is passed over like one without exec. The result is a copy,
// independent of the list.
std::optional<VopEventStep> first_exec_step(const std::vector<VopEventStep>& steps) {
    for (const auto& step : steps)
        if (step.exec && !runtime::is_blank(*step.exec)) return step;
    return std::nullopt;
}

}  // namespace renderer
