// Node state, prop overrides, event dispatch and input focus: the store write and the window's
// own side effects (slideshows, "open-window" steps, fetches, voice, sign-in).

#include "app/main/page_window/node_state.hpp"

#include <QWidget>

#include "app/main/page_window/file_steps.hpp"
#include "app/main/page_window/gestures.hpp"
#include "app/main/page_window/open_window_steps.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_mark.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "ui/native.hpp"
#include "vop/language_choice.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/store.hpp"

namespace page_window {

// Writes what happens on a page into the shown store, then brings the rest of the window into line
// with it. State writes, prop writes and event dispatch end with an asset fetch and a redraw even
// when no store is shown. dispatch_events reads what it needs before the steps run, compares
// afterwards, and only then opens windows, starts fetches and asks for sign-in. A slideshow starts
// under the generation number that stopping the earlier ones returned.
void NodeState::set_node_state(std::string node_id, std::string key, core::JsonValue value) {
    std::optional<std::uint64_t> start_slideshow;
    if (key == renderer::state_key::kLightboxPlaying) {
        // Running slideshows stop whatever the new value is; only true keeps the generation for a
        // new start further down.
        const std::uint64_t generation = reach_.timers.stop_slideshows();
        if (value == core::JsonValue(true)) start_slideshow = generation;
    } else if (key == "open" && value == core::JsonValue(false)) {
        // Closing a node also clears its playing state, so that it does not reopen marked as
        // playing with no timer behind it.
        reach_.timers.stop_slideshows();
        if (reach_.stores.shown())
            reach_.stores.shown()->node_states().apply_state_write(
                node_id, std::string(renderer::state_key::kLightboxPlaying), false);
    }
    if (reach_.stores.shown())
        reach_.stores.shown()->node_states().apply_state_write(node_id, std::move(key),
                                                               std::move(value));
    reach_.voice.prune_unmounted_targets();
    // Comes after the state write, so the store already says "playing" when the slideshow begins.
    if (start_slideshow) reach_.timers.start_lightbox_slideshow(node_id, *start_slideshow);
    reach_.fetches.fetch_uncached_assets();
    reach_.redraw();
}

void NodeState::set_node_prop(std::string node_id, std::string prop, core::JsonValue value) {
    if (reach_.stores.shown()) {
        // Has to come before the override, which moves prop and value away.
        reach_.gestures.follow_globe_prop(node_id, prop, value);
        reach_.stores.shown()->node_states().override_prop(node_id, std::move(prop),
                                                           std::move(value));
    }
    reach_.fetches.fetch_uncached_assets();
    reach_.redraw();
}

void NodeState::dispatch_events(std::string origin, renderer::EventSteps steps,
                                core::JsonObject args) {
    // Rewrites the steps in place, so it must run before the window targets, file steps and
    // dispatch below read them.
    if (reach_.stores.shown())
        runtime::resolve_embedded_step_targets(reach_.stores.shown()->bundle().embeds, origin,
                                               steps);
    // Worked out before the dispatch, so the targets come from the store as it was at the click,
    // though the windows open later.
    const std::vector<std::string> targets =
        page_window::open_window_targets(reach_.stores.shown(), steps, args);
    bool page_changed = false;
    std::optional<std::string> chosen_locale;
    std::vector<std::string> keys;
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        // File steps read the fields as they are when the click lands, before other steps of
        // the same event change them.
        reach_.file_steps.run(page_window::plan_file_steps(store, steps, args), args);
        const page_window::PageMark mark(store);
        // A copy, because the dispatch can change the session's locale and the comparison needs
        // the old one.
        const std::string locale = store.page_session().locale();
        keys = store.dispatch_events(steps, args);
        page_changed = mark.changed(store);
        // A language picked on the page is the person's choice, kept for the next windows and starts.
        if (store.page_session().locale() != locale) {
            vop::keep_chosen_locale(store.page_session().locale());
            chosen_locale = store.page_session().locale();
        }
    }
    // Port 0 means there is no daemon to open windows from, and the targets are dropped.
    if (reach_.page.daemon_port() != 0) {
        for (const std::string& target : targets) {
            auto window = page_window::open_window_request(target, reach_.page.daemon_port());
            // A target that yields no request is skipped and the remaining ones still open.
            if (!window) continue;
            app_window_opener().open_or_focus_app_window_with_bounds(
                window->key, reach_.page.daemon_port(), window->address, {});
        }
    }
    reach_.voice.reconcile(page_changed);
    if (!keys.empty()) reach_.fetches.fetch_hox_paths(std::move(keys));
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    // The steps may have led to a page this login may not see, so access is checked after them.
    if (reach_.stores.shown() && reach_.stores.shown()->page_blocked_by_access())
        reach_.open_login(false);
    if (chosen_locale && reach_.language_chosen) reach_.language_chosen(*chosen_locale);
    reach_.redraw();
}

void NodeState::focus_input(std::string node_id) {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    // A field with a native editor takes the focus at once and needs no redraw. For other nodes
    // the request is left in the store, and the redraw follows it.
    if (ui::NativeEditorRef editor = store.text_fields().line_input(node_id)) {
        if (QWidget* widget = editor->widget()) widget->setFocus(Qt::OtherFocusReason);
        return;
    }
    store.action_states().request_focus(std::move(node_id));
    reach_.redraw();
}

}  // namespace page_window
