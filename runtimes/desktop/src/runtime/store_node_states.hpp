#pragma once

// What the page wrote over its trees, by node id: each node's state, the props written over the
// tree's, the file-service paths given in place of a node's `src` and how often a step gave a
// node a new source. Reading a prop or state as the page shows it joins these with the tree,
// which the store does.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "runtime/str_tables.hpp"

namespace runtime {

class NodeStates {
public:
    // ---- read ----
    // What steps, inputs and bound sources wrote into each node's state, over the state its
    // tree declares.
    const StrMap<core::JsonObject>& states() const { return states_; }
    // One node's written state; none when nothing was written for it.
    const core::JsonObject* own_state(const std::string& node_id) const;
    // Props written over the tree's: step `props` writes, bound sources, swipes and the
    // renderers' own controls.
    const StrMap<core::JsonObject>& prop_overrides() const { return prop_overrides_; }
    // One prop's override, whatever its kind; none without one.
    const core::JsonValue* prop_override(const std::string& node_id, std::string_view key) const;
    // File-service paths steps and navigation gave nodes in place of their `src`.
    const StrMap<std::string>& src_overrides() const { return src_overrides_; }
    const std::string* src_override(const std::string& node_id) const;
    // How many step `props` writes carried a node's "src": a frame reloads at each new count,
    // even when the URL is the same.
    std::uint64_t src_generation(const std::string& node_id) const;

    // ---- change ----
    // Writes one key of a node's state. The state steps (`set.state`, `add`, `toggle`, `open`,
    // `close`), navigation, typed text and every write from outside the store come through here.
    void apply_state_write(std::string_view node_id, std::string key, core::JsonValue value);
    // One prop written over the tree's (a bound source, a swipe, a renderer's control).
    void override_prop(std::string_view node_id, std::string key, core::JsonValue value);
    // A step's `props` write: every member over the tree's, and one carrying "src" counts a new
    // source for the node.
    void override_props(std::string_view node_id, const core::JsonObject& props);
    // The file-service path a node shows in place of its `src` (already confined to its root).
    void override_src(std::string_view node_id, std::string path);
    // The paths given in place of `src` as a page of the history kept them (a page switch drops
    // them, going back restores that page's).
    void replace_src_overrides(StrMap<std::string> overrides);
    void forget_src_override(std::string_view node_id);
    // The node goes back to what its tree declares: its written state, or its prop overrides
    // (tests start cases over with them; no page step asks for it yet).
    void forget_node_state(std::string_view node_id);
    // One key of a node's written state goes, so the tree's declared value shows again.
    void forget_state_key(std::string_view node_id, std::string_view key);
    void forget_prop_overrides(std::string_view node_id);

private:
    StrMap<core::JsonObject> states_;
    StrMap<core::JsonObject> prop_overrides_;
    StrMap<std::string> src_overrides_;
    StrMap<std::uint64_t> src_generations_;
};

}  // namespace runtime
