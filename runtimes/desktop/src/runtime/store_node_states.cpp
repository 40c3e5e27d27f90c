/*
 * Holds independent tables keyed by node id, where a write creates or replaces an entry and a
 * lookup answers null or zero for an unknown id without adding one. Dropping a node from one table
 * leaves its entries in the others. The pointers handed out lead into the tables, so they must not
 * be kept past a change to that entry.
 */
#include "runtime/store_node_states.hpp"

#include <utility>

namespace runtime {

const core::JsonObject* NodeStates::own_state(const std::string& node_id) const {
    auto it = states_.find(node_id);
    return it == states_.end() ? nullptr : &it->second;
}

const core::JsonValue* NodeStates::prop_override(const std::string& node_id,
                                                 std::string_view key) const {
    auto it = prop_overrides_.find(node_id);
    return it == prop_overrides_.end() ? nullptr : it->second.find(key);
}

const std::string* NodeStates::src_override(const std::string& node_id) const {
    auto it = src_overrides_.find(node_id);
    return it == src_overrides_.end() ? nullptr : &it->second;
}

std::uint64_t NodeStates::src_generation(const std::string& node_id) const {
    auto it = src_generations_.find(node_id);
    return it == src_generations_.end() ? 0 : it->second;
}

void NodeStates::apply_state_write(std::string_view node_id, std::string key,
                                   core::JsonValue value) {
    states_[std::string(node_id)].insert_or_assign(std::move(key), std::move(value));
}

void NodeStates::override_prop(std::string_view node_id, std::string key, core::JsonValue value) {
    prop_overrides_[std::string(node_id)].insert_or_assign(std::move(key), std::move(value));
}

// Existing overrides not named in `props` remain. Two writes carrying the same "src" raise the
// count by two, which is how a repeated source is noticed.
void NodeStates::override_props(std::string_view node_id, const core::JsonObject& props) {
    core::JsonObject& overrides = prop_overrides_[std::string(node_id)];
    for (const auto& [key, value] : props) overrides.insert_or_assign(key, value);
    if (props.contains("src")) ++src_generations_[std::string(node_id)];
}

void NodeStates::override_src(std::string_view node_id, std::string path) {
    src_overrides_.insert_or_assign(std::string(node_id), std::move(path));
}

// Swaps the whole table: nodes absent from `overrides` lose their path, and an empty map clears
// them all.
void NodeStates::replace_src_overrides(StrMap<std::string> overrides) {
    src_overrides_ = std::move(overrides);
}

void NodeStates::forget_src_override(std::string_view node_id) {
    src_overrides_.erase(std::string(node_id));
}

// The node's entry stays even when its last key goes, so own_state then gives an empty object.
void NodeStates::forget_state_key(std::string_view node_id, std::string_view key) {
    if (auto it = states_.find(std::string(node_id)); it != states_.end()) it->second.erase(key);
}

void NodeStates::forget_node_state(std::string_view node_id) {
    states_.erase(std::string(node_id));
}

void NodeStates::forget_prop_overrides(std::string_view node_id) {
    prop_overrides_.erase(std::string(node_id));
}

}  // namespace runtime
