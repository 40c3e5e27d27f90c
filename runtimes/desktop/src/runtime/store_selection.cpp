// Selecting list entries: explorers that pick their first entry by themselves, the steps that
// selecting an item runs, selections dropped once their list no longer shows them, and the
// photo lightbox's source list and slideshow step.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/entry_event_args.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// Returns a copy of the steps, so the result stays usable if the node goes away. A node without
// that event gives an empty list, which callers use to choose a fallback.
std::vector<VopEventStep> binding_steps(const VopJsonNode& node, std::string_view event) {
    if (!node.events) return {};
    auto it = node.events->find(std::string(event));
    return it == node.events->end() ? std::vector<VopEventStep>{} : it->second.steps();
}

// Takes the first child whose role is "item". The pointer leads into the list's own children and
// lives no longer than they do.
const VopJsonNode* item_template(runtime::PageView store, const VopJsonNode& list) {
    if (!list.children) return nullptr;
    for (const auto& child : *list.children) {
        if (runtime::PropReader(child, store).raw_text("role") == "item") return &child;
    }
    return nullptr;
}

}  // namespace

namespace runtime {

// A scrubber that is a non-blank string, true, a number, an array or an object decides for the
// list at once, even 0 or an empty array. A blank string, false or null leaves the decision to the
// layout.
bool is_shell_layout_target_list(const PropReader& list) {
    if (list.node().type != "hox-list") return false;
    if (const auto* scrubber = list.json("scrubber")) {
        switch (scrubber->kind()) {
            case core::JsonKind::String:
                if (!is_blank(scrubber->as_string())) return true;
                break;
            case core::JsonKind::Bool:
                if (scrubber->as_bool()) return true;
                break;
            case core::JsonKind::Null: break;
            default: return true;  // numbers, arrays and objects
        }
    }
    return list.raw_text("layout") == "justified";
}

}  // namespace runtime

// Joins both sources, the list's "select" steps first and the item's "click" steps after them; the
// auto-select code below uses one or the other instead.
std::vector<VopEventStep> VopRuntimeStore::collect_list_selection_steps(
    const VopJsonNode& list) const {
    std::vector<VopEventStep> steps = binding_steps(list, "select");
    if (const VopJsonNode* item = item_template(*this, list)) {
        for (auto& step : binding_steps(*item, "click")) steps.push_back(std::move(step));
    }
    return steps;
}

// Walks the whole tree and gathers the lists that show the listing under this key, ask for
// auto-selection and have nothing selected yet, so a choice already made is not replaced. Nothing
// is selected or run here, which keeps the walk apart from the steps that may change the page.
void VopRuntimeStore::collect_auto_select_targets(const VopJsonNode& node, std::string_view key,
                                                  std::vector<AutoSelectTarget>& out) const {
    const core::JsonValue* auto_select = runtime::PropReader(node, *this).json("autoSelect");
    if (node.type == "hox-list" && auto_select && *auto_select == core::JsonValue(true) &&
        !list_controls_.selections().contains(node.id) && list_cache_key(node) == key) {
        std::vector<VopEventStep> steps;
        if (const VopJsonNode* item = item_template(*this, node)) steps = binding_steps(*item, "click");
        // The list's own "select" steps stand in only when the item template offers no "click"
        // steps.
        if (steps.empty()) steps = binding_steps(node, "select");
        out.push_back({node.id, std::move(steps)});
    }
    if (node.children) {
        for (const auto& child : *node.children) collect_auto_select_targets(child, key, out);
    }
}

// Called with the key of a cached listing, it selects the first entry in the matching lists and
// returns what their steps ask to have fetched, without duplicates. An uncached or empty listing
// selects nothing.
std::vector<std::string> VopRuntimeStore::apply_auto_select_for_path(std::string_view key) {
    std::vector<std::string> out;
    auto cached = file_cache_.list_cache().find(std::string(key));
    if (cached == file_cache_.list_cache().end() || cached->second.empty()) return out;
    // Copied, because the steps run below can make the cache forget listings while this entry is
    // still needed.
    const HoxEntry first = cached->second.front();
    const VopJsonNode* root = active_page_root();
    if (root == nullptr) return out;
    const VopJsonNode tree = *root;  // the steps may navigate away from this page
    std::vector<AutoSelectTarget> targets;
    collect_auto_select_targets(tree, key, targets);
    for (const auto& target : targets) {
        // The selection is stored before the steps run, and also when there are no steps at all.
        list_controls_.select_item(target.list_id, first.path);
        if (target.steps.empty()) continue;
        for (auto& item : dispatch_events(target.steps, runtime::build_entry_event_args(first))) {
            runtime::append_unique(out, std::move(item));
        }
    }
    return out;
}

std::vector<std::string> VopRuntimeStore::drop_unshown_selections() {
    StrMap<std::string> unshown = view_tables_.take_unshown_selections();
    std::vector<std::string> keys;
    for (auto& [list_id, path] : unshown) {
        auto selected = list_controls_.selections().find(list_id);
        // The selection may have changed since the list reported it as unshown; only the very path
        // reported is dropped.
        if (selected == list_controls_.selections().end() || selected->second != path) continue;
        // Cleared before the steps are looked up, so the selection goes even if the list is no
        // longer on the page or has no "deselect" steps.
        list_controls_.clear_selection(list_id);
        const VopJsonNode* list = find_node_by_id(list_id);
        if (!list) continue;
        std::vector<VopEventStep> steps;
        if (const VopJsonNode* item = item_template(*this, *list))
            steps = binding_steps(*item, "deselect");
        if (steps.empty()) steps = binding_steps(*list, "deselect");
        if (steps.empty()) continue;
        // The steps read the entry that was chosen, while the listing still holds it.
        core::JsonObject args;
        // With the entry gone from the cached listing, the steps still get its path; when it is
        // found, the full entry arguments replace this object.
        args.insert_or_assign("path", path);
        if (auto key = list_cache_key(*list))
            if (auto cached = file_cache_.list_cache().find(*key);
                cached != file_cache_.list_cache().end())
                for (const HoxEntry& entry : cached->second)
                    if (entry.path == path) {
                        args = runtime::build_entry_event_args(entry);
                        break;
                    }
        for (auto& key : dispatch_events(steps, args)) runtime::append_unique(keys, std::move(key));
    }
    return keys;
}

