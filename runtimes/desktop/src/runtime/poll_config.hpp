#pragma once

// An auth poll declared by a node: the service call a page repeats until a stop condition, a
// terminal status or its limits end it. The store lists these for the visible page; the daemon
// client runs them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

struct PollConfig {
    std::string node_id;
    core::JsonValue service_call;
    std::chrono::milliseconds interval{0};
    std::uint32_t max_attempts = 0;  // 0: no attempt limit
    std::optional<std::chrono::milliseconds> max_duration;
    core::JsonObject args;
    std::optional<std::string> require_arg;
    std::optional<core::JsonObject> until;
    std::optional<core::JsonValue> apply_result;
    std::optional<core::JsonObject> status_apply_result;
    std::optional<core::JsonValue> match_apply_result;
    std::optional<core::JsonValue> success_apply_result;
    std::optional<core::JsonValue> failure_apply_result;
    std::optional<core::JsonValue> after_success;
    std::optional<std::string> href_on_success;
    std::optional<std::string> href_on_success_fallback;
    std::optional<std::uint64_t> redirect_delay_ms;
    bool immediate = true;

    // None unless `poll` is an object with a service call, an interval of at least 200 ms and an
    // attempt or time limit.
    static std::optional<PollConfig> from_props(std::string_view node_id, const core::JsonObject& props);

    bool operator==(const PollConfig&) const = default;
};
