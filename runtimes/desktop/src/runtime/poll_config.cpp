/*
 * Reads a node's props into a PollConfig, or returns nothing when the service call, the interval
 * or both limits are unusable. Some keys are looked up in the poll object and then in the props,
 * others in just one of them. An optional value of the wrong type is ignored and does not reject
 * the poll.
 */
#include "runtime/poll_config.hpp"

#include <cmath>

namespace {

std::optional<double> finite_number(const core::JsonValue* v) {
    if (!v || !v->is_number()) return std::nullopt;
    double d = v->as_f64();
    // Keeps NaN and infinity away from the integer casts below, where converting them would be
    // undefined.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

const core::JsonValue* either(const core::JsonObject& poll, const core::JsonObject& props, std::string_view key) {
    // Presence decides, not type: a number under hrefOnSuccess in the poll hides a good string in
    // the props, and the field stays unset.
    if (auto v = poll.find(key)) return v;
    return props.find(key);
}

std::optional<core::JsonValue> array_of(const core::JsonValue* v) {
    if (v && v->is_array()) return *v;
    return std::nullopt;
}

std::optional<core::JsonObject> object_of(const core::JsonValue* v) {
    if (v && v->is_object()) return v->as_object();
    return std::nullopt;
}

}  // namespace

std::optional<PollConfig> PollConfig::from_props(std::string_view node_id, const core::JsonObject& props) {
    auto poll_value = props.find("poll");
    if (!poll_value || !poll_value->is_object()) return std::nullopt;
    const core::JsonObject& poll = poll_value->as_object();
    PollConfig config;
    config.node_id = std::string(node_id);
    auto call = either(poll, props, "serviceCall");
    if (!call) return std::nullopt;
    config.service_call = *call;
    auto interval = finite_number(poll.find("intervalMs"));
    if (!interval || *interval < 200) return std::nullopt;
    config.interval = std::chrono::milliseconds(static_cast<std::int64_t>(*interval));
    // A limit out of range is dropped, not clamped: 301 leaves max_attempts at 0, and without a
    // valid maxDurationMs the last check then rejects the poll. A value of 2.7 becomes 2.
    if (auto n = finite_number(poll.find("maxAttempts")); n && *n >= 1 && *n <= 300)
        config.max_attempts = static_cast<std::uint32_t>(std::floor(*n));
    if (auto n = finite_number(poll.find("maxDurationMs")); n && *n >= 200 && *n <= 600000)
        config.max_duration = std::chrono::milliseconds(static_cast<std::int64_t>(*n));
    if (auto a = object_of(props.find("args"))) config.args = std::move(*a);
    if (auto r = poll.find("requireArg"); r && r->is_string() && !r->as_string().empty()) config.require_arg = r->as_string();
    // stopWhen is read only when until is absent; an until that is not an object still shuts it
    // out.
    if (auto until = poll.find("until")) {
        config.until = object_of(until);
    } else {
        config.until = object_of(poll.find("stopWhen"));
    }
    config.apply_result = array_of(either(poll, props, "applyResult"));
    config.status_apply_result = object_of(poll.find("statusApplyResult"));
    config.match_apply_result = array_of(poll.find("matchApplyResult"));
    config.success_apply_result = array_of(poll.find("successApplyResult"));
    config.failure_apply_result = array_of(poll.find("failureApplyResult"));
    if (auto v = either(poll, props, "afterSuccess")) config.after_success = *v;
    if (auto v = either(poll, props, "hrefOnSuccess"); v && v->is_string()) config.href_on_success = v->as_string();
    if (auto v = props.find("hrefOnSuccessFallback"); v && v->is_string()) config.href_on_success_fallback = v->as_string();
    // This one is clamped: 7500 becomes 5000, while a negative delay is ignored.
    if (auto n = finite_number(either(poll, props, "redirectDelayMs")); n && *n >= 0)
        config.redirect_delay_ms = static_cast<std::uint64_t>(std::min(std::floor(*n), 5000.0));
    auto immediate = poll.find("immediate");
    // Only a literal false turns this off; a missing key or the string "false" leaves it on.
    config.immediate = !(immediate && immediate->is_bool() && !immediate->as_bool());
    if (config.max_attempts == 0 && !config.max_duration) return std::nullopt;
    return config;
}
