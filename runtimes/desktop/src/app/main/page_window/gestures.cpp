// Gestures and view preferences: swipes, globes, reader preferences and ambient presets.

#include "app/main/page_window/gestures.hpp"

#include <algorithm>
#include <cmath>

#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_mark.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "runtime/gesture_states.hpp"
#include "runtime/store.hpp"

namespace {

// A "swipe" step that sets the stack's own "activeIndex" decides the next card itself.
bool swipe_sets_active_index(const SwipeDragState& drag) {
    for (const VopEventStep& step : drag.swipe_steps) {
        // A step counts only when it targets the dragged stack itself and carries a `set`; steps
        // aimed at other nodes leave the card choice to the caller.
        if (step.target != drag.key || !step.set) continue;
        const core::JsonValue* props = step.set->find("props");
        if (props && props->is_object() && props->as_object().find("activeIndex")) return true;
    }
    return false;
}

}  // namespace

namespace page_window {

void Gestures::set_reader_pref(std::string name, std::string value) {
    // With no store shown the value is dropped, yet the redraw is still requested.
    if (reach_.stores.shown())
        reach_.stores.shown()->page_chrome().set_reader_pref(name, std::move(value));
    reach_.redraw();
}

void Gestures::set_ambient_preset(std::string key, std::string preset) {
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().set_ambient_preset(std::move(key),
                                                                  std::move(preset));
    // Comes after the preset is written, so the loop check already finds the new preset in the
    // store.
    reach_.timers.ensure_ambient_anim_loop();
    reach_.redraw();
}

void Gestures::begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) {
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().begin_swipe_drag(std::move(drag));
    reach_.redraw();
}

void Gestures::update_swipe_drag(bool held, float x) {
    // Redraws only when the store reports that the move took effect; without a shown store or an
    // accepted move, nothing is repainted.
    if (!reach_.stores.shown() || !reach_.stores.shown()->gesture_views().move_swipe_drag(held, x))
        return;
    reach_.redraw();
}

void Gestures::end_swipe_drag(std::optional<float> release_x) {
    std::vector<std::string> keys;
    // The local shared_ptr keeps the drag alive while the loop below holds pointers into its step
    // lists. With no store or no drag, only the closing fetch, timer and redraw calls run.
    if (const std::shared_ptr<SwipeDragState> drag =
            reach_.stores.shown() ? reach_.stores.shown()->gesture_views().take_swipe_drag()
                                  : nullptr) {
        VopRuntimeStore& store = *reach_.stores.shown();
        // A missing release position falls back to the last tracked one: start 300, last seen at
        // 220 and no release gives -80, a swipe to the left.
        const float offset = release_x.value_or(drag->current_x) - drag->start_x;
        // The distance counts in either direction, and exactly `kSwipeMinPx` is enough; a shorter
        // drag changes no card and dispatches no steps.
        if (std::fabs(offset) >= runtime::kSwipeMinPx) {
            core::JsonObject args;
            args.insert_or_assign("index", core::JsonValue(drag->next_index));
            args.insert_or_assign("direction", offset >= 0 ? "right" : "left");
            // The default card change is written before any step is dispatched, and is left out
            // when a swipe step sets the index itself.
            if (!swipe_sets_active_index(*drag)) {
                store.node_states().override_prop(drag->key, "activeIndex",
                                                  core::JsonValue(drag->next_index));
            }
            // Taken after the default card change and before the dispatch, so the voice is
            // reconciled against the store as it stood just before the steps.
            const page_window::PageMark mark(store);
            // The steps for the direction run first, then the general swipe steps, both with the
            // same `index` and `direction`.
            for (const auto* steps :
                 {offset >= 0 ? &drag->right_steps : &drag->left_steps, &drag->swipe_steps}) {
                if (steps->empty()) continue;
                // Keys from both lists are gathered so that one fetch after the dispatch covers
                // them all.
                for (std::string& key : store.dispatch_events(*steps, args))
                    keys.push_back(std::move(key));
            }
            reach_.voice.reconcile(mark.changed(store));
        }
    }
    if (!keys.empty()) reach_.fetches.fetch_hox_paths(std::move(keys));
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    reach_.redraw();
}

void Gestures::set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) {
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().set_globe_mode(key, mode, lat, lon);
    reach_.redraw();
}

void Gestures::set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                               double lon) {
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().set_globe_shell(key, std::move(shell), mode, lat,
                                                               lon);
    reach_.redraw();
}

void Gestures::begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) {
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().begin_globe_drag(std::move(drag));
    reach_.redraw();
}

void Gestures::update_globe_drag(bool held, float x, float y) {
    if (!reach_.stores.shown() ||
        !reach_.stores.shown()->gesture_views().move_globe_drag(held, x, y))
        return;
    reach_.redraw();
}

void Gestures::follow_globe_prop(const std::string& node_id, const std::string& prop,
                                 const core::JsonValue& value) {
    // Requests no redraw, unlike the other globe methods here.
    if (reach_.stores.shown())
        reach_.stores.shown()->gesture_views().follow_globe_prop(node_id, prop, value);
}

}  // namespace page_window
