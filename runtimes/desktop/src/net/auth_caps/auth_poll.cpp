/*
 * Decides when an auth poll calls again and which steps its answers set off; it keeps no timer and
 * makes no call. The caller asks `begin_tick` first, and after a `Run` passes what came back to
 * `on_result` or `on_error`, which return effects and the wait before the next tick. These methods
 * share the session's counters, its `done` flag and the set of statuses already handled. With
 * `require_arg` set, the session belongs to one argument value and starts over when that value
 * changes; without it, a limit stops the poll for good.
 */
#include "net/auth_caps/auth_poll.hpp"

#include <algorithm>

namespace {

bool is_terminal(const std::optional<std::string>& status) {
    return status && (*status == "error" || *status == "forbidden" || *status == "timeout");
}

bool is_false(const core::JsonValue* v) { return v && v->is_bool() && !v->as_bool(); }

bool is_truthy(const core::JsonValue* v) {
    if (!v) return false;
    switch (v->kind()) {
    case core::JsonKind::Null: return false;
    case core::JsonKind::Bool: return v->as_bool();
    case core::JsonKind::String: return !v->as_string().empty();
    case core::JsonKind::Array:
    case core::JsonKind::Object: return true;
    default: return v->as_f64() != 0;
    }
}

// Walks a dotted path: "user.id" finds "user" in the root, then "id" inside it. A missing key, or
// a value on the way that is not an object, gives null.
const core::JsonValue* lookup_path(const core::JsonValue& root, std::string_view path) {
    const core::JsonValue* at = &root;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        std::string_view key = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!at->is_object()) return nullptr;
        at = at->as_object().find(key);
        if (!at) return nullptr;
        if (dot == std::string_view::npos) return at;
        start = dot + 1;
    }
}

// Looks in the answer's "data" object when there is one, else in the answer itself. The tests have
// a fixed rank: "equals", then an "in" array, then "notEquals", then plain truthiness. A value
// that isn't there fails them all, "notEquals" included.
bool until_matches(const core::JsonObject& until, const core::JsonValue& answer) {
    const core::JsonValue* path = until.find("path");
    if (!path || !path->is_string()) path = until.find("field");
    if (!path || !path->is_string()) return false;
    const core::JsonValue* data = answer.find("data");
    const core::JsonValue& root = data && data->is_object() ? *data : answer;
    const core::JsonValue* value = lookup_path(root, path->as_string());
    if (auto equals = until.find("equals")) return value && *value == *equals;
    if (auto in = until.find("in"); in && in->is_array()) {
        return value && std::ranges::any_of(in->as_array(), [&](const core::JsonValue& e) { return e == *value; });
    }
    if (auto not_equals = until.find("notEquals")) return value && *value != *not_equals;
    return is_truthy(value);
}

std::optional<std::string> string_status(const core::JsonValue* v) {
    if (v && v->is_string()) return v->as_string();
    return std::nullopt;
}

}  // namespace

// With an interval of 2000 ms, one error gives 4000, three give 16000, and four give 32000, cut to
// 30000. Leaving the loop at 30000 keeps the product small, and the cap of 16 ends it for an
// interval of 0, which doubling never raises.
std::chrono::milliseconds PollSession::backoff(const PollConfig& config) const {
    std::int64_t wait = config.interval.count();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(errors, 16) && wait < 30000; ++i) wait *= 2;
    return std::chrono::milliseconds(std::min<std::int64_t>(wait, 30000));
}

// Returns true whenever the config has steps for this status, even when they ran before, so
// callers can still act on a repeated status. The effect itself is added the first time only.
bool PollSession::status_once(const PollConfig& config, const std::optional<std::string>& status,
                              const core::JsonValue& value, std::vector<PollEffect>& effects) {
    if (!status || !config.status_apply_result) return false;
    auto steps = config.status_apply_result->find(*status);
    if (!steps) return false;
    if (seen_statuses.insert(*status).second) effects.push_back(PollEffect::apply(*steps, value));
    return true;
}

