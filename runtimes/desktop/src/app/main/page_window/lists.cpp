// List selection, view modes, pages, filters and search: the store write, the node's steps, the
// fetches they need and the exec actions a selection starts.

#include "app/main/page_window/lists.hpp"

#include <QWidget>

#include "app/main/page_window/file_steps.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_mark.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "ui/native.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// One exec step of a selection, with its arguments already resolved. Requests are gathered before
// the selection's events are dispatched and started only afterwards, so they carry the values the
// store held before those events changed it.
struct ExecRequest {
    std::string path;
    core::JsonValue args;
    std::vector<VopEventStep> success_steps;
    std::vector<std::string> reload_targets;
};

// A missing spec and one that does not deserialize both give an empty list, so the exec still
// runs, with no steps to follow its success.
std::vector<VopEventStep> binding_steps(const std::optional<core::JsonValue>& spec) {
    if (!spec) return {};
    auto binding = VopEventBinding::deserialize(*spec);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

namespace page_window {

// Writes the selection first, then resolves the exec arguments, runs the file steps and dispatches
// the events, so each of these sees the new selection. The item's own path heads the keys to fetch
// and is asked for even when no store is shown; the execs start last.
void PageLists::select_item(std::string list_id, std::string item_path, renderer::EventSteps steps,
                            core::JsonObject args) {
    std::vector<std::string> keys{item_path};
    std::vector<ExecRequest> execs;
    if (!reach_.stores.shown()) {
        reach_.voice.prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *reach_.stores.shown();
        // Taken before the selection is written, so that the voice reconcile below counts the
        // selection itself as well as what the events change.
        const page_window::PageMark mark(store);
        store.list_controls().select_item(list_id, item_path);
        for (const VopEventStep& step : steps) {
            if (!step.exec || runtime::trim_unicode_whitespace(*step.exec).empty()) continue;
            // Failing to resolve drops this exec alone; the other steps, the file steps and the
            // event dispatch go on.
            auto resolved = store.resolve_exec_args(step.args, args);
            // Generated values need the random source; without them the exec must not run.
            if (!resolved) continue;
            execs.push_back({*step.exec, std::move(*resolved), binding_steps(step.apply_result),
                             step.reload_on_success.value_or(std::vector<std::string>{})});
        }
        // Planned before dispatch_events, so the plan reads the store as it was before this
        // selection's events ran.
        reach_.file_steps.run(page_window::plan_file_steps(store, steps, args), args);
        for (auto& key : store.dispatch_events(steps, args)) keys.push_back(std::move(key));
        reach_.voice.reconcile(mark.changed(store));
    }
    reach_.fetches.fetch_hox_paths(std::move(keys));
    // Each exec gets its own copy of the event arguments, so args must not be moved from inside
    // the loop.
    for (ExecRequest& exec : execs) {
        reach_.host.vop_exec_action(std::move(exec.path), std::move(exec.args),
                                    std::move(exec.success_steps), std::move(exec.reload_targets),
                                    {}, args);
    }
    reach_.fetches.fetch_uncached_assets();
    reach_.redraw();
}

// Deselects only when this item is the list's current selection and there are deselect steps. With
// "a" selected, a second click on "a" clears it if such steps exist; without them "a" stays
// selected and the select steps run again. Clicking "b" moves the selection to "b" without running
// the deselect steps for "a".
void PageLists::toggle_select_template_item(std::string list_id, std::string item_key,
                                            renderer::EventSteps select_steps,
                                            renderer::EventSteps deselect_steps,
                                            core::JsonObject args) {
    std::vector<std::string> keys;
    if (!reach_.stores.shown()) {
        reach_.voice.prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *reach_.stores.shown();
        const page_window::PageMark mark(store);
        auto selected = store.list_controls().selections().find(list_id);
        if (selected != store.list_controls().selections().end() && selected->second == item_key &&
            !deselect_steps.empty()) {
            store.list_controls().clear_selection(list_id);
            keys = store.dispatch_events(deselect_steps, args);
        } else {
            store.list_controls().select_item(list_id, item_key);
            if (!select_steps.empty()) keys = store.dispatch_events(select_steps, args);
        }
        reach_.voice.reconcile(mark.changed(store));
    }
    if (!keys.empty()) reach_.fetches.fetch_hox_paths(std::move(keys));
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    reach_.redraw();
}

// Call only while a store is shown, since it is dereferenced at once. The store drops the
// selections and returns the keys to fetch; the rest is the same follow-up as after a click, with
// the mark taken first so that the dropped selections count as a change.
void PageLists::drop_unshown_selections() {
    VopRuntimeStore& store = *reach_.stores.shown();
    const page_window::PageMark mark(store);
    std::vector<std::string> keys = store.drop_unshown_selections();
    reach_.voice.reconcile(mark.changed(store));
    if (!keys.empty()) reach_.fetches.fetch_hox_paths(std::move(keys));
    reach_.fetches.fetch_uncached_assets();
    reach_.redraw();
}

// A mode change asks for no fetch; it is written to the shown store, if there is one, and drawn.
void PageLists::set_list_mode(std::string node_id, std::string mode) {
    if (reach_.stores.shown())
        reach_.stores.shown()->list_controls().set_mode(std::move(node_id), std::move(mode));
    reach_.redraw();
}

void PageLists::set_list_page(std::string node_id, std::string list_key, std::uint64_t page) {
    if (!reach_.stores.shown()) return;
    // The store records the page and hands back the key to fetch, so the write comes before the
    // request that depends on it.
    reach_.fetches.fetch_hox_paths({reach_.stores.shown()->set_list_page(node_id, list_key, page)});
    reach_.redraw();
}

void PageLists::retry_stat(std::string path) {
    if (!reach_.stores.shown()) return;
    // The kept stat is dropped before the path is asked for again, because fetch_hox_paths skips a
    // key whose fetch the file cache turns down.
    reach_.stores.shown()->file_cache().forget_stat(path);
    reach_.fetches.fetch_hox_paths({std::move(path)});
    reach_.redraw();
}

void PageLists::set_list_filter(std::string node_id, std::string list_key, std::string field,
                                std::string value) {
    if (!reach_.stores.shown()) return;
    reach_.fetches.fetch_hox_paths(
        {reach_.stores.shown()->set_list_filter(node_id, list_key, field, value)});
    reach_.redraw();
}

// The search text lives in two places, the node state and the native line editor, and both are
// emptied under the same key. With no editor for that key, only the state is cleared. Focus goes
// back to the field so the person can type a new search straight away.
void PageLists::clear_list_search(std::string node_id) {
    const std::string key = runtime::state_key::list_search_key(node_id);
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        store.node_states().apply_state_write(key, "value", "");
        if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) {
            editor->set_text("");
            if (QWidget* widget = editor->widget()) widget->setFocus(Qt::OtherFocusReason);
        }
    }
    reach_.redraw();
}

}  // namespace page_window
