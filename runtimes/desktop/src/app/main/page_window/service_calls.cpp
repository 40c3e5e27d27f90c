// Page service calls: a click on a node that declares a `serviceCall` runs one login-service call
// in the background; its answer or error goes into page state through the node's result specs,
// starts a cooldown and may navigate.

#include "app/main/page_window/service_calls.hpp"

#include <algorithm>

#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/timers.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth_caps/service_call.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"
#include "vop/port_owner.hpp"

namespace {

constexpr std::size_t kMaxCooldownTarget = 128;

// A valid `cooldownTarget` names the node whose cooldown the call starts; anything else keys the
// cooldown under the clicked node.
std::string cooldown_key(const core::JsonObject& props, const std::string& node_id) {
    const auto* target = props.find("cooldownTarget");
    if (!target || !target->is_string()) return node_id;
    const std::string& text = target->as_string();
    // "resend-btn" passes, while "resend btn" fails on its space. The limit of 128 counts bytes
    // and is inclusive, and every byte of a non-ASCII character fails the range checks.
    const bool valid =
        !text.empty() && text.size() <= kMaxCooldownTarget && std::ranges::all_of(text, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
        });
    return valid ? text : node_id;
}

// The pointer leads into `props`, so it is good only while `props` lives unchanged. A value of
// another type counts as absent.
const core::JsonValue* array_prop(const core::JsonObject& props, std::string_view key) {
    const auto* value = props.find(key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<std::string> text_prop(const core::JsonObject& props, std::string_view key) {
    const auto* value = props.find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
}

// The path a node's `serviceCall` names, for the standard-error line of its failure.
std::string call_path(const core::JsonObject& props) {
    const auto* call = props.find("serviceCall");
    const auto* path = call && call->is_object() ? call->find("path") : nullptr;
    return path && path->is_string() ? path->as_string() : std::string("(no path)");
}

constexpr std::string_view kAccessKeyAuthorizePath = "/.well-known/service/api/access-key/authorize";

// The access key a call would send to the daemon in its body (the first-owner claim, the key
// authorize call); none for every other call.
std::optional<std::string> carried_access_key(const core::JsonValue& call,
                                              const auth_caps::ServiceCallContext& context) {
    // The request is prepared from the call and the page's inputs, and the key is looked up in the
    // resulting body. The node's declaration alone need not hold the key's final text.
    auto prepared = auth_caps::prepare_service_call(call, core::JsonObject{}, context);
    if (!prepared || !prepared->body) return std::nullopt;
    if (prepared->path != auth_caps::kKnockPath && prepared->path != kAccessKeyAuthorizePath)
        return std::nullopt;
    auto body = core::JsonValue::parse(*prepared->body);
    const core::JsonValue* key = body ? body->find("accessKey") : nullptr;
    if (!key || !key->is_string()) return std::nullopt;
    // A blank key comes back as an empty string, not as none, so such a call still takes the key
    // sign-in route.
    return std::string(runtime::trim_unicode_whitespace(key->as_string()));
}

}  // namespace

namespace page_window {

// Stands in for the ordinary call when the request carries an access key. The caller has already
// marked the node's call as begun, and the completion ends that mark. The node's result specs,
// cooldown and `hrefOnSuccess` play no part here: a refusal becomes the login notice, a success
// goes to `owner_signed_in`.
void ServiceCalls::run_key_sign_in(std::string node_id, std::string key) {
    reach_.redraw();
    page_window::run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), key = std::move(key)] {
            // Whether the port's listener belongs to the person's own account is looked up in the
            // background task, just before the sign-in that is told the answer.
            const auto listener =
                vop::listener_is_own_account(port) ? auth::Listener::OwnAccount : auth::Listener::Unknown;
            return auth::sign_in_with_access_key(port, key, listener);
        },
        [this, generation = reach_.store_generation(),
         node_id](std::expected<void, auth::OwnerSignInFailure> outcome) {
            // After a store swap the begun mark belonged to the old store, so neither the mark nor
            // the notice is touched for the new one.
            if (generation != reach_.store_generation()) return;
            if (reach_.stores.shown())
                reach_.stores.shown()->action_states().end_service_call(node_id);
            if (!outcome) {
                login_notice_ = outcome.error().text;
                page_window::diagnose("access-key sign-in refused: " + outcome.error().text);
                reach_.redraw();
                return;
            }
            // The old refusal and the port's recorded problem are cleared before the window is
            // told of the sign-in, so what follows does not see them.
            login_notice_.clear();
            auth::set_owner_sign_in_problem(reach_.page.daemon_port(), std::nullopt);
            reach_.owner_signed_in();
        });
}

