// Auth polls: a page with auth capabilities may repeat a login-service call until the answer says
// that a sign-in started elsewhere has completed. The poll's session in the store decides what
// every tick and answer means.

#include "app/main/page_window/auth_polls.hpp"

#include <chrono>

#include "app/main/page_window/background.hpp"
#include "net/auth_caps/auth_poll.hpp"
#include "net/auth_caps/service_call.hpp"
#include "runtime/store.hpp"

namespace page_window {

namespace {

using namespace std::chrono_literals;
using CallResult = std::expected<core::JsonValue, ServiceCallError>;

// How often a poll looks again for its missing required argument.
constexpr auto kArgumentRecheck = 250ms;
// The pause before navigating when success steps have something to show.
constexpr auto kSuccessShowDelay = 300ms;

// The session is kept in the store under the node id, so successive ticks of one node continue the
// same session, and a missing or null entry gets a new one. Callers look it up again after
// background work instead of holding the reference.
PollSession& session_of(VopRuntimeStore& store, const std::string& node_id) {
    if (auto it = store.action_states().polls().find(node_id);
        it != store.action_states().polls().end() && it->second)
        return *it->second;
    auto session = std::make_shared<PollSession>();
    store.action_states().keep_poll_session(node_id, session);
    return *session;
}

// Nothing is returned both when the poll requires no argument and when the required one is
// missing, so two missing values compare as equal.
std::optional<core::JsonValue> required_arg(const PollConfig& config,
                                            const core::JsonObject& arguments) {
    if (!config.require_arg) return std::nullopt;
    const auto* value = arguments.find(*config.require_arg);
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

// Each loop carries the generation of the store it was started for and ends by itself once another
// store is shown; there is no list of loops to cancel.
void AuthPolls::start_auth_polls() {
    if (!reach_.stores.shown()) return;
    for (PollConfig& config : reach_.stores.shown()->collect_auth_polls()) {
        auto shared = std::make_shared<const PollConfig>(std::move(config));
        const auto first_wait = shared->immediate ? 0ms : shared->interval;
        spawn_poll_loop(std::move(shared), reach_.store_generation(), first_wait);
    }
}

// Schedules a single tick, not a repeating timer. The next one is scheduled by the tick or by its
// answer, so a slow service call delays the loop and its poll calls do not overlap.
void AuthPolls::spawn_poll_loop(ConfigRef config, std::uint64_t generation,
                                std::chrono::milliseconds wait) {
    auto tick = [this, config = std::move(config), generation] { poll_tick(config, generation); };
    if (wait > 0ms) {
        after(&reach_.page, wait, std::move(tick));
    } else {
        ui::Executor::current().on_ui(&reach_.page, std::move(tick));
    }
}

// Resolved anew at each use, so the poll follows what the user types and the URL parameters.
// Nothing means that no store is shown; a result that is not an object becomes an empty one, which
// leaves a required argument missing.
std::optional<core::JsonObject> AuthPolls::resolve_poll_args(const PollConfig& config) const {
    if (!reach_.stores.shown()) return std::nullopt;
    const VopRuntimeStore& store = *reach_.stores.shown();
    const auth_caps::ServiceCallContext context{store.collect_input_values_map(),
                                                store.page_session().url_params()};
    core::JsonValue resolved =
        auth_caps::resolve_service_arg_value(core::JsonValue(config.args), {}, context);
    if (auto* object = resolved.if_object()) return std::move(*object);
    return core::JsonObject{};
}

void AuthPolls::poll_tick(ConfigRef config, std::uint64_t generation) {
    // A loop started at generation 4 stops here once the window is at 5, as nothing schedules it
    // again.
    if (generation != reach_.store_generation()) return;
    std::optional<core::JsonObject> arguments = resolve_poll_args(*config);
    // This also ensures that a store is shown, which the next line relies on.
    if (!arguments) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    PollSession& session = session_of(store, config->node_id);
    PollTick tick = session.begin_tick(*config, std::move(*arguments), store.env().now());
    switch (tick.kind) {
        case PollTick::Kind::Stop:
            // Returning without a new tick is what ends the loop.
            return;
        case PollTick::Kind::Effects: {
            // Read after begin_tick; a required argument with no key in the session is one the
            // page does not have yet.
            const bool waiting_for_argument = config->require_arg && !session.arg_key;
            if (!tick.effects.empty()) {
                // No call was made on this tick, so there are no sent arguments to pass on.
                apply_poll_effects(config, std::move(tick.effects), {});
                reach_.redraw();
            }
            // While the argument is missing, an interval of 2000 ms shrinks to 250 ms so that the
            // poll soon notices it; an interval of 100 ms stays at 100.
            const std::chrono::milliseconds wait =
                waiting_for_argument
                    ? std::min<std::chrono::milliseconds>(config->interval, kArgumentRecheck)
                    : config->interval;
            spawn_poll_loop(std::move(config), generation, wait);
            return;
        }
        case PollTick::Kind::Run:
            break;
    }
    std::optional<core::JsonValue> sent_arg = required_arg(*config, tick.arguments);
    // The input values and URL parameters are collected on the UI thread, so the background call
    // works on its own data and does not reach into the store.
    auth_caps::ServiceCallContext context{store.collect_input_values_map(),
                                          store.page_session().url_params()};
    run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), call = config->service_call, arguments = tick.arguments,
         context = std::move(context)] {
            return auth_caps::run_service_call(port, call, arguments, context);
        },
        [this, config, generation, sent = tick.arguments,
         sent_arg = std::move(sent_arg)](CallResult outcome) {
            if (generation != reach_.store_generation()) return;
            if (config->require_arg) {
                std::optional<core::JsonObject> now = resolve_poll_args(*config);
                if (!now) return;
                // An answer for an argument the page has moved on from is dropped.
                if (required_arg(*config, *now) != sent_arg) {
                    // The session never sees the dropped answer. The loop goes on, and its next
                    // tick resolves the new argument.
                    spawn_poll_loop(config, generation, config->interval);
                    return;
                }
            }
            if (!reach_.stores.shown()) return;
            PollSession& session = session_of(*reach_.stores.shown(), config->node_id);
            PollOutcome next = outcome ? session.on_result(*config, *outcome)
                                       : session.on_error(*config, outcome.error());
            apply_poll_effects(config, std::move(next.effects), sent);
            reach_.redraw();
            // Without a delay from the session the loop is over. The effects have been applied by
            // then, so a finished poll has already passed its answer to finalize_poll.
            if (next.next_delay) spawn_poll_loop(config, generation, *next.next_delay);
        });
}

