// Exec actions of action nodes and sends, and the two-step confirmation in front of them. The
// outcome lands in the store the exec was started for, shown or set aside, so its state never
// stays "connecting".

#include "app/main/page_window/exec_actions.hpp"

#include <chrono>

#include "net/hox/hox_calls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_mark.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "ui/native.hpp"
#include "core/expr.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace page_window {

namespace {

using namespace std::chrono_literals;

// Carries out an action's call to the daemon and brings its result back to the page. exec_action
// packs what the result will need into one shared ExecOutcome, a background task fills in the
// answer, and apply_outcome then settles state, inputs, toasts, steps and fetches in that order.
// Between the stages the store is known by its id and looked up again, because it may be gone by
// the time the answer or a timer arrives. arm_or_confirm stands in front and passes its arguments
// on to exec_action once the store's action states report the confirmation.
constexpr auto kDoneStateKept = 1250ms;
// A failure stays visible 1200 ms longer than a success (2450 against 1250) before the timer at
// the end of apply_outcome clears it.
constexpr auto kFailedStateKept = 2450ms;

// An input to settle when the exec ends, with the text that was sent from it. `mirror` names a
// second input, which is settled only if the first was cleared.
struct ClearRequest {
    std::string node_id;
    std::string submitted;
    bool clear_on_submit = true;
    std::optional<std::string> mirror;
};

// Gives nothing unless the setting is an object with a non-empty string `message`. An `intent`
// that is missing or not a string becomes "info".
std::optional<PageToast> success_toast(const core::JsonObject& context, runtime::Instant now) {
    const auto* spec = context.find(renderer::state_key::kOnSuccessToast);
    const auto* object = spec ? spec->if_object() : nullptr;
    if (!object) return std::nullopt;
    const auto* message = object->find("message");
    if (!message || !message->is_string() || message->as_string().empty()) return std::nullopt;
    const auto* intent = object->find("intent");
    return PageToast{message->as_string(),
                     intent && intent->is_string() ? intent->as_string() : "info", now, {}};
}

// Reads the clear request and removes it from the context, even when it is malformed. For example,
// a nodeId and submittedValue alone give a request with clear_on_submit true and no mirror; a
// nodeId without submittedValue gives none, yet the key is gone all the same.
std::optional<ClearRequest> take_clear_request(core::JsonObject& context) {
    const auto* spec = context.find(renderer::state_key::kClearInputOnSuccess);
    if (!spec) return std::nullopt;
    std::optional<ClearRequest> request;
    if (const auto* object = spec->if_object()) {
        const auto* node = object->find("nodeId");
        const auto* submitted = object->find("submittedValue");
        if (node && node->is_string() && submitted && submitted->is_string()) {
            request = ClearRequest{node->as_string(), submitted->as_string(), true, std::nullopt};
            if (const auto* flag = object->find("clearOnSubmit"); flag && flag->is_bool()) {
                request->clear_on_submit = flag->as_bool();
            }
            if (const auto* mirror = object->find("mirrorNodeId"); mirror && mirror->is_string()) {
                request->mirror = mirror->as_string();
            }
        }
    }
    // Erased last, because `spec` and the pointers read from it point into this context; the
    // request holds its own copies of the strings.
    context.erase(renderer::state_key::kClearInputOnSuccess);
    return request;
}

// The `afterSuccess` steps of the click steps whose `exec` is this path.
std::vector<VopEventStep> after_success_steps(const std::vector<VopEventStep>& steps,
                                              std::string_view path) {
    std::vector<VopEventStep> out;
    for (const VopEventStep& step : steps) {
        if (step.exec != path || !step.after_success) continue;
        // One step or a list of them is accepted. A value that does not deserialize adds nothing,
        // and the remaining click steps are still looked at.
        if (step.after_success->is_array()) {
            if (auto list = VopEventStep::deserialize_list(*step.after_success)) {
                for (auto& read : *list) out.push_back(std::move(read));
            }
        } else if (step.after_success->is_object()) {
            if (auto read = VopEventStep::deserialize(*step.after_success))
                out.push_back(std::move(*read));
        }
    }
    return out;
}

// The page's own words for a failure win, as its author chose them; a fault of the transport or the
// disk is told in words with its raw text as the detail; the daemon's own message is shown as it
// came.
runtime::PlainMessage failure_toast(const core::JsonValue* setting, std::string_view failure,
                                    std::string_view locale, std::uint16_t port) {
    const std::string raw(runtime::trim_unicode_whitespace(failure));
    if (const auto* object = setting ? setting->if_object() : nullptr) {
        if (const auto* message = object->find("message"); message && message->is_string()) {
            std::string text(runtime::trim_unicode_whitespace(message->as_string()));
            // A message of nothing but whitespace counts as not set and falls through to the
            // wording below.
            if (!text.empty()) return {text, ""};
        }
    }
    runtime::PlainMessage plain = runtime::plain_fault(runtime::FailedAct::Action, "", raw, locale, port);
    // An empty detail is taken to mean that the fault was not put into other words, so the raw
    // text is shown, or the general text for a failed action when there is no raw text either.
    if (!plain.detail.empty()) return plain;
    return {raw.empty() ? runtime::failed_act_text(runtime::FailedAct::Action, "", locale) : raw, ""};
}

// The text in the live editor of this id, the line input being asked before the field input. No
// value means that neither editor exists, which differs from an editor holding an empty text.
std::optional<std::string> native_text(const VopRuntimeStore& store, const std::string& id) {
    for (const ui::NativeEditorRef& editor :
         {store.text_fields().line_input(id), store.text_fields().field_input(id)})
        if (editor) return editor->text();
    return std::nullopt;
}

}  // namespace

