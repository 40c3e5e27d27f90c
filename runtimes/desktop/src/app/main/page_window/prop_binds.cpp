// Prop binds: every call reads each bound path that is not being read already, in one task, and
// lands the values in the store the reads were started for.

#include "app/main/page_window/prop_binds.hpp"

#include <set>

#include "net/hox/hox_calls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace page_window {

namespace {

// Sets the in-flight mark of a bind's read apart from an entry under the bare path in the same
// file cache. The start and the end of a read must build the same key, or the mark is never
// matched.
constexpr std::string_view kReadPrefix = "read:";

std::string read_key(std::string_view path) {
    return std::string(kReadPrefix) + std::string(path);
}

bool is_container(const core::JsonValue& value) {
    return value.is_array() || value.is_object();
}

}  // namespace

// For example, " [1,2] " becomes an array, while "[draft]" fails to parse and "42" lacks the
// brackets, so both stay strings. A string that is kept is returned untrimmed. `trimmed` is a view
// into `value`, so `value` must stay untouched until the parse is done.
core::JsonValue normalise_bound_value(core::JsonValue value) {
    if (!value.is_string()) return value;
    std::string_view trimmed = runtime::trim_unicode_whitespace(value.as_string());
    const bool looks_like_json =
        !trimmed.empty() && ((trimmed.front() == '[' && trimmed.back() == ']') ||
                             (trimmed.front() == '{' && trimmed.back() == '}'));
    if (!looks_like_json) return value;
    auto parsed = core::JsonValue::parse(trimmed);
    if (parsed && is_container(*parsed)) return std::move(*parsed);
    return value;
}

std::string bound_text_form(const core::JsonValue& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.as_string();
    return value.to_string();
}

void land_bound_value(VopRuntimeStore& store, const std::vector<PropBindSpec>& specs,
                      std::string_view path, const core::JsonValue& value) {
    // Recorded before the binds are looked at, so the value is kept even when no bind names the
    // path any more.
    store.action_states().record_bound_value(std::string(path), value);
    for (const PropBindSpec& spec : specs) {
        // A bind of this prop gets neither an override nor a state write; its value is found in
        // the read-value map alone.
        if (spec.source != path || spec.prop == runtime::state_key::kSrcText) continue;
        // Overrides hold scalars as text and containers as they are: a read 5 becomes "5" here,
        // while the state write below gets the number 5.
        store.node_states().override_prop(
            spec.node_id, spec.prop,
            is_container(value) ? value : core::JsonValue(bound_text_form(value)));
        const VopJsonNode* node = store.find_node_by_id(spec.node_id);
        // A scalar reaches node state only if the node declares a state of the prop's name. An
        // array or object is written even without that declaration.
        const bool declared = node && node->state && node->state->contains(spec.prop);
        if (!is_container(value) && !declared) continue;
        // The user's text in a field stays until it is sent; the bound value then returns.
        if (spec.prop == "value" && store.text_fields().edited_fields().contains(spec.node_id))
            continue;
        store.node_states().apply_state_write(spec.node_id, spec.prop, value);
    }
}

void PageFetches::fetch_prop_binds() {
    if (!reach_.stores.shown()) return;
    fetch_prop_binds_in(*reach_.stores.shown(), *reach_.stores.shown_id());
}

// Two binds of one path share a single read, and a path whose read request the cache turns down is
// left out of the batch. The task copies the port and scope and later finds the store by its id,
// so it holds no reference to a store that may go meanwhile.
void PageFetches::fetch_prop_binds_in(VopRuntimeStore& store, std::uint64_t store_id) {
    std::vector<std::string> batch;
    std::set<std::string, std::less<>> seen;
    for (const PropBindSpec& spec : store.collect_prop_bind_specs()) {
        if (!runtime::is_safe_hox_path(spec.source) || !seen.insert(spec.source).second) continue;
        if (!store.file_cache().request_fetch(read_key(spec.source), store.env().now()))
            continue;
        batch.push_back(spec.source);
    }
    if (batch.empty()) return;
    run_in_background(
        &reach_.page,
        [batch = std::move(batch), port = reach_.page.daemon_port(), scope = store.rpc_scope()] {
            std::vector<std::pair<std::string, std::optional<core::JsonValue>>> values;
            for (const std::string& path : batch) {
                // A failed read keeps its place in the list with no value, so that its in-flight
                // mark can still be ended below.
                values.emplace_back(path, runtime::fetch_hox_read_value(port, scope, path));
            }
            return values;
        },
        [this,
         store_id](std::vector<std::pair<std::string, std::optional<core::JsonValue>>> values) {
            VopRuntimeStore* target = reach_.stores.by_id(store_id);
            if (target) {
                // The binds are collected again because the page may have changed during the read;
                // values land on the nodes that bind the path now.
                const std::vector<PropBindSpec> specs = target->collect_prop_bind_specs();
                for (auto& [path, value] : values) {
                    // Ended before the check for a value: a failed read must release its path too,
                    // or its mark would stay behind.
                    target->file_cache().end_fetch(read_key(path));
                    if (!value) continue;
                    land_bound_value(*target, specs, path,
                                     normalise_bound_value(std::move(*value)));
                }
            }
            reach_.redraw();
        });
}

}  // namespace page_window
