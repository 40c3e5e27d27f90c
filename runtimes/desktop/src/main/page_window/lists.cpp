// List selection, view modes, pages, filters and search: the store write, the node's steps, the
// fetches they need and the exec actions a selection starts.

#include <QWidget>

#include "main/page_window/file_steps.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/page_mark.hpp"
#include "ui/native.hpp"
#include "vop_engine/runtime/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace {

// An exec step with its arguments already resolved, held back until the store's own steps have
// run.
struct ExecRequest {
    std::string path;
    core::JsonValue args;
    std::vector<VopEventStep> success_steps;
    std::vector<std::string> reload_targets;
};

// A missing spec and one that does not parse both give no steps, so the exec still runs, with
// nothing to apply afterwards.
std::vector<VopEventStep> binding_steps(const std::optional<core::JsonValue>& spec) {
    if (!spec) return {};
    auto binding = VopEventBinding::deserialize(*spec);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

void NativeVopIrWindow::vop_select_item(std::string list_id, std::string item_path,
                                        renderer::EventSteps steps, core::JsonObject args) {
    // The item's own path is fetched first, and even when there is no store.
    std::vector<std::string> keys{item_path};
    std::vector<ExecRequest> execs;
    if (!store_) {
        voice_prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *store_.store;
        const page_window::PageMark mark(store);
        // Selected before anything is resolved, so conditions and arguments that refer to the
        // selection see the new item.
        store.list_controls().select_item(list_id, item_path);
        for (const VopEventStep& step : steps) {
            // An exec name of nothing but whitespace counts as no exec.
            if (!step.exec || runtime::trim_unicode_whitespace(*step.exec).empty()) continue;
            // Resolved before dispatch_events below can change the store, so the exec gets the
            // values of the moment of selection.
            auto resolved = store.resolve_exec_args(step.args, args);
            // Generated values need the random source; without them the exec must not run.
            if (!resolved) continue;
            execs.push_back({*step.exec, std::move(*resolved), binding_steps(step.apply_result),
                             step.reload_on_success.value_or(std::vector<std::string>{})});
        }
        // Planned ahead of the dispatch for the same reason as the execs; the calls themselves
        // finish later.
        run_file_steps(page_window::plan_file_steps(store, steps, args), args);
        for (auto& key : store.dispatch_events(steps, args)) keys.push_back(std::move(key));
        reconcile_voice(mark.changed(store));
    }
    fetch_hox_paths(std::move(keys));
    // Started only after the steps are dispatched and the fetches requested. The empty braces mean
    // no steps to run before the exec, and the event's arguments go along as its call context.
    for (ExecRequest& exec : execs) {
        vop_exec_action(std::move(exec.path), std::move(exec.args), std::move(exec.success_steps),
                        std::move(exec.reload_targets), {}, args);
    }
    fetch_uncached_assets();
    request_render();
}

void NativeVopIrWindow::vop_toggle_select_template_item(std::string list_id, std::string item_key,
                                                        renderer::EventSteps select_steps,
                                                        renderer::EventSteps deselect_steps,
                                                        core::JsonObject args) {
    std::vector<std::string> keys;
    if (!store_) {
        voice_prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *store_.store;
        const page_window::PageMark mark(store);
        auto selected = store.list_controls().selections().find(list_id);
        // A second click clears the selection only when there are steps for it. If "a" is selected
        // and there are no deselect steps, clicking "a" selects it again and runs the select steps
        // once more.
        if (selected != store.list_controls().selections().end() && selected->second == item_key &&
            !deselect_steps.empty()) {
            store.list_controls().clear_selection(list_id);
            keys = store.dispatch_events(deselect_steps, args);
        } else {
            store.list_controls().select_item(list_id, item_key);
            if (!select_steps.empty()) keys = store.dispatch_events(select_steps, args);
        }
        // Compares with the mark taken before the selection changed, so the change counts whether
        // it came from the selection or from a step.
        reconcile_voice(mark.changed(store));
    }
    if (!keys.empty()) fetch_hox_paths(std::move(keys));
    fetch_uncached_assets();
    timers_.ensure_ambient_anim_loop();
    request_render();
}

// Needs a store in place, so callers check that first. The store drops the selections and returns
// the paths to fetch; the voice state, fetches and redraw follow as after a click.
void NativeVopIrWindow::drop_unshown_selections() {
    VopRuntimeStore& store = *store_.store;
    const page_window::PageMark mark(store);
    std::vector<std::string> keys = store.drop_unshown_selections();
    reconcile_voice(mark.changed(store));
    if (!keys.empty()) fetch_hox_paths(std::move(keys));
    fetch_uncached_assets();
    request_render();
}

void NativeVopIrWindow::vop_set_list_mode(std::string node_id, std::string mode) {
    if (store_) store_.store->list_controls().set_mode(std::move(node_id), std::move(mode));
    request_render();
}

void NativeVopIrWindow::vop_set_list_page(std::string node_id, std::string list_key,
                                          std::uint64_t page) {
    if (!store_) return;
    // The store records the page and returns the path that this page of the list needs, which is
    // fetched at once.
    fetch_hox_paths({store_.store->set_list_page(node_id, list_key, page)});
    request_render();
}

void NativeVopIrWindow::vop_retry_stat(std::string path) {
    if (!store_) return;
    // Forgotten before the fetch, so that the earlier answer for this path does not stand in for
    // the new one.
    store_.store->file_cache().forget_stat(path);
    fetch_hox_paths({std::move(path)});
    request_render();
}

void NativeVopIrWindow::vop_set_list_filter(std::string node_id, std::string list_key,
                                            std::string field, std::string value) {
    if (!store_) return;
    // Works like a page change: the new filter value goes into the store, which answers with the
    // path to fetch.
    fetch_hox_paths({store_.store->set_list_filter(node_id, list_key, field, value)});
    request_render();
}

// The search text lives in the state and in the native editor, so both are emptied; clearing only
// one would leave the field and the list in disagreement.
void NativeVopIrWindow::vop_clear_list_search(std::string node_id, ui::Window*) {
    const std::string key = runtime::state_key::list_search_key(node_id);
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        store.apply_state_write(key, "value", "");
        // The editor may be absent, and then only the state changes. Otherwise it takes the focus
        // back, so the person can go on typing.
        if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) {
            editor->set_text("");
            if (QWidget* widget = editor->widget()) widget->setFocus(Qt::OtherFocusReason);
        }
    }
    request_render();
}
