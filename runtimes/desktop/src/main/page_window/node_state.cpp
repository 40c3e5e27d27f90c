// Node state, prop overrides, event dispatch and input focus: the store write and the window's
// own side effects (slideshows, "open-window" steps, fetches, voice, sign-in).

#include <QWidget>
#include "main/page_window/file_steps.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/open_window_steps.hpp"
#include "main/page_window/page_mark.hpp"
#include "main/page_window/window_registry.hpp"

#include "ui/native.hpp"
#include "vop/language_choice.hpp"
#include "vop_engine/renderer/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"

// Writes one state value and keeps the lightbox slideshow in step with it. Any write to the
// playing key first stops running slideshows, and only the value true starts a new one. Without a
// store the write is skipped, but timers, voice and repaint are still handled.
void NativeVopIrWindow::vop_set_node_state(std::string node_id, std::string key,
                                           core::JsonValue value) {
    std::optional<std::uint64_t> start_slideshow;
    if (key == renderer::state_key::kLightboxPlaying) {
        // The generation returned by the stop is handed to the start below, tying the new
        // slideshow to this very stop.
        const std::uint64_t generation = timers_.stop_slideshows();
        if (value == core::JsonValue(true)) start_slideshow = generation;
    } else if (key == "open" && value == core::JsonValue(false)) {
        // Closing also resets the playing flag. Writing "open" = false on a node thus makes two
        // state writes, playing = false and then open = false, so that a reopened lightbox is not
        // still marked as playing.
        timers_.stop_slideshows();
        if (store_)
            store_.store->apply_state_write(
                node_id, std::string(renderer::state_key::kLightboxPlaying), false);
    }
    if (store_) store_.store->apply_state_write(node_id, std::move(key), std::move(value));
    voice_prune_unmounted_targets();
    // Started only after the state write, so the slideshow begins with the playing flag already in
    // the store.
    if (start_slideshow) timers_.start_lightbox_slideshow(node_id, *start_slideshow);
    fetch_uncached_assets();
    request_render();
}

void NativeVopIrWindow::vop_set_node_prop(std::string node_id, std::string prop,
                                          core::JsonValue value) {
    if (store_) {
        // Must run before override_prop, because prop and value are moved away there.
        follow_globe_prop(node_id, prop, value);
        store_.store->override_prop(node_id, std::move(prop), std::move(value));
    }
    fetch_uncached_assets();
    request_render();
}

// Runs the steps of one event. Step targets are resolved for embeds first, since all later stages
// read the same steps. Then come file steps, the store's own dispatch, new windows, and last
// voice, fetches and the access check, which need the store as the steps left it.
void NativeVopIrWindow::vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                                            core::JsonObject args) {
    if (store_) runtime::resolve_embedded_step_targets(store_.store->bundle().embeds, origin, steps);
    // Worked out before the dispatch, so the windows to open follow from the state at the click,
    // although they are opened only after the store has changed.
    const std::vector<std::string> targets = page_window::open_window_targets(store(), steps, args);
    bool page_changed = false;
    std::vector<std::string> keys;
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        // File steps read the fields as they are when the click lands, before other steps of
        // the same event change them.
        run_file_steps(page_window::plan_file_steps(store, steps, args), args);
        // The mark and the locale are taken just before the dispatch, and comparing with them
        // afterwards shows whether the steps moved the page or picked a language.
        const page_window::PageMark mark(store);
        const std::string locale = store.locale();
        keys = store.dispatch_events(steps, args);
        page_changed = mark.changed(store);
        // A language picked on the page is the person's choice, kept for the next windows and starts.
        if (store.locale() != locale) vop::keep_chosen_locale(store.locale());
    }
    // App windows are addressed through the daemon's port, so with port 0 these steps open
    // nothing.
    if (daemon_port_ != 0) {
        for (const std::string& target : targets) {
            auto window = page_window::open_window_request(target, daemon_port_);
            // A target that yields no request is skipped, and the remaining ones are still opened.
            if (!window) continue;
            app_window_opener().open_or_focus_app_window_with_bounds(window->key, daemon_port_,
                                                                     window->address, {});
        }
    }
    reconcile_voice(page_changed);
    if (!keys.empty()) fetch_hox_paths(std::move(keys));
    fetch_uncached_assets();
    timers_.ensure_ambient_anim_loop();
    if (store_ && store_.store->page_blocked_by_access()) open_login(false);
    request_render();
}

// Focuses the field at once when its line editor exists. Otherwise the wish is left in the store,
// and sync_text_inputs takes it up on a later frame, once the editors for that frame have been
// created.
void NativeVopIrWindow::vop_focus_input(std::string node_id, ui::Window*) {
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    if (ui::NativeEditorRef editor = store.text_fields().line_input(node_id)) {
        if (QWidget* widget = editor->widget()) widget->setFocus(Qt::OtherFocusReason);
        return;
    }
    store.request_focus(std::move(node_id));
    request_render();
}