// Everything apply_outcome needs, so that it depends on nothing exec_action held locally.
// exec_action fills all but `answer` before the task starts; afterwards it is handed on as const.
struct ExecOutcome {
    // A default-built expected counts as a success, so this means nothing until the background
    // task has assigned it.
    std::expected<core::JsonValue, std::string> answer;
    std::optional<std::string> state_key;
    std::optional<ClearRequest> clear;
    std::optional<PageToast> success_toast;
    // The setting as it came: the literal false silences the failure toast, an object may bring
    // its own message.
    std::optional<core::JsonValue> error_toast;
    std::vector<VopEventStep> result_steps;
    std::vector<VopEventStep> after_success;
    std::vector<std::string> reload_targets;
    core::JsonObject context;
};

void ExecActions::exec_action(std::string path, core::JsonValue args,
                              renderer::EventSteps apply_result,
                              std::vector<std::string> reload_targets, renderer::EventSteps before,
                              core::JsonObject call_context) {
    // These steps run even when the path is refused just below. The store is looked up after them,
    // so the exec belongs to whichever store is shown once they are done.
    if (!before.empty()) reach_.host.vop_dispatch_events({}, before, call_context);
    if (!runtime::is_safe_hox_path(path) || !reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    auto outcome = std::make_shared<page_window::ExecOutcome>();
    outcome->after_success = page_window::after_success_steps(before, path);
    outcome->success_toast = page_window::success_toast(call_context, store.env().now());
    if (const auto* setting = call_context.find(renderer::state_key::kOnErrorToast))
        outcome->error_toast = *setting;
    if (const auto* key = call_context.find(renderer::state_key::kExecStateKey);
        key && key->is_string()) {
        outcome->state_key = key->as_string();
    }
    // Has to come before the context is moved into the outcome, so that the steps run on the
    // result do not find the clear request in it.
    outcome->clear = page_window::take_clear_request(call_context);
    outcome->result_steps = std::move(apply_result);
    outcome->reload_targets = std::move(reload_targets);
    outcome->context = std::move(call_context);
    if (outcome->state_key) {
        store.action_states().set_exec_state(*outcome->state_key, ActionExecState::connecting());
        reach_.redraw();
    }
    // The task is given the port, scope, path and arguments read here and does not reach into the
    // store itself. The completion gets the store's id instead of a pointer, which could dangle by
    // then.
    page_window::run_in_background(
        &reach_.page,
        [outcome, port = reach_.page.daemon_port(), scope = store.rpc_scope(),
         path = std::move(path), args = std::move(args)]() mutable {
            outcome->answer = runtime::fetch_hox_exec_action(port, scope, path, std::move(args));
            return std::shared_ptr<const page_window::ExecOutcome>(outcome);
        },
        [this, store_id = *reach_.stores.shown_id()](
            std::shared_ptr<const page_window::ExecOutcome> done) {
            apply_outcome(store_id, std::move(done));
        });
}

void ExecActions::apply_outcome(std::uint64_t store_id,
                                std::shared_ptr<const page_window::ExecOutcome> outcome) {
    const runtime::Instant now = ui::Executor::current().now();
    const ActionExecState state =
        outcome->answer ? ActionExecState::done(now) : ActionExecState::failed(now);
    // Null when the store has gone; the parts that need it are then skipped one by one. `shown` is
    // false for a store that was set aside, which still receives its result.
    VopRuntimeStore* store = reach_.stores.by_id(store_id);
    const bool shown = store && store == reach_.stores.shown();
    if (store && outcome->state_key)
        store->action_states().set_exec_state(*outcome->state_key, state);
    // Settled after a failure too, with the success flag telling settle_input_send_clear which it
    // was.
    if (store && outcome->clear) {
        const auto& clear = *outcome->clear;
        const bool cleared = store->settle_input_send_clear(
            clear.node_id, clear.submitted, outcome->answer.has_value(), clear.clear_on_submit,
            page_window::native_text(*store, clear.node_id));
        // The mirror follows the first input: it is settled as a success with clearing on,
        // whatever the request's own flag said.
        if (cleared && clear.mirror) {
            store->settle_input_send_clear(*clear.mirror, clear.submitted, true, true,
                                           page_window::native_text(*store, *clear.mirror));
        }
    }
    if (!outcome->answer) {
        const core::JsonValue* setting = outcome->error_toast ? &*outcome->error_toast : nullptr;
        // Only the literal false keeps a failure quiet; without a setting the toast is still
        // shown.
        if (store && !(setting && *setting == core::JsonValue(false))) {
            const auto told = page_window::failure_toast(setting, outcome->answer.error(),
                                                         store->page_session().locale(),
                                                         reach_.page.daemon_port());
            store->show_toast(told.text, "error", told.detail);
        }
    } else if (!store) {
        reach_.voice.prune_unmounted_targets();
    } else {
        // Taken before the steps run and compared right after them, so the toast and the reloads
        // further down do not count as a change of the page.
        const page_window::PageMark mark(*store);
        core::JsonObject result_args = outcome->context;
        result_args.insert_or_assign(std::string(core::scope_key::kResult), *outcome->answer);
        // The result steps go before the afterSuccess steps, and both see the answer under the
        // result key. The keys they return are collected and fetched together below.
        std::vector<std::string> keys = store->dispatch_events(outcome->result_steps, result_args);
        for (auto& key : store->dispatch_events(outcome->after_success, result_args)) {
            keys.push_back(std::move(key));
        }
        const bool page_changed = mark.changed(*store);
        if (outcome->success_toast) store->show_toast(*outcome->success_toast);
        for (auto& key : store->invalidate_and_resolve_reload_targets(outcome->reload_targets)) {
            runtime::append_unique(keys, std::move(key));
        }
        store->action_states().forget_bound_values();
        if (shown) reach_.voice.reconcile(page_changed);
        // The fetches name the store, so a page set aside gets its own data rather than the shown
        // page getting it.
        if (!keys.empty()) reach_.fetches.fetch_hox_paths_in(*store, store_id, std::move(keys));
        reach_.fetches.fetch_prop_binds_in(*store, store_id);
        reach_.fetches.fetch_uncached_media_in(*store, store_id);
        reach_.fetches.fetch_acquire_from_in(*store, store_id);
    }
    // Covers whichever toast the store holds now, from a success, a failure or one of the steps.
    if (store && store->page_chrome().toast()) reach_.timers.schedule_toast_expiry_in(store_id);
    reach_.redraw();
    if (!outcome->state_key) return;
    // The state set above, with its time, is passed back so that clear_exec_state can tell it from
    // that of a later run under the same key. The store is looked up anew, as it may go during the
    // delay.
    page_window::after(
        &reach_.page, outcome->answer ? page_window::kDoneStateKept : page_window::kFailedStateKept,
        [this, store_id, key = *outcome->state_key, state] {
            if (VopRuntimeStore* target = reach_.stores.by_id(store_id))
                target->action_states().clear_exec_state(key, state);
            reach_.redraw();
        });
}

// Runs the exec when the shown store's action states confirm the key. Otherwise, or with no store
// shown, the arguments are dropped, and the page is redrawn and a timer set for the end of the
// confirm window; the next click has to bring its arguments again.
void ExecActions::arm_or_confirm(std::string confirm_key, std::string path, core::JsonValue args,
                                 renderer::EventSteps apply_result,
                                 std::vector<std::string> reload_targets,
                                 renderer::EventSteps before, core::JsonObject call_context) {
    if (VopRuntimeStore* shown = reach_.stores.shown()) {
        if (shown->action_states().arm_or_confirm(confirm_key, shown->env().now())) {
            exec_action(std::move(path), std::move(args), std::move(apply_result),
                        std::move(reload_targets), std::move(before), std::move(call_context));
            return;
        }
    }
    reach_.redraw();
    reach_.timers.expire_confirm_at_deadline(std::move(confirm_key),
                                             runtime::ActionStates::kConfirmWindow);
}

}  // namespace page_window
