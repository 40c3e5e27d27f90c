/*
 * Works out which nodes of the active page are shown and reports them to a collector.
 * walk_visible_page starts at the wrapper, if the page uses one, and then the page root;
 * walk_visible asks visible_scope whether a node shows and picks its children by node type. An
 * overlay met as an ordinary child is skipped in place and walked afterwards from the list that
 * collect_portaled_overlays gathers. The ambient lookups at the end use a simpler search of their
 * own and stop at the first match.
 */
#include <cmath>

#include "core/expr.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/store_walk.hpp"
#include "runtime/wm_surface.hpp"

namespace runtime {
namespace {

using core::is_true;

// An `open` entry in the node's state wins over the prop, so a state of false closes an overlay
// whose prop says true.
bool overlay_open(const PropReader& node, const core::JsonObject& state) {
    if (const auto* v = state.find("open")) return is_true(v);
    return is_true(node.json("open"));
}

void for_each_child(const VopJsonNode& node, auto&& f) {
    if (!node.children) return;
    for (const auto& child : *node.children) f(child);
}

}  // namespace

// The match is exact: a missing style, or a display that is not a string, leaves the node shown.
bool display_none(const PropReader& node) {
    const auto* style = node.json("style");
    if (!style) return false;
    const auto* display = style->find("display");
    return display && display->if_string() && display->as_string() == "none";
}

// Returns nothing for a hidden node. Otherwise it gives the node's own state and the scope its
// children inherit, which callers pass down as `inherited`.
std::optional<VisibleScope> visible_scope(const VopRuntimeStore& store, const VopJsonNode& node,
                                          const core::JsonObject& inherited,
                                          const core::JsonObject& args) {
    VisibleScope out{store.effective_state(node), inherited};
    // Only a boolean hides: a state `visible` of "false" is text, not a condition.
    if (const auto* v = out.state.find("visible"); v && v->if_bool() && !v->as_bool()) {
        return std::nullopt;
    }
    // Has to come before the `visible` check, whose expression reads this scope and so can use the
    // node's own state as well as its ancestors'.
    overlay_object(out.scope, out.state);
    // Null, false and a string expression that evaluates to false hide the node. A value of
    // another kind does not: a `visible` of 0 still shows it.
    if (node.visible) {
        const auto& field = *node.visible;
        if (field.is_null()) return std::nullopt;
        if (const auto* b = field.if_bool(); b && !*b) return std::nullopt;
        if (const auto* s = field.if_string();
            s && !core::eval_expr_str(*s, out.scope, store.page_session().session(), args)) {
            return std::nullopt;
        }
    }
    return out;
}

const VopJsonNode* active_tab_child(const VopRuntimeStore& store, const VopJsonNode& view) {
    if (!view.children || view.children->empty()) return nullptr;
    auto it = store.list_controls().active_tabs().find(view.id);
    std::uint64_t index = it == store.list_controls().active_tabs().end() ? 0 : it->second;
    // A stored index past the end falls back to the last tab: with 3 children, index 7 gives child
    // 2. The check for no children above keeps size() - 1 from wrapping around.
    return &(*view.children)[std::min<std::uint64_t>(index, view.children->size() - 1)];
}

// `overlay` is true when the caller places this node as an overlay; without it an overlay node is
// passed over. The flag covers this node alone, as children get their own value.
void walk_visible(const VopRuntimeStore& store, const VopJsonNode& node, bool overlay,
                  const core::JsonObject& inherited, const core::JsonObject& args,
                  VisibleCollector& collector) {
    if (collector.full()) return;
    if (node.type == "overlay" && !overlay) return;
    auto shown = visible_scope(store, node, inherited, args);
    if (!shown) return;
    const PropReader read(node, store);
    if (display_none(read)) return;
    const auto& [state, scope] = *shown;
    // A true result from take ends this branch, so the node's children are not walked.
    if (collector.take(node, scope)) return;

    auto walk = [&](const VopJsonNode& child, bool child_overlay, const core::JsonObject& s) {
        walk_visible(store, child, child_overlay, s, args, collector);
    };
    const std::string& type = node.type;
    if (type == "overlay") {
        // The collector was already offered the overlay itself above; being closed holds back just
        // its content.
        if (!overlay_open(read, state)) return;
        for_each_child(node, [&](const VopJsonNode& c) { walk(c, false, scope); });
    } else if (type == "wm") {
        // The children are chosen from the wm's full state, but what they inherit has first gone
        // through strip_wm_internal_state.
        core::JsonObject child_scope = renderer::strip_wm_internal_state(scope);
        for (auto [child, flag] : visible_wm_children(node, state, store)) walk(*child, flag, child_scope);
    } else if (type == "view" && read.raw_text("mode") == "tabs") {
        if (const auto* child = active_tab_child(store, node)) walk(*child, false, scope);
    } else if (type == "app-shell") {
        for (const auto* child :
             visible_app_shell_children(node, scope, store.page_chrome().viewport()[0], store)) {
            walk(*child, child->type == "overlay", scope);
        }
    } else if (type == "hox-list") {
        collector.on_list(node, scope);
        // Children with the role "item" are not walked here; the collector learns of the list as a
        // whole through on_list.
        for_each_child(node, [&](const VopJsonNode& c) {
            if (read.of(c).raw_text("role") != "item") walk(c, false, scope);
        });
    } else {
        // These nodes are reported and their children are still walked.
        if (type == "input" || type == "textarea" || type == "voice-input") {
            collector.on_input(node, scope);
        }
        for_each_child(node, [&](const VopJsonNode& c) { walk(c, false, scope); });
    }
}

void walk_visible_page(const VopRuntimeStore& store, VisibleCollector& collector) {
    if (store.page_blocked_by_access()) return;
    const VopJsonNode* root = store.active_page_root();
    if (!root) return;
    const core::JsonObject page_state = store.effective_state(*root);
    const core::JsonObject args;
    const bool wrapped = store.active_page_uses_wrapper();
    if (wrapped) {
        walk_visible(store, *store.bundle().wrapper, false,
                     store.effective_state(*store.bundle().wrapper), args, collector);
    }
    walk_visible(store, *root, false, page_state, args, collector);
    // Overlays come after both trees, the wrapper's before the page's. All of them inherit the
    // page root's state, so an overlay from the wrapper is judged against that and not the
    // wrapper's state.
    std::vector<const VopJsonNode*> overlays;
    if (wrapped) collect_portaled_overlays(store, *store.bundle().wrapper, overlays);
    collect_portaled_overlays(store, *root, overlays);
    for (const auto* overlay : overlays) {
        walk_visible(store, *overlay, true, page_state, args, collector);
    }
}

// Pairs each child to draw with whether it is placed as an overlay. "single" gives one active
// surface, "virtual" and "floating" give the surfaces that pass the checks below, and in these
// cases overlays follow the surfaces. Any other strategy, or a wm without surfaces, gives all
// children in their written order.
std::vector<std::pair<const VopJsonNode*, bool>> visible_wm_children(
    const VopJsonNode& wm, const core::JsonObject& state, PageView store) {
    std::vector<std::pair<const VopJsonNode*, bool>> out;
    const std::string strategy = renderer::wm_strategy(wm, state, store);
    const auto children = renderer::classify_wm_children(wm);
    const auto& surfaces = children.surfaces;
    auto append_overlays = [&] {
        for (const auto* o : children.overlays) out.emplace_back(o, true);
    };
    if (strategy == "single" && !surfaces.empty()) {
        out.emplace_back(surfaces[renderer::wm_active_surface(surfaces, state, store)], false);
        append_overlays();
        return out;
    }
    const bool is_virtual = strategy == "virtual";
    if ((is_virtual || strategy == "floating") && !surfaces.empty()) {
        const std::uint64_t desktop = renderer::wm_current_desktop(state);
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            const PropReader surface(*surfaces[i], store);
            // The index counts all surfaces, including those skipped below, so hiding one does not
            // shift the index of the next.
            const std::string key = renderer::wm_surface_key(surface, i);
            // Only "virtual" looks at desktops: with desktop 1 current, a surface on desktop 0 is
            // skipped there but kept under "floating".
            if (is_virtual && renderer::wm_surface_desktop(surface) != desktop) continue;
            if (renderer::wm_surface_flag(state, state_key::kWmClosed, key)) continue;
            if (renderer::wm_surface_flag(state, state_key::kWmMinimized, key)) continue;
            out.emplace_back(surfaces[i], false);
        }
        append_overlays();
        return out;
    }
    for_each_child(wm, [&](const VopJsonNode& c) { out.emplace_back(&c, c.type == "overlay"); });
    return out;
}

