// Moving between pages: plain page switches, href navigation with URL parameters, the bounded
// back history, and the sync of tabs and app-shell views from the URL parameters.

#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

// The "viewStateKey" prop wins, then the node's own bind, then a "bind" prop. With none of them
// the answer is empty and callers leave the shell's view alone. The sync and the history snapshot
// both ask here, so they read and write the view under the same key.
std::optional<std::string> app_shell_view_state_key(const VopJsonNode& node, PageView store) {
    const runtime::PropReader props(node, store);
    if (auto key = props.raw_text("viewStateKey")) return std::string(*key);
    if (node.bind) return *node.bind;
    if (auto key = props.raw_text("bind")) return std::string(*key);
    return std::nullopt;
}

}  // namespace runtime

namespace {

constexpr std::string_view kHeaderNode = "files-header-surface";
constexpr std::string_view kPrimaryList = "files-primary-list";

// Without a scroll hook in the environment this does nothing, so navigation also works where no
// view is attached.
void scroll_page_to(VopRuntimeStore& store, runtime::ScrollPosition at) {
    if (store.env().scroll_to) store.env().scroll_to(store.view_tables().page_scroll(), at);
}

// The location is kept as state of the header node, which snapshot_history_entry reads back under
// the same id and key.
void set_header_loc(VopRuntimeStore& store, std::string loc) {
    store.node_states().apply_state_write(kHeaderNode, "loc", core::JsonValue(std::move(loc)));
}

}  // namespace

void VopRuntimeStore::drop_space_results() {
    file_cache_.forget_space_results();
    list_controls_.rewind_pages();
    list_controls_.clear_selections();
}

// The new parameters are in place: drop what they made stale and sync the page's tabs and views.
void VopRuntimeStore::settle_url_params(std::string_view page,
                                        const runtime::UrlParamsChange& change) {
    // The two flags are tested separately: changed parameters drop the exec results, and a changed
    // space also drops the space's results, list pages and selections. The sync reads the
    // parameters from page_session_, so callers must have replaced them before coming here.
    if (change.params_changed) file_cache_.forget_exec_arg_results();
    if (change.space_changed) drop_space_results();
    sync_page_state_from_url_params(page, change.space);
}

