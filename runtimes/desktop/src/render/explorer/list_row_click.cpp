/*
 * Gathers, while a row is being built, what its click will need, and later replays it against the
 * host. The constructor picks the steps, builds the event arguments and resolves those of the
 * first exec step. After that, run reads neither node nor store. Whether an exec step was found
 * decides between toggling the selection and selecting plus executing.
 */
#include "render/explorer/list_row_click.hpp"

#include "render/renderer/click_values.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

ListRowClick::ListRowClick(const VopJsonNode& list, const VopJsonNode& item_template,
                           const HoxEntry& entry, runtime::PageView store)
    : list_id(list.id), entry_path(entry.path) {
    const core::JsonObject* derive = nullptr;
    if (const auto* d = runtime::PropReader(list, store).json("derive")) derive = d->if_object();
    event_args = runtime::build_entry_event_args_with_derive(entry, derive);

    select_steps = event_steps(item_template, "click");
    // The template's click steps win. The list's select steps stand in only when the template
    // gives none, so the two sets are not mixed.
    if (select_steps.empty()) select_steps = event_steps(list, "select");
    deselect_steps = event_steps(item_template, "deselect");
    exec_step = first_exec_step(select_steps);
    exec_args = core::JsonObject{};
    if (exec_step) {
        auto args = store.resolve_exec_args(exec_step->args, event_args);
        if (args)
            exec_args = std::move(*args);
        else
            exec_args_error = args.error();
    }
    apply_result = prop_steps(runtime::PropReader(list, store), "applyResult");
    reload_on_success = prop_string_list(runtime::PropReader(list, store), "reloadOnSuccess");
}

void ListRowClick::run(VopHost& host) const {
    if (!exec_step) {
        host.vop_toggle_select_template_item(list_id, entry_path, select_steps, deselect_steps,
                                             event_args);
        return;
    }
    // With an exec step the host gets an empty step list, and the exec follows as a call of its
    // own.
    host.vop_select_item(list_id, entry_path, {}, event_args);
    if (exec_args_error) return;
    host.vop_exec_action(*exec_step->exec, exec_args, apply_result, reload_on_success, {},
                         event_args);
}

core::JsonObject build_path_event_args(std::string_view path) {
    core::JsonObject args;
    args.insert_or_assign("path", core::JsonValue(std::string(path)));
    return args;
}

}  // namespace renderer