bool app_shell_sidebar_collapsed(const core::JsonObject& state, float window_width) {
    const auto* v = state.find(state_key::kSidebarCollapsed);
    // An explicit boolean wins over the width, so a sidebar set to false stays open in a narrow
    // window. Without one, a width of 0 counts as not narrow.
    if (v && v->if_bool()) return v->as_bool();
    return window_width > 0 && window_width < kNarrowShellWindow;
}

std::vector<const VopJsonNode*> visible_app_shell_children(const VopJsonNode& shell,
                                                           const core::JsonObject& state,
                                                           float window_width,
                                                           PageView store) {
    // Tells an unset flag from a false one; a value that is not a boolean counts as unset.
    auto flag = [&](std::string_view key) -> std::optional<bool> {
        const auto* v = state.find(key);
        if (v && v->if_bool()) return v->as_bool();
        return std::nullopt;
    };
    const bool sidebar_collapsed = app_shell_sidebar_collapsed(state, window_width);
    bool inspector_collapsed = false;
    // State decides first and the shell's prop is just the starting value. Unlike the sidebar, the
    // window width plays no part.
    if (auto f = flag(state_key::kInspectorCollapsed)) {
        inspector_collapsed = *f;
    } else {
        const auto* v = runtime::PropReader(shell, store).json("inspectorInitiallyMinimized");
        inspector_collapsed = v && v->if_bool() && v->as_bool();
    }
    std::vector<const VopJsonNode*> out;
    for_each_child(shell, [&](const VopJsonNode& c) {
        // Overlays are drawn after the body row whatever their variant names.
        if (c.type == "overlay") {
            out.push_back(&c);
            return;
        }
        auto variant = runtime::PropReader(c, store).raw_text("variant");
        if (variant == "app-shell-sidebar" && sidebar_collapsed) return;
        if (variant == "app-shell-inspector" && inspector_collapsed) return;
        // Left out whatever the state or the width.
        if (variant == "app-shell-mobile-tabs") return;
        out.push_back(&c);
    });
    return out;
}