PollTick PollSession::begin_tick(const PollConfig& config, core::JsonObject arguments, runtime::Instant now) {
    auto limits_reached = [&] {
        // A `max_attempts` of 0 means no limit. With 3, the third tick still runs and the fourth
        // meets the limit.
        return (config.max_attempts != 0 && attempts >= config.max_attempts) ||
               (config.max_duration && started && now - *started >= *config.max_duration);
    };
    auto run = [&] {
        ++attempts;
        return PollTick{PollTick::Kind::Run, std::move(arguments), {}};
    };
    if (!config.require_arg) {
        if (!started) started = now;
        if (done || limits_reached()) return PollTick{PollTick::Kind::Stop, {}, {}};
        return run();
    }
    const core::JsonValue* v = arguments.find(*config.require_arg);
    std::string key;
    if (v && v->is_string() && !v->as_string().empty()) {
        key = v->as_string();
    } else if (v && v->is_number()) {
        key = v->to_string();
    } else {
        // Without a usable key the tick does nothing and leaves the state alone, so the same key
        // coming back later goes on with its old count and start time.
        return PollTick{PollTick::Kind::Effects, {}, {}};
    }
    // A new key is a new poll: the clock, attempts and handled statuses start afresh, and a
    // finished session opens again.
    if (arg_key != key) {
        arg_key = key;
        started = now;
        seen_statuses.clear();
        attempts = 0;
        done = false;
    } else if (done) {
        return PollTick{PollTick::Kind::Effects, {}, {}};
    }
    if (limits_reached()) {
        // Set before the timeout steps go out, so later ticks with this key end at the `done` test
        // above.
        done = true;
        PollTick tick{PollTick::Kind::Effects, {}, {}};
        status_once(config, "timeout", core::JsonObject{{"status", "timeout"}}, tick.effects);
        return tick;
    }
    return run();
}

PollOutcome PollSession::on_result(const PollConfig& config, const core::JsonValue& answer) {
    PollOutcome outcome;
    auto error = answer.find("error");
    // Here an "error" member that is present and not null means failure, even when it is false or
    // an empty string.
    if ((error && !error->is_null()) || is_false(answer.find("ok")) || is_false(answer.find("success"))) {
        ++errors;
        outcome.next_delay = backoff(config);
        return outcome;
    }
    errors = 0;
    if (config.apply_result) outcome.effects.push_back(PollEffect::apply(*config.apply_result, answer));
    const core::JsonValue* data = answer.find("data");
    // A "status" key inside "data" hides the outer one even when its value is not a string; the
    // status then counts as absent.
    std::optional<std::string> status = data && data->is_object() && data->as_object().contains("status")
                                            ? string_status(data->find("status"))
                                            : string_status(answer.find("status"));
    bool emitted = status_once(config, status, answer, outcome.effects);
    if (emitted && config.require_arg && is_terminal(status)) {
        done = true;
        // The delay stays set although the poll is done, so ticks go on and can notice a new key.
        outcome.next_delay = config.interval;
        return outcome;
    }
    if (config.until && until_matches(*config.until, answer)) {
        if (config.match_apply_result) outcome.effects.push_back(PollEffect::apply(*config.match_apply_result, answer));
        outcome.effects.push_back(PollEffect::finished(answer));
        // Without `require_arg` no delay is set, which leaves the caller no next tick to plan.
        if (config.require_arg) {
            done = true;
            outcome.next_delay = config.interval;
        }
        return outcome;
    }
    outcome.next_delay = config.interval;
    return outcome;
}

PollOutcome PollSession::on_error(const PollConfig& config, const ServiceCallError& error) {
    PollOutcome outcome;
    if (error.body.is_object()) {
        std::optional<std::string> status = string_status(error.body.find("status"));
        bool emitted = status_once(config, status, error.body, outcome.effects);
        if (emitted && config.require_arg && is_terminal(status)) {
            done = true;
            outcome.next_delay = config.interval;
            return outcome;
        }
    }
    // Reached also when a non-terminal status had steps: its effect goes out, yet the call still
    // counts as a failure and lengthens the wait.
    ++errors;
    outcome.next_delay = backoff(config);
    return outcome;
}
