// The toast joins two parts: the chrome shows it, and the node state keeps whether its Details
// control is open (steps write that like any node's state).

#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"

void VopRuntimeStore::show_toast(std::string text, std::string intent, std::string detail) {
    show_toast(PageToast{std::move(text), std::move(intent), env_.now(), std::move(detail)});
}

void VopRuntimeStore::show_toast(PageToast toast) {
    page_chrome_.put_toast(std::move(toast));
    // A new toast opens with its details closed.
    node_states_.apply_state_write(std::string(kToastNodeId),
                                   std::string(runtime::state_key::kDetailsOpen), false);
    node_states_.apply_state_write(std::string(kToastNodeId),
                                   std::string(runtime::state_key::kDismissed), false);
}

bool VopRuntimeStore::toast_dismissed() const {
    const core::JsonObject* state = node_states_.own_state(std::string(kToastNodeId));
    const core::JsonValue* dismissed = state ? state->find(runtime::state_key::kDismissed) : nullptr;
    return dismissed && dismissed->if_bool() && *dismissed->if_bool();
}

bool VopRuntimeStore::toast_details_open() const {
    const core::JsonObject* state = node_states_.own_state(std::string(kToastNodeId));
    const core::JsonValue* open = state ? state->find(runtime::state_key::kDetailsOpen) : nullptr;
    return open && open->if_bool() && *open->if_bool();
}

bool VopRuntimeStore::expire_toast(std::chrono::milliseconds age) {
    if (toast_dismissed()) return page_chrome_.take_down_toast(env_.now(), std::chrono::milliseconds(0));
    if (page_chrome_.toast() && page_chrome_.toast()->stays()) return false;
    return !toast_details_open() && page_chrome_.take_down_toast(env_.now(), age);
}