// Goes down without testing `visible` or the active tab, so an overlay inside an inactive tab is
// gathered too. The overlay's own conditions are tested when walk_visible reaches it.
void collect_portaled_overlays(const VopRuntimeStore& store, const VopJsonNode& node,
                               std::vector<const VopJsonNode*>& out) {
    if (node.type == "wm") {
        for (auto [child, flag] : visible_wm_children(node, store.effective_state(node), store)) {
            // A wm's direct overlays are left out because walk_visible reaches them through the
            // wm; listing them here would walk them twice. Surfaces the wm does not show are not
            // searched.
            if (!flag) collect_portaled_overlays(store, *child, out);
        }
        return;
    }
    if (node.type == "overlay") {
        // The search stops here, so an overlay nested in another is not listed separately.
        out.push_back(&node);
        return;
    }
    for_each_child(node, [&](const VopJsonNode& c) { collect_portaled_overlays(store, c, out); });
}

bool node_shows_hidden(const VopJsonNode& node, PageView store) {
    const runtime::PropReader props(node, store);
    // A false here does not settle the answer: `listOptions.showHidden` can still turn hidden
    // entries on.
    if (is_true(props.json("showHidden"))) return true;
    if (const auto* options = props.json("listOptions")) {
        if (const auto* v = options->find("showHidden"); v && v->if_bool()) return v->as_bool();
    }
    return false;
}