void AuthPolls::apply_poll_effects(const ConfigRef& config, std::vector<PollEffect> effects,
                                   const core::JsonObject& sent) {
    std::vector<std::string> paths;
    for (PollEffect& effect : effects) {
        // Looked up for every effect, so the rest are skipped once no store is shown.
        if (!reach_.stores.shown()) continue;
        if (effect.kind == PollEffect::Kind::Apply) {
            std::vector<std::string> more =
                reach_.stores.shown()->apply_result_spec(effect.steps, effect.value);
            // Gathered over all effects and fetched together after the loop.
            paths.insert(paths.end(), std::make_move_iterator(more.begin()),
                         std::make_move_iterator(more.end()));
        } else {
            finalize_poll(config, std::move(effect.value), sent);
        }
    }
    if (!paths.empty()) reach_.fetch_hox_paths(std::move(paths));
}

// Finishes a successful poll: runs the follow-up call if there is one, then applies the result and
// navigates. It works in the background, so the page may have changed by the time the result
// arrives, and the completion checks for that first.
void AuthPolls::finalize_poll(ConfigRef config, core::JsonValue answer, core::JsonObject sent) {
    if (!reach_.stores.shown()) return;
    const VopRuntimeStore& store = *reach_.stores.shown();
    auth_caps::ServiceCallContext context{store.collect_input_values_map(),
                                          store.page_session().url_params()};
    // The required argument as it stands now; the completion compares it with the value at that
    // time.
    std::optional<core::JsonValue> arg_at_start;
    if (config->require_arg) {
        if (auto now = resolve_poll_args(*config)) arg_at_start = required_arg(*config, *now);
    }
    std::optional<core::JsonObject> follow_up;
    if (config->after_success) follow_up = auth_caps::after_success_spec(*config->after_success);
    run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), answer = std::move(answer),
         follow_up = std::move(follow_up),
         sent = std::move(sent), context = std::move(context)]() -> CallResult {
            // Without a follow-up the poll's answer is itself the final result. Otherwise the
            // follow-up gets the arguments the poll sent, and its result is merged with the
            // answer.
            if (!follow_up) return answer;
            auto result =
                auth_caps::run_service_call(port, core::JsonValue(*follow_up), sent, context);
            // A failed follow-up takes the failure branch below, although the poll itself
            // succeeded.
            if (!result) return std::unexpected(std::move(result.error()));
            return core::JsonValue(auth_caps::merge_objects(answer, *result));
        },
        [this, config, generation = reach_.store_generation(),
         arg_at_start = std::move(arg_at_start)](CallResult final_result) {
            if (generation != reach_.store_generation()) return;
            if (config->require_arg) {
                std::optional<core::JsonObject> now = resolve_poll_args(*config);
                // If the argument has changed or no store is shown, the result is dropped with no
                // status text and no navigation.
                if (!now || required_arg(*config, *now) != arg_at_start) return;
            }
            if (!reach_.stores.shown()) {
                reach_.redraw();
                return;
            }
            VopRuntimeStore& store = *reach_.stores.shown();
            std::vector<std::string> paths;
            std::optional<std::string> target;
            if (final_result) {
                if (config->success_apply_result) {
                    paths = store.apply_result_spec(*config->success_apply_result, *final_result);
                }
                target = auth_caps::resolve_href_on_success(
                    config->href_on_success.value_or(std::string()),
                    config->href_on_success_fallback, *final_result,
                    store.page_session().url_params());
            } else {
                if (config->failure_apply_result) {
                    paths = store.apply_result_spec(
                        *config->failure_apply_result,
                        core::JsonValue(final_result.error().poll_failure_payload()));
                }
                // The message is shown whether or not failure steps exist. The target stays empty
                // on this path, so the page does not navigate.
                store.page_chrome().set_status(final_result.error().message);
            }
            if (!paths.empty()) reach_.fetch_hox_paths(std::move(paths));
            if (!target) {
                reach_.redraw();
                return;
            }
            // A configured delay wins, even 0, which navigates at once. Otherwise success steps
            // give 300 ms, and without them there is no pause.
            const std::chrono::milliseconds delay =
                config->redirect_delay_ms ? std::chrono::milliseconds(*config->redirect_delay_ms)
                : config->success_apply_result ? std::chrono::milliseconds(kSuccessShowDelay)
                                               : 0ms;
            if (delay == 0ms) {
                reach_.navigate_on_success(std::move(*target));
                reach_.redraw();
                return;
            }
            // Drawn before the pause, so that the applied success steps are visible during it.
            reach_.redraw();
            after(&reach_.page, delay, [this, generation, target = std::move(*target)] {
                // Another store may have been shown during the pause, and it must not be navigated
                // to this target.
                if (generation == reach_.store_generation()) reach_.navigate_on_success(target);
            });
        });
}

}  // namespace page_window
