/*
 * Answers questions about a `wm` node from two sources: the page state, where a prefixed key
 * outranks its plain partner, and the props of the node or its surfaces. Naming feeds selection: a
 * surface's name and key are computed first, and the active value from the state is then compared
 * with both. Missing or wrongly typed values lead to defaults, not errors. The functions keep no
 * state of their own.
 */
#include "runtime/wm_surface.hpp"

#include "core/vop_node.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"

namespace renderer {
namespace {

// For the paired keys: the first key decides when present, whatever its type.
const core::JsonValue* paired(const core::JsonObject& state, std::string_view first,
                              std::string_view second) {
    // With `__wm_strategy` set to 3 and `strategy` to "tabs", the 3 is returned; the caller finds
    // no string and "tabs" is never looked at.
    if (const auto* v = state.find(first)) return v;
    return state.find(second);
}

}  // namespace

// Prefix removal repeats, so "wm-surface-wm-surface-log" gives "log", and an id that is only the
// prefix gives an empty name.
std::string wm_surface_name(const runtime::PropReader& surface) {
    if (auto name = surface.raw_text("surfaceName")) return std::string(*name);
    if (auto title = surface.raw_text("title")) return std::string(*title);
    constexpr std::string_view kPrefix = "wm-surface-";
    std::string_view id = surface.node().id;
    while (id.starts_with(kPrefix)) id.remove_prefix(kPrefix.size());
    return std::string(id);
}

// The id goes in whole, prefix included: "wm-surface-log" at index 2 gives "wm-surface-log-2". The
// index keeps surfaces with equal ids or names apart, so callers must count positions the same
// way.
std::string wm_surface_key(const runtime::PropReader& surface, std::size_t index) {
    const std::string& id = surface.node().id;
    std::string key = id.empty() ? wm_surface_name(surface) : id;
    key += '-';
    key += std::to_string(index);
    return key;
}

// The lists point into the node's own children, so they hold only while that node lives and its
// children are not changed.
WmChildren classify_wm_children(const VopJsonNode& wm) {
    WmChildren out;
    if (!wm.children) return out;
    for (const auto& child : *wm.children) {
        if (child.type == "overlay") {
            out.overlays.push_back(&child);
            continue;
        }
        // No `continue` here: a surface also belongs among the non-overlays.
        if (child.type == "wm-surface") out.surfaces.push_back(&child);
        out.non_overlays.push_back(&child);
    }
    return out;
}

std::string wm_strategy(const VopJsonNode& wm, const core::JsonObject& state,
                        runtime::PageView store) {
    if (const auto* v = paired(state, runtime::state_key::kWmStrategy, "strategy");
        v && v->is_string())
        return v->as_string();
    if (auto prop = runtime::PropReader(wm, store).raw_text("strategy")) return std::string(*prop);
    return "panels";
}

std::optional<std::string> wm_active_value(const core::JsonObject& state) {
    if (const auto* v = paired(state, runtime::state_key::kWmActive, "active"); v && v->is_string())
        return v->as_string();
    return std::nullopt;
}

bool wm_surface_named(const runtime::PropReader& surface, std::size_t index,
                      std::string_view value) {
    return wm_surface_key(surface, index) == value || wm_surface_name(surface) == value;
}

// Zero also comes back for an empty list, so check the size before indexing. Surfaces are tried in
// order, so an earlier one matching by name wins over a later one matching by key.
std::size_t wm_active_surface(const std::vector<const VopJsonNode*>& surfaces,
                              const core::JsonObject& state, runtime::PageView store) {
    auto active = wm_active_value(state);
    if (!active) return 0;
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        if (wm_surface_named(runtime::PropReader(*surfaces[i], store), i, *active)) return i;
    return 0;
}

// A negative number or a string under the first key gives 0, even if the second key holds a usable
// number.
std::uint64_t wm_current_desktop(const core::JsonObject& state) {
    if (const auto* v = paired(state, runtime::state_key::kWmDesktop, "activeDesktop"))
        if (const auto* n = v->if_u64()) return *n;
    return 0;
}

std::uint64_t wm_surface_desktop(const runtime::PropReader& surface) {
    return surface.index("desktop").value_or(0);
}

// Only a real boolean counts; the string "true" or the number 1 reads as false.
bool wm_surface_flag(const core::JsonObject& state, std::string_view prefix,
                     std::string_view surface_key) {
    const auto* v = state.find(runtime::state_key::family_key(prefix, surface_key));
    return v && v->if_bool() && v->as_bool();
}

// Only top-level keys are tested; nested objects are copied as they are.
core::JsonObject strip_wm_internal_state(const core::JsonObject& scope) {
    core::JsonObject out;
    for (const auto& [key, value] : scope)
        if (!key.starts_with(runtime::state_key::kWm)) out.insert_or_assign(key, value);
    return out;
}

}  // namespace renderer
