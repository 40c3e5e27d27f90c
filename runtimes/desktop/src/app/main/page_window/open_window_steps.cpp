/*
 * Turns the "open-window" steps of an event into targets, and a target into a window key and a
 * loopback address. The two stages are separate calls: the first reads state references from the
 * store's node trees and applies aliases, the second needs no store and splits the page off the
 * name. An alias may itself carry a page, which the second stage then splits off like one written
 * in the step.
 */
#include "app/main/page_window/open_window_steps.hpp"

#include <algorithm>

#include "runtime/store.hpp"

namespace page_window {

namespace {

constexpr std::string_view kStatePrefix = "$state.";
constexpr std::string_view kPageMarker = "?page=";

// The value the first node of the shown trees (page, then wrapper) holds under the key in its
// per-node state.
const core::JsonValue* first_state_value(const VopRuntimeStore& store, std::string_view key) {
    const core::JsonValue* found = nullptr;
    // The predicate also delivers the result: it returns true just when it has set `found`, so a
    // walk that succeeds leaves the value there.
    auto holds = [&](const VopJsonNode& node) {
        if (node.id.empty()) return false;
        const core::JsonObject* state = store.node_states().own_state(node.id);
        if (!state) return false;
        found = state->find(key);
        return found != nullptr;
    };
    if (const VopJsonNode* root = store.active_page_root()) {
        if (runtime::walk_pred(*root, holds)) return found;
    }
    if (store.bundle().wrapper && runtime::walk_pred(*store.bundle().wrapper, holds)) return found;
    return nullptr;
}

// A target is replaced when the whole text matches: "photos" becomes "kel-photos", while
// "photos?page=x" passes unchanged.
std::string alias(std::string target) {
    if (target == "agent") return "agent-surface";
    if (target == "ostrivel") return "vaultrin?page=space";
    if (target == "photos") return "kel-photos";
    return target;
}

// The ranges are spelled out so that the answer does not depend on the C locale, as isalnum would.
// An empty text passes.
bool is_plain_name(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

}  // namespace

std::vector<std::string> open_window_targets(const VopRuntimeStore* store,
                                             const std::vector<VopEventStep>& steps,
                                             const core::JsonObject& args) {
    std::vector<std::string> targets;
    for (const VopEventStep& step : steps) {
        if (step.action != "open-window" || !step.args) continue;
        const auto* tinket = step.args->find("tinket");
        if (!tinket || !tinket->is_string()) continue;
        // Without a store `when` is not consulted and the step counts, but a "$state." reference
        // then has nothing to read and is dropped below.
        if (store && !store->step_when_holds(step, args)) continue;
        std::string text = tinket->as_string();
        if (text.starts_with(kStatePrefix)) {
            const core::JsonValue* value =
                store
                    ? first_state_value(*store, std::string_view(text).substr(kStatePrefix.size()))
                    : nullptr;
            if (!value || !value->is_string() || value->as_string().empty()) continue;
            text = value->as_string();
        }
        if (text.empty()) continue;
        targets.push_back(alias(std::move(text)));
    }
    return targets;
}

std::optional<OpenWindowRequest> open_window_request(const std::string& target,
                                                     std::uint16_t port) {
    // "vaultrin?page=space" gives the name "vaultrin", the page "space" and the query
    // "?tinket=vaultrin&page=space". Without a marker, substr(0, npos) takes the whole target as
    // the name.
    const std::size_t marker = target.find(kPageMarker);
    const std::string name = target.substr(0, marker);
    std::optional<std::string> page;
    if (marker != std::string::npos) page = target.substr(marker + kPageMarker.size());
    // Name and page go into the query unescaped, so this check has to come first: it keeps out
    // "&", "=", "#" and "%". A second "?page=" is refused as well, because its "?" ends up in the
    // page.
    if (!is_plain_name(name) || (page && !is_plain_name(*page))) return std::nullopt;
    std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?tinket=" + name;
    if (page) address += "&page=" + *page;
    return OpenWindowRequest{"app:" + target, std::move(address)};
}

}  // namespace page_window