// Appends the child index at each level: from prefix "0", the third child of the first child is
// "0.0.2". Nodes are compared by address, so `target` must be the node inside this tree; an equal
// copy is not found.
std::optional<std::string> find_node_tree_path(const VopJsonNode& node, const VopJsonNode& target,
                                               std::string_view prefix) {
    if (&node == &target) return std::string(prefix);
    if (!node.children) return std::nullopt;
    for (std::size_t i = 0; i < node.children->size(); ++i) {
        std::string child_prefix = std::string(prefix) + "." + std::to_string(i);
        if (auto found = find_node_tree_path((*node.children)[i], target, child_prefix)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace runtime

namespace {

// The ambient walks see the page tree with only the state and `visible` rules: an ambient scene
// keeps running behind a closed overlay or an inactive tab.
const VopJsonNode* find_ambient(const VopRuntimeStore& store, const VopJsonNode& node,
                                const core::JsonObject& inherited, const core::JsonObject& args,
                                const auto& qualifies) {
    // A hidden node cuts off its whole subtree. A parent is tested before its children, so the
    // outermost match on a branch wins.
    auto shown = runtime::visible_scope(store, node, inherited, args);
    if (!shown) return nullptr;
    if (qualifies(node)) return &node;
    if (node.children) {
        for (const auto& child : *node.children) {
            if (const auto* found = find_ambient(store, child, shown->scope, args, qualifies)) {
                return found;
            }
        }
    }
    return nullptr;
}

const VopJsonNode* find_ambient_on_page(const VopRuntimeStore& store, const auto& qualifies) {
    if (store.page_blocked_by_access()) return nullptr;
    const VopJsonNode* root = store.active_page_root();
    // Both walks ask of the node they find that it names a scene, which nearly no page does.
    if (!root || !store.active_page_node_types().names_ambient_scene()) return nullptr;
    // Searches the page root's tree and not the wrapper's, starting from an empty scope.
    return find_ambient(store, *root, core::JsonObject{}, core::JsonObject{}, qualifies);
}

}  // namespace

// A node without a stored preset counts as running; just "off" disqualifies it. The search then
// goes on, so a second scene on the page can still make this true.
bool VopRuntimeStore::active_page_has_ambient_fx() const {
    return find_ambient_on_page(*this, [&](const VopJsonNode& node) {
               auto scene = runtime::PropReader(node, *this).raw_text("ambient");
               if (scene != "aurora" && scene != "caustics" && scene != "leaf-shadow") return false;
               const auto& presets = gesture_views_.ambient_presets();
               auto preset = presets.find(node.id);
               return preset == presets.end() || preset->second != "off";
           }) != nullptr;
}

// Accepts any scene name, unlike active_page_has_ambient_fx, and does not look at the stored
// presets.
std::optional<AmbientOverlay> VopRuntimeStore::active_overlay_ambient_node() const {
    const VopJsonNode* node = find_ambient_on_page(*this, [&](const VopJsonNode& n) {
        const runtime::PropReader read(n, *this);
        if (!read.raw_text("ambient")) return false;
        return read.raw_text("ambientMode") == "overlay";
    });
    if (!node) return std::nullopt;
    const runtime::PropReader read(*node, *this);
    AmbientOverlay out;
    out.node_id = node->id;
    // The search accepted this node because `ambient` is present, which is what allows the
    // dereference.
    out.ambient = std::string(*read.raw_text("ambient"));
    if (const auto* v = read.json("ambientOpacity"); v && v->is_number()) {
        double d = v->as_f64();
        // An opacity that is missing, not a number or not finite leaves the default from
        // AmbientOverlay.
        if (std::isfinite(d)) out.opacity = static_cast<float>(d);
    }
    if (const auto* v = read.json("ambientControls"); v && v->if_bool()) {
        out.controls = v->as_bool();
    }
    return out;
}