// Tries the lightbox's own references first, then the first list that passes the shell layout
// test, then a list whose selection steps target this lightbox, and last a list with a gallery
// layout. The result may be null.
const VopJsonNode* VopRuntimeStore::find_lightbox_source_list(const VopJsonNode* lightbox) const {
    if (lightbox) {
        for (std::string_view prop : {"source", "listTarget", "target"}) {
            auto ref = runtime::PropReader(*lightbox, *this).raw_text(prop);
            // A reference that is blank, unknown or names something other than a list does not end
            // the search; the next property is tried.
            if (!ref || runtime::is_blank(*ref)) continue;
            const VopJsonNode* node = find_node_by_id(runtime::trim_unicode_whitespace(*ref));
            if (node && node->type == "hox-list") return node;
        }
    }
    const VopJsonNode* root = active_page_root();
    if (root == nullptr) return nullptr;
    if (const auto* hit = runtime::walk_pred(*root, [&](const VopJsonNode& node) {
            return runtime::is_shell_layout_target_list(runtime::PropReader(node, *this));
        })) {
        return hit;
    }
    if (lightbox && !lightbox->id.empty()) {
        const auto* hit = runtime::walk_pred(*root, [&](const VopJsonNode& node) {
            if (node.type != "hox-list") return false;
            for (const auto& step : collect_list_selection_steps(node)) {
                if (step.target == lightbox->id) return true;
            }
            return false;
        });
        if (hit) return hit;
    }
    return runtime::walk_pred(*root, [this](const VopJsonNode& node) {
        auto layout = runtime::PropReader(node, *this).raw_text("layout");
        return node.type == "hox-list" &&
               (layout == "grid" || layout == "masonry" || layout == "justified");
    });
}

// Layers the states of the nodes from the page root down to this one, outermost first, so a nearer
// state is laid over a farther one. The node is found by address: it must belong to the active
// page's tree, and a copy of it yields an empty scope.
core::JsonObject VopRuntimeStore::state_scope_of(const VopJsonNode& node) const {
    core::JsonObject scope;
    const VopJsonNode* root = active_page_root();
    std::vector<const VopJsonNode*> path;
    if (root == nullptr || !runtime::path_to_pred(
                               *root, [&](const VopJsonNode& n) { return &n == &node; }, path))
        return scope;
    for (const VopJsonNode* on_way : path) runtime::overlay_object(scope, effective_state(*on_way));
    return scope;
}

// Works out the entry that lies the given number of places from the selected one, and returns it
// with the steps and arguments for selecting it. Being const, it changes no selection and runs
// nothing.
std::optional<LightboxSelectionStep> VopRuntimeStore::resolve_lightbox_selection_step(
    std::optional<std::string_view> lightbox_id, std::int64_t step) const {
    const VopJsonNode* root = active_page_root();
    if (root == nullptr) return std::nullopt;
    const VopJsonNode* lightbox = lightbox_id ? find_node_by_id(*lightbox_id) : nullptr;
    const VopJsonNode* list = find_lightbox_source_list(lightbox);
    if (list == nullptr) return std::nullopt;
    // The list's own filters live in the states above it, not only in the page root's.
    const core::JsonObject state = state_scope_of(*list);
    auto key = list_cache_key(*list);
    if (!key) return std::nullopt;
    auto cached = file_cache_.list_cache().find(*key);
    if (cached == file_cache_.list_cache().end()) return std::nullopt;
    // Stepping follows the filtered and sorted entries, not the raw cached listing.
    const auto entries = runtime::filter_and_sort_list_entries(*this, *list, state, cached->second);
    if (entries.empty()) return std::nullopt;
    const auto n = static_cast<std::int64_t>(entries.size());
    // With no selection, or one that the filters hide, counting starts at the first entry, so a
    // step of 1 gives the second.
    std::int64_t j = 0;
    if (auto selected = list_controls_.selections().find(list->id);
        selected != list_controls_.selections().end()) {
        for (std::int64_t i = 0; i < n; ++i) {
            if (entries[static_cast<std::size_t>(i)].path == selected->second) {
                j = i;
                break;
            }
        }
    }
    // Remainder of a step of any size, kept non-negative so that both ends wrap around.
    std::int64_t i = (j + step % n) % n;
    // C++ gives a remainder the sign of its left operand. With five entries and j = 0, a step of
    // -1 arrives here as -1 and becomes 4, the last entry; with j = 4, a step of 12 is 4 + 2 = 6,
    // which wraps to 1.
    if (i < 0) i += n;
    const HoxEntry& entry = entries[static_cast<std::size_t>(i)];
    return LightboxSelectionStep{list->id, entry.path, collect_list_selection_steps(*list),
                                 runtime::build_entry_event_args(entry)};
}