// Goes from a click to a call through checks that leave silently: no store, no auth capabilities,
// no such node, no `serviceCall`, or a cooldown still running.
void ServiceCalls::run_service_call(std::string node_id) {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    if (!store.page_session().auth_capabilities()) return;
    const VopJsonNode* node = store.find_node_by_id(node_id);
    if (!node) return;
    const runtime::PropReader read(*node, store);
    const core::JsonValue* call = read.json("serviceCall");
    if (!call) return;
    // The cooldown is read under the node's own id: another node's call may have started it.
    if (store.action_states().cooldown_remaining(node_id, store.env().now()) != 0) return;
    // Comes last of the checks because it marks the call as begun: a return after it would leave
    // the node marked with no completion to end it. A refusal here drops the click.
    if (!store.action_states().begin_service_call(node_id)) return;
    // The props and the call are copied because `node` and `call` point to data that may change or
    // go before the answer arrives. The completion therefore works with the props as they stood at
    // the click.
    core::JsonObject props = read.all_in_force();
    core::JsonValue spec = *call;
    run_service_call_for_node(std::move(node_id), std::move(props), std::move(spec));
}

void ServiceCalls::run_service_call_for_node(std::string node_id, core::JsonObject props,
                                             core::JsonValue service_call) {
    if (!reach_.stores.shown()) return;
    const VopRuntimeStore& store = *reach_.stores.shown();
    // Input values and URL parameters are captured at the click. Typing during the call does not
    // alter the request, and the background task needs no access to the store.
    auth_caps::ServiceCallContext context{store.collect_input_values_map(),
                                          store.page_session().url_params()};
    // Must be checked before `service_call` and `context` are moved into the task below, and
    // before that task starts, so a key is sent by one route only.
    if (auto key = carried_access_key(service_call, context)) {
        run_key_sign_in(std::move(node_id), std::move(*key));
        return;
    }
    reach_.redraw();
    page_window::run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), service_call = std::move(service_call),
         context = std::move(context)] {
            return auth_caps::run_service_call(port, service_call, {}, context);
        },
        [this, generation = reach_.store_generation(), node_id = std::move(node_id),
         props = std::move(props)](std::expected<core::JsonValue, ServiceCallError> outcome) {
            // The store the call started from is gone after a swap; its outcome means nothing.
            if (generation != reach_.store_generation()) return;
            // Filled only on success and acted on at the very end, once the answer is in the page
            // state and the follow-up work has started. A failed call never navigates.
            std::optional<std::string> target;
            if (reach_.stores.shown()) {
                VopRuntimeStore& store = *reach_.stores.shown();
                // Ended for success and failure alike, under the clicked node's id even when the
                // cooldown goes to another node.
                store.action_states().end_service_call(node_id);
                // With `cooldownTarget` "resend" on node "send", the cooldown is kept under
                // "resend". A later click on "send" then passes the check in `run_service_call`,
                // while one on "resend" is held back.
                const std::string key = cooldown_key(props, node_id);
                std::vector<std::string> paths;
                if (outcome) {
                    if (const auto* spec = array_prop(props, "applyResult")) {
                        paths = store.apply_result_spec(*spec, *outcome);
                    }
                    // Zero seconds means no cooldown and skips the start.
                    if (const std::uint32_t seconds = auth_caps::cooldown_seconds_for(props, 0)) {
                        store.action_states().start_cooldown(key, seconds, store.env().now());
                    }
                    // Resolved from the answer and the current URL parameters. A missing
                    // `hrefOnSuccess` is passed as empty text, while a missing fallback stays
                    // absent.
                    target = auth_caps::resolve_href_on_success(
                        text_prop(props, "hrefOnSuccess").value_or(std::string()),
                        text_prop(props, "hrefOnSuccessFallback"), *outcome,
                        store.page_session().url_params());
                } else {
                    const ServiceCallError& error = outcome.error();
                    // The status and message are turned into a kind of failure, which names the
                    // error in the diagnostic line and words the toast. The port is added because
                    // the call itself does not report it.
                    runtime::LoadFailure failure = runtime::load_failure_from_call(error.status, error.message);
                    failure.port = reach_.page.daemon_port();
                    page_window::diagnose("service call " + call_path(props) + " failed: " +
                                          std::string(runtime::load_failure_name(failure.kind)) +
                                          (error.message.empty() ? "" : ": " + error.message));
                    if (const auto* spec = array_prop(props, "errorApplyResult")) {
                        paths =
                            store.apply_result_spec(*spec, core::JsonValue(error.error_payload()));
                    } else {
                        // A page that does not show the error itself gets it as a toast.
                        store.show_toast(runtime::describe_call_failure(failure), "error");
                        reach_.timers.schedule_toast_expiry();
                    }
                    // A failure's cooldown comes from the error's retry time, not from the node's
                    // props: a retry time of 30 holds the key for 30 seconds.
                    if (error.retry_after_seconds > 0) {
                        store.action_states().start_cooldown(key, error.retry_after_seconds,
                                                             store.env().now());
                    }
                    // Set whether the page or a toast shows the error, and also when the message
                    // is empty.
                    store.page_chrome().set_status(error.message);
                }
                // Both result specs return paths into the same list, so one fetch serves success
                // and failure. The list is empty when the node has no matching spec.
                if (!paths.empty()) reach_.fetches.fetch_hox_paths(std::move(paths));
            }
            // The remaining steps run even when no store is shown.
            reach_.fetches.fetch_uncached_assets();
            // Comes after the cooldowns are started, so that the ticker finds them.
            reach_.timers.ensure_cooldown_ticker();
            if (target) reach_.navigate_on_success(std::move(*target));
            reach_.redraw();
        });
}

}  // namespace page_window
