#pragma once

// The running state of one auth poll and the decisions at each tick and answer. The page window
// owns the timers and the calls; these functions only say what to do next.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "net/auth_caps/service_answer.hpp"
#include "runtime/poll_config.hpp"
#include "runtime/store_env.hpp"

struct PollEffect {
    enum class Kind { Apply, Finished };
    Kind kind = Kind::Apply;
    core::JsonValue steps;  // Apply only
    core::JsonValue value;  // the bound result, or the finishing answer

    static PollEffect apply(core::JsonValue steps, core::JsonValue value) {
        return {Kind::Apply, std::move(steps), std::move(value)};
    }
    static PollEffect finished(core::JsonValue answer) { return {Kind::Finished, {}, std::move(answer)}; }
    bool operator==(const PollEffect&) const = default;
};

struct PollTick {
    enum class Kind { Run, Effects, Stop };
    Kind kind = Kind::Stop;
    core::JsonObject arguments;       // Run
    std::vector<PollEffect> effects;  // Effects
};

struct PollOutcome {
    std::vector<PollEffect> effects;
    std::optional<std::chrono::milliseconds> next_delay;
};

struct PollSession {
    std::optional<std::string> arg_key;
    std::optional<runtime::Instant> started;
    std::set<std::string> seen_statuses;
    std::uint32_t attempts = 0;
    std::uint32_t errors = 0;
    bool done = false;

    PollTick begin_tick(const PollConfig& config, core::JsonObject arguments, runtime::Instant now);
    PollOutcome on_result(const PollConfig& config, const core::JsonValue& answer);
    PollOutcome on_error(const PollConfig& config, const ServiceCallError& error);
    bool status_once(const PollConfig& config, const std::optional<std::string>& status, const core::JsonValue& value,
                     std::vector<PollEffect>& effects);

    // The wait after consecutive failures: the interval doubled per failure, at most 30 s.
    std::chrono::milliseconds backoff(const PollConfig& config) const;
};