// Works in two passes: it first gathers the shell view and the tab bindings from the page's tree,
// then writes state from the URL parameters. A page id that the bundle lacks leaves everything as
// it was.
void VopRuntimeStore::sync_page_state_from_url_params(std::string_view page_id,
                                                      std::string_view space_id) {
    auto it = bundle_.pages.find(std::string(page_id));
    if (it == bundle_.pages.end()) return;
    const VopJsonNode& root = it->second;

    // The root's id is required because the location is written under it.
    const bool boot =
        runtime::PropReader(root, *this).raw_text("bootTarget") == "loc" && !root.id.empty();

    struct ShellView {
        std::string key;
        std::optional<std::string> fallback;
    };
    std::optional<ShellView> shell;
    if (root.type == "app-shell" && !root.id.empty()) {
        if (auto key = runtime::app_shell_view_state_key(root, *this)) {
            std::optional<std::string> fallback;
            // The fallback comes from the state declared in the tree, not from what was written
            // since. A declared value that is no string is passed over in favour of the "default"
            // prop.
            const core::JsonValue* own = root.state ? root.state->find(*key) : nullptr;
            if (own && own->is_string()) {
                fallback = own->as_string();
            } else if (auto def = runtime::PropReader(root, *this).raw_text("default")) {
                fallback = std::string(*def);
            }
            shell = ShellView{std::move(*key), std::move(fallback)};
        }
    }

    struct TabBinding {
        const VopJsonNode* node;
        std::string param;
        std::vector<std::optional<std::string>> values;
    };
    std::vector<TabBinding> tabs;
    // The callback answers false for every node, which keeps the walk going through the whole
    // tree. The bindings hold pointers into the bundle's tree, so the page must stay in place
    // until the loop below is done.
    runtime::walk_pred(root, [&](const VopJsonNode& node) {
        auto param = runtime::PropReader(node, *this).raw_text("tabParam");
        if (runtime::PropReader(node, *this).raw_text("mode") == "tabs" && !node.id.empty() &&
            param && !param->empty()) {
            TabBinding binding{&node, std::string(*param), {}};
            if (node.children) {
                for (const auto& child : *node.children) {
                    auto value = runtime::PropReader(child, *this).raw_text("tabValue");
                    // A child without "tabValue" still takes a slot, so a position in `values` is
                    // also the child's tab index. With children "a", none and "c", the value "c"
                    // selects tab 2.
                    binding.values.push_back(value ? std::optional<std::string>(*value)
                                                   : std::nullopt);
                }
            }
            tabs.push_back(std::move(binding));
        }
        return false;
    });

    if (boot) {
        node_states_.apply_state_write(
            root.id, "loc", core::JsonValue("/spaces/" + std::string(space_id) + "/views"));
    }

    for (const auto& tab : tabs) {
        if (tab.values.empty()) continue;
        const core::JsonValue* param = page_session_.url_params().find(tab.param);
        std::string_view text = param && param->is_string()
                                    ? runtime::trim_unicode_whitespace(param->as_string())
                                    : std::string_view();
        // A parameter that is missing, not a string or blank selects the first tab, so a tab
        // chosen under earlier parameters does not linger.
        if (text.empty()) {
            list_controls_.select_tab(tab.node->id, 0);
            continue;
        }
        bool matched = false;
        for (std::size_t i = 0; i < tab.values.size(); ++i) {
            // An empty slot never equals the text, and among duplicate values the first one wins.
            if (tab.values[i] == text) {
                list_controls_.select_tab(tab.node->id, i);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // Only text that matched no value is tried as an index. With three tabs, a parsed 2
        // selects the last one, while 3 is out of range and leaves the current selection
        // untouched.
        if (auto index = runtime::parse_plus_decimal(text); index && *index < tab.values.size()) {
            list_controls_.select_tab(tab.node->id, *index);
        }
    }

    // The URL parameter comes first, then the fallback. With neither, the written key is removed
    // so that no view from an earlier visit remains.
    if (shell) {
        const core::JsonValue* param = page_session_.url_params().find(shell->key);
        std::string_view text = param && param->is_string()
                                    ? runtime::trim_unicode_whitespace(param->as_string())
                                    : std::string_view();
        if (!text.empty()) {
            std::string view(text);
            // The photo views were folded into the library; old links still say "photos".
            if (view == "photos" && shell->fallback == "library") view = "library";
            node_states_.apply_state_write(root.id, shell->key, core::JsonValue(std::move(view)));
        } else if (shell->fallback) {
            node_states_.apply_state_write(root.id, shell->key, core::JsonValue(*shell->fallback));
        } else {
            node_states_.forget_state_key(root.id, shell->key);
        }
    }
}

// Collects what navigate_back needs to restore the current page. Navigation also compares two
// snapshots to tell whether anything moved, so it must be taken before the first change. Without a
// scroll hook the entry keeps its initial scroll values.
PageHistoryEntry VopRuntimeStore::snapshot_history_entry() const {
    PageHistoryEntry entry;
    if (const core::JsonObject* header = node_states_.own_state(std::string(kHeaderNode))) {
        if (const auto* loc = header->find("loc"); loc && loc->is_string()) {
            entry.header_loc = loc->as_string();
        }
    }
    if (auto it = bundle_.pages.find(page_session_.current_page()); it != bundle_.pages.end()) {
        const VopJsonNode& root = it->second;
        if (root.type == "app-shell" && !root.id.empty()) {
            if (auto key = runtime::app_shell_view_state_key(root, *this)) {
                // An empty value records that no view had been written. navigate_back then forgets
                // the key instead of writing one.
                ShellViewState view{root.id, *key, std::nullopt};
                if (const core::JsonObject* state = node_states_.own_state(root.id)) {
                    if (const auto* value = state->find(*key)) view.value = *value;
                }
                entry.shell_view = std::move(view);
            }
        }
    }
    entry.page = page_session_.current_page();
    entry.url_params = page_session_.url_params();
    entry.src_overrides = node_states_.src_overrides();
    entry.active_tabs = list_controls_.active_tabs();
    if (env_.scroll_position) {
        const runtime::ScrollPosition at = env_.scroll_position(view_tables_.page_scroll());
        entry.page_scroll_x = at.x;
        entry.page_scroll_y = at.y;
    }
    return entry;
}

bool VopRuntimeStore::navigate_to_page(std::string_view page) {
    // Text with a leading "/" or a "?" anywhere may carry a route or parameters, so it takes the
    // href path. A plain name such as "files" goes on below.
    if (!page.empty() && (page.starts_with('/') || page.find('?') != std::string_view::npos)) {
        return navigate_to_href(page);
    }
    auto id = runtime::resolve_site_or_app_nav_target(*this, page);
    if (!id || !runtime::ensure_site_page_materialized(*this, *id)) return false;
    // Already being on the page counts as success, but adds no history entry and keeps its
    // parameters and source overrides.
    if (*id == page_session_.current_page()) return true;
    // Taken before the clearing below, because the entry has to carry the old parameters and
    // source overrides.
    PageHistoryEntry before = snapshot_history_entry();
    node_states_.replace_src_overrides({});
    page_session_.replace_url_params({});
    file_cache_.forget_exec_arg_results();
    page_session_.push_history_entry(std::move(before));
    page_session_.show_page(std::move(*id));
    reset_page_context_chat();
    scroll_page_to(*this, {});
    return true;
}

// Applies the route's parameters and file path, then shows its page. An href that resolves to no
// page, or to one that cannot be built, returns false before the parameters or history are
// touched.
bool VopRuntimeStore::navigate_to_href(std::string_view href) {
    auto route = resolve_app_href_route(href);
    if (!route || !runtime::ensure_site_page_materialized(*this, route->page)) return false;

    PageHistoryEntry before = snapshot_history_entry();
    const runtime::UrlParamsChange change =
        page_session_.replace_url_params(std::move(route->params));
    settle_url_params(route->page, change);
    // The current page is still the old one here. Clearing must come before the explorer path is
    // applied, or it would wipe the overrides set below.
    if (route->page != page_session_.current_page()) node_states_.replace_src_overrides({});

    if (route->explorer_path) {
        std::optional<std::string> list_root;
        if (auto it = bundle_.pages.find(route->page); it != bundle_.pages.end()) {
            const VopJsonNode* list = runtime::walk_pred(
                it->second, [](const VopJsonNode& node) { return node.id == kPrimaryList; });
            if (list) {
                // The file list's own root, when it has one, bounds the path taken from the href.
                // It is copied into a string that outlives the temporary reader.
                if (auto root = runtime::given_hox_root(
                        runtime::PropReader(*list, *this).raw_text("root"))) {
                    list_root = std::string(*root);
                }
            }
        }
        std::string confined = runtime::confine_to_hox_root(
            *route->explorer_path,
            list_root ? std::optional<std::string_view>(*list_root) : std::nullopt);
        for (std::string_view node :
             {"files-primary-list", "files-inspector-stat", "files-inspector-preview"}) {
            // "/" without a list root means no particular folder, so the nodes return to their own
            // sources. When the list has a root, the confined path is always written, even if it
            // is "/".
            if (confined == "/" && !list_root) {
                node_states_.forget_src_override(node);
            } else {
                node_states_.override_src(node, confined);
            }
        }
        // Runs after the loop because it moves out the path that the loop copies to each node.
        set_header_loc(*this, std::move(confined));
    }

    // Must be worked out before show_page, which changes the current page and takes the route's
    // page id.
    const bool page_changed = route->page != page_session_.current_page();
    page_session_.show_page(std::move(route->page));
    // Scrolling has not happened yet, so an href to the place already shown gives an equal
    // snapshot. It then adds no history entry and keeps the scroll position, yet still returns
    // true.
    if (!(snapshot_history_entry() == before)) {
        page_session_.push_history_entry(std::move(before));
        if (page_changed) reset_page_context_chat();
        scroll_page_to(*this, {});
    }
    return true;
}

// Pops entries until one leads somewhere else. Entries equal to the present state, or whose page
// the bundle no longer holds, are used up on the way. If the newest entry equals the present
// state, one call goes to the entry beneath it. False means the history ran out with nothing
// changed on screen.
bool VopRuntimeStore::navigate_back() {
    const PageHistoryEntry now = snapshot_history_entry();
    while (std::optional<PageHistoryEntry> taken = page_session_.pop_history_entry()) {
        PageHistoryEntry& entry = *taken;
        if (entry == now || !bundle_.pages.contains(entry.page)) continue;

        const bool page_changed = entry.page != page_session_.current_page();
        page_session_.show_page(entry.page);
        const runtime::UrlParamsChange change =
            page_session_.replace_url_params(std::move(entry.url_params));
        node_states_.replace_src_overrides(std::move(entry.src_overrides));
        // An entry without a location removes the key, so the header does not keep the location of
        // the page being left.
        if (entry.header_loc) {
            set_header_loc(*this, std::move(*entry.header_loc));
        } else {
            node_states_.forget_state_key(kHeaderNode, "loc");
        }
        settle_url_params(page_session_.current_page(), change);
        // The saved tabs and view win over what the sync derived from the parameters.
        for (const auto& [id, index] : entry.active_tabs) list_controls_.select_tab(id, index);
        if (entry.shell_view) {
            auto& view = *entry.shell_view;
            if (view.value) {
                node_states_.apply_state_write(view.node_id, view.key, std::move(*view.value));
            } else {
                node_states_.forget_state_key(view.node_id, view.key);
            }
        }
        if (page_changed) reset_page_context_chat();
        // Comes last, once the page, its sources, tabs and view have been restored.
        scroll_page_to(*this, {entry.page_scroll_x, entry.page_scroll_y});
        return true;
    }
    return false;
}
