#pragma once

// What the page window records about the actions it runs: exec states, two-step confirmations,
// service-call cooldowns and waits, auth polls, bound values and the field to focus next. Plain
// data: the operations that read the clock are handed the instant.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/json.hpp"
#include "runtime/store_env.hpp"
#include "runtime/str_tables.hpp"

// The daemon client's record of one running poll; the store only keeps it.
struct PollSession;

// Progress of one exec action started from an action node.
struct ActionExecState {
    enum class Kind : std::uint8_t { Connecting, Done, Failed };
    Kind kind = Kind::Connecting;
    runtime::Instant at{};  // when it finished (Done and Failed)

    static ActionExecState connecting() { return {}; }
    static ActionExecState done(runtime::Instant at) { return {Kind::Done, at}; }
    static ActionExecState failed(runtime::Instant at) { return {Kind::Failed, at}; }

    // The text on the action node: always while connecting, the done text for 1.2 s and the
    // failed text for 2.4 s after the instant; nothing after that.
    std::optional<std::string> label(std::string_view locale, runtime::Instant now) const;

    friend bool operator==(const ActionExecState& a, const ActionExecState& b) {
        return a.kind == b.kind && (a.kind == Kind::Connecting || a.at == b.at);
    }
};

struct Cooldown {
    runtime::Instant started{};
    std::uint32_t seconds = 0;
};

namespace runtime {

class ActionStates {
public:
    // An arm of a two-step confirmation counts for this long.
    static constexpr std::chrono::milliseconds kConfirmWindow{6000};

    // ---- read ----
    // The exec action running or just finished under each state key.
    const StrMap<ActionExecState>& exec_states() const { return exec_states_; }
    // When each two-step confirmation was armed; an arm counts for kConfirmWindow.
    const StrMap<Instant>& armed_confirms() const { return armed_confirms_; }
    const StrMap<Cooldown>& cooldowns() const { return cooldowns_; }
    // Whole seconds left of the key's cooldown at `now`; zero without one or once it ran out.
    std::uint32_t cooldown_remaining(std::string_view key, Instant now) const;
    // How long the first click of a two-step confirmation stays armed after `now`; zero when
    // the key is not armed or its arm has run out.
    std::chrono::milliseconds confirm_time_left(const std::string& key, Instant now) const;
    // Nodes whose service call is waiting for its answer.
    const StrSet& service_calls_busy() const { return service_calls_busy_; }
    const StrMap<std::shared_ptr<PollSession>>& polls() const { return polls_; }
    // The latest value of each bound source, by source path.
    const StrMap<core::JsonValue>& prop_bind_values() const { return prop_bind_values_; }
    // The field the next frame focuses.
    const std::optional<std::string>& focus_request() const { return focus_request_; }

    // ---- change ----
    void set_exec_state(std::string key, ActionExecState state);
    // Drops the key's state only while it is still this one: a newer run keeps its own.
    void clear_exec_state(const std::string& key, const ActionExecState& state);
    // The first click of a two-step confirmation arms it at `now` and answers false; a second
    // click while it is armed disarms it and answers true (run the action). Lapsed arms go first.
    bool arm_or_confirm(const std::string& key, Instant now);
    void disarm_confirm(const std::string& key);
    // A service call's button waits `seconds` from `now` before it can be used again.
    void start_cooldown(std::string key, std::uint32_t seconds, Instant now);
    void drop_finished_cooldowns(Instant now);
    // False when the node's call is already waiting for its answer.
    bool begin_service_call(const std::string& node_id);
    void end_service_call(const std::string& node_id);
    void keep_poll_session(std::string node_id, std::shared_ptr<PollSession> session);
    void record_bound_value(std::string path, core::JsonValue value);
    // After a write the bound sources are read again, so their old values go.
    void forget_bound_values();
    void request_focus(std::string node_id);
    std::optional<std::string> take_focus_request();

private:
    StrMap<ActionExecState> exec_states_;
    StrMap<Instant> armed_confirms_;
    StrMap<Cooldown> cooldowns_;
    StrSet service_calls_busy_;
    StrMap<std::shared_ptr<PollSession>> polls_;
    StrMap<core::JsonValue> prop_bind_values_;
    std::optional<std::string> focus_request_;
};

}  // namespace runtime
