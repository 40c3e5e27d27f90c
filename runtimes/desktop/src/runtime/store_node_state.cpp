// Node state and the overrides written over a tree: the one place they change.

#include "runtime/store.hpp"

// The pointer leads into the table and dies with the node's entry. A node whose keys were all
// forgotten still has an entry, so the result can be an empty object rather than null.
const core::JsonObject* VopRuntimeStore::own_state(const std::string& node_id) const {
    auto it = node_state_.find(node_id);
    return it == node_state_.end() ? nullptr : &it->second;
}

const core::JsonValue* VopRuntimeStore::prop_override(const std::string& node_id,
                                                      std::string_view key) const {
    auto it = prop_overrides_.find(node_id);
    return it == prop_overrides_.end() ? nullptr : it->second.find(key);
}

// Only the presence of an override counts, so one holding a JSON null still hides the tree's
// value.
const core::JsonValue* VopRuntimeStore::effective_prop(const VopJsonNode& node,
                                                       std::string_view key) const {
    if (const auto* value = prop_override(node.id, key)) return value;
    return node.props ? node.props->find(key) : nullptr;
}

// Unlike effective_prop, an override that is not a string is passed over here. With 5 written over
// "abc", this gives "abc" while effective_prop gives 5.
std::optional<std::string_view> VopRuntimeStore::effective_prop_str(const VopJsonNode& node,
                                                                    std::string_view key) const {
    if (const auto* value = prop_override(node.id, key); value && value->is_string()) {
        return value->as_string();
    }
    return node.prop_str(key);
}

const std::string* VopRuntimeStore::src_override(const std::string& node_id) const {
    auto it = src_overrides_.find(node_id);
    return it == src_overrides_.end() ? nullptr : &it->second;
}

std::uint64_t VopRuntimeStore::src_generation(const std::string& node_id) const {
    auto it = src_generations_.find(node_id);
    return it == src_generations_.end() ? 0 : it->second;
}

// The first write for a node creates its state object, and later writes to the same key replace
// the value.
void VopRuntimeStore::apply_state_write(std::string_view node_id, std::string key,
                                        core::JsonValue value) {
    node_state_[std::string(node_id)].insert_or_assign(std::move(key), std::move(value));
}

void VopRuntimeStore::override_prop(std::string_view node_id, std::string key,
                                    core::JsonValue value) {
    prop_overrides_[std::string(node_id)].insert_or_assign(std::move(key), std::move(value));
}

// Merges into the earlier overrides, so keys absent from `props` keep theirs. A "src" member
// raises the count even if its value is unchanged; override_prop and override_src leave the count
// alone.
void VopRuntimeStore::override_props(std::string_view node_id, const core::JsonObject& props) {
    core::JsonObject& overrides = prop_overrides_[std::string(node_id)];
    for (const auto& [key, value] : props) overrides.insert_or_assign(key, value);
    if (props.contains("src")) ++src_generations_[std::string(node_id)];
}

void VopRuntimeStore::override_src(std::string_view node_id, std::string path) {
    src_overrides_.insert_or_assign(std::string(node_id), std::move(path));
}

// Looks the node up with find, so forgetting a key of an unknown node adds no empty entry.
void VopRuntimeStore::forget_state_key(std::string_view node_id, std::string_view key) {
    if (auto it = node_state_.find(std::string(node_id)); it != node_state_.end())
        it->second.erase(key);
}

void VopRuntimeStore::forget_node_state(std::string_view node_id) {
    node_state_.erase(std::string(node_id));
}

// The source count stays, so it never falls back to a number already seen.
void VopRuntimeStore::forget_prop_overrides(std::string_view node_id) {
    prop_overrides_.erase(std::string(node_id));
}
