/*
 * Handles the page interactions that can be settled in the store alone. Each handler passes its
 * arguments to the store's node states, list controls, action states or event dispatch, then
 * raises changed_, whatever the store did with the call. The flag stays up until take_changed
 * reads it, so several calls between two reads count as one change.
 */
#include "store_host.hpp"

#include "runtime/embed_namespace.hpp"
#include "runtime/state_keys.hpp"

namespace kel_render {

void StoreHost::vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) {
    store_.node_states().apply_state_write(node_id, std::move(key), std::move(value));
    changed_ = true;
}

void StoreHost::vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) {
    store_.node_states().override_prop(node_id, std::move(prop), std::move(value));
    changed_ = true;
}

void StoreHost::vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                                    core::JsonObject args) {
    // Done before the dispatch, because dispatch_events is given no origin to resolve embedded
    // targets with.
    runtime::resolve_embedded_step_targets(store_.bundle().embeds, origin, steps);
    (void)store_.dispatch_events(steps, args);
    changed_ = true;
}

void StoreHost::vop_select_tab(std::string node_id, std::uint64_t index) {
    store_.list_controls().select_tab(std::move(node_id), index);
    changed_ = true;
}

void StoreHost::vop_select_item(std::string list_id, std::string item_path,
                                renderer::EventSteps steps, core::JsonObject args) {
    store_.list_controls().select_item(std::move(list_id), std::move(item_path));
    (void)store_.dispatch_events(steps, args);
    changed_ = true;
}

// Just the key and the store's clock are used, and the outcome is discarded: a confirming press
// runs neither step list.
void StoreHost::vop_arm_or_confirm_action(std::string confirm_key, std::string, core::JsonValue,
                                          renderer::EventSteps, std::vector<std::string>,
                                          renderer::EventSteps, core::JsonObject) {
    // The first press arms the button; the second would run the action on the daemon.
    (void)store_.action_states().arm_or_confirm(confirm_key, store_.env().now());
    changed_ = true;
}

void StoreHost::vop_set_list_mode(std::string node_id, std::string mode) {
    store_.list_controls().set_mode(std::move(node_id), std::move(mode));
    changed_ = true;
}

// Opening the row is a plain node state write, with the window unused.
void StoreHost::vop_explorer_open_mkdir(std::string node_id, ui::Window*) {
    store_.node_states().apply_state_write(node_id, std::string(runtime::state_key::kMkdirOpen),
                                           true);
    changed_ = true;
}

}  // namespace kel_render
