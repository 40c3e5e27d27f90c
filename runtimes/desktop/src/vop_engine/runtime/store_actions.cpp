// What the page window records about the actions it runs: exec states, two-step confirmations,
// service-call cooldowns and waits, auth polls, bound values and the field to focus next.

#include "vop_engine/runtime/store.hpp"

void VopRuntimeStore::set_exec_state(std::string key, ActionExecState state) {
    exec_states_.insert_or_assign(std::move(key), state);
}

// Erases only while the stored state still equals the given one, so a late clear for an older
// state leaves a newer one in place.
void VopRuntimeStore::clear_exec_state(const std::string& key, const ActionExecState& state) {
    if (auto it = exec_states_.find(key); it != exec_states_.end() && it->second == state)
        exec_states_.erase(it);
}

// The first call for a key arms it and returns false; a second call in time uses up the arming and
// returns true, so a third starts over. Expired keys go first, which makes a late second call
// count as a first one.
bool VopRuntimeStore::arm_or_confirm(const std::string& key) {
    std::erase_if(armed_confirms_, [&](const auto& armed) {
        return confirm_time_left(armed.first) == std::chrono::milliseconds{0};
    });
    if (armed_confirms_.erase(key) > 0) return true;
    armed_confirms_.insert_or_assign(key, env_.now());
    return false;
}

void VopRuntimeStore::disarm_confirm(const std::string& key) {
    armed_confirms_.erase(key);
}

void VopRuntimeStore::start_cooldown(std::string key, std::uint32_t seconds) {
    cooldowns_.insert_or_assign(std::move(key), Cooldown{env_.now(), seconds});
}

void VopRuntimeStore::drop_finished_cooldowns() {
    const runtime::Instant now = env_.now();
    std::erase_if(cooldowns_, [&](const auto& cooldown) {
        // Whole seconds are compared: at 29.9 s a 30 s cooldown has 29 elapsed and stays.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - cooldown.second.started);
        return elapsed.count() >= std::int64_t(cooldown.second.seconds);
    });
}

// False means a call for this node is already running. After true, the node stays busy until
// end_service_call.
bool VopRuntimeStore::begin_service_call(const std::string& node_id) {
    return service_calls_busy_.insert(node_id).second;
}

void VopRuntimeStore::end_service_call(const std::string& node_id) {
    service_calls_busy_.erase(node_id);
}

void VopRuntimeStore::keep_poll_session(std::string node_id, std::shared_ptr<PollSession> session) {
    polls_.insert_or_assign(std::move(node_id), std::move(session));
}

void VopRuntimeStore::record_bound_value(std::string path, core::JsonValue value) {
    prop_bind_values_.insert_or_assign(std::move(path), std::move(value));
}

void VopRuntimeStore::forget_bound_values() {
    prop_bind_values_.clear();
}

void VopRuntimeStore::request_focus(std::string node_id) {
    focus_request_ = std::move(node_id);
}

// Reading empties the request, so it is handed out once.
std::optional<std::string> VopRuntimeStore::take_focus_request() {
    return std::exchange(focus_request_, std::nullopt);
}
