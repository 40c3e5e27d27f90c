// List navigation: the list shows another folder, confined to its root, runs the node's
// navigation steps and, for a "push" list, keeps a back-history entry when something changed.

#include "app/main/page_window/lists.hpp"

#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_mark.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "render/explorer/list_row_click.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace page_window {

void PageLists::navigate_list(std::string list_id, std::string path, renderer::EventSteps steps) {
    std::vector<std::string> keys;
    if (!reach_.stores.shown()) {
        keys.push_back(std::move(path));
        reach_.voice.prune_unmounted_targets();
        reach_.fetches.fetch_hox_paths(std::move(keys));
        reach_.redraw();
        return;
    }
    VopRuntimeStore& store = *reach_.stores.shown();
    const page_window::PageMark mark(store);

    const VopJsonNode* node = store.find_node_by_id(list_id);
    std::optional<PageHistoryEntry> before;
    if (node && runtime::PropReader(*node, store).raw_text("urlSyncMode") == "push")
        before = store.snapshot_history_entry();
    const std::optional<std::string_view> root =
        node ? runtime::PropReader(*node, store).raw_text("root")
             : std::optional<std::string_view>{};
    const std::string confined = runtime::confine_to_hox_root(path, root);
    store.node_states().override_src(list_id, confined);

    // Looked up again: the cache key includes the path recorded just above.
    node = store.find_node_by_id(list_id);
    std::optional<std::string> list_key;
    if (node && node->type == "hox-list") list_key = store.list_cache_key(*node);
    keys.push_back(list_key ? *list_key : confined);

    for (auto& key : store.dispatch_events(steps, renderer::build_path_event_args(confined)))
        keys.push_back(std::move(key));
    const bool page_changed = mark.changed(store);
    if (before && !(store.snapshot_history_entry() == *before))
        store.page_session().push_history_entry(std::move(*before));
    reach_.voice.reconcile(page_changed);
    reach_.fetches.fetch_hox_paths(std::move(keys));
    reach_.redraw();
}

}  // namespace page_window
