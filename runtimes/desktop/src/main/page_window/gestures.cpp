// Gestures and view preferences: swipes, globes, reader preferences and ambient presets.

#include <algorithm>
#include <cmath>

#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/page_mark.hpp"
#include "vop_engine/runtime/gesture_states.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

// A "swipe" step that sets the stack's own "activeIndex" decides the next card itself.
bool swipe_sets_active_index(const SwipeDragState& drag) {
    // A step counts only when it targets the stack by the drag's own key and its `set` holds
    // "activeIndex" inside a "props" object; the first match is enough.
    for (const VopEventStep& step : drag.swipe_steps) {
        if (step.target != drag.key || !step.set) continue;
        const core::JsonValue* props = step.set->find("props");
        if (props && props->is_object() && props->as_object().find("activeIndex")) return true;
    }
    return false;
}

// Finds the view of a globe or makes it on first use. Mode, latitude and longitude matter only for
// a new view; one that exists keeps its own values. The initialiser takes the longitude before the
// latitude, the reverse of the parameters.
GlobeViewState& globe_view(VopRuntimeStore& store, const std::string& key, std::uint8_t mode,
                           double lat, double lon) {
    auto& slot = store.globe_views[key];
    if (!slot) slot = std::make_shared<GlobeViewState>(GlobeViewState{"all", lon, lat, mode});
    return *slot;
}

}  // namespace

void NativeVopIrWindow::vop_set_reader_pref(std::string name, std::string value) {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        if (name == "font") {
            // Any value other than "serif" turns the serif face off.
            store.reader_serif = value == "serif";
        } else if (name == "scale") {
            // "sm" gives 0.9 and "lg" 1.15; every other value, unknown ones included, goes back to
            // 1.
            store.reader_scale = value == "sm" ? 0.9f : value == "lg" ? 1.15f : 1.0f;
        } else if (name == "paper") {
            store.reader_paper = std::move(value);
        } else if (name == "measure") {
            store.reader_measure = std::move(value);
        }
    }
    request_render();
}

void NativeVopIrWindow::vop_set_ambient_preset(std::string key, std::string preset) {
    // Written before the animation loop is asked for, so the loop starts from the new preset.
    if (store_) store_.store->ambient_presets.insert_or_assign(std::move(key), std::move(preset));
    ensure_ambient_anim_loop();
    request_render();
}

void NativeVopIrWindow::vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) {
    if (store_) store_.store->swipe_drag = std::move(drag);
    request_render();
}

void NativeVopIrWindow::vop_update_swipe_drag(bool held, float x) {
    if (!store_ || !store_.store->swipe_drag) return;
    if (held) {
        store_.store->swipe_drag->current_x = x;
    } else {
        // An update that is no longer held drops the drag without running steps; only
        // vop_end_swipe_drag turns a drag into a swipe.
        store_.store->swipe_drag.reset();
    }
    request_render();
}

void NativeVopIrWindow::vop_end_swipe_drag(std::optional<float> release_x) {
    std::vector<std::string> keys;
    if (store_ && store_.store->swipe_drag) {
        VopRuntimeStore& store = *store_.store;
        // Taken out of the store before any step runs, so the steps and the next render no longer
        // find a drag in progress.
        const std::shared_ptr<SwipeDragState> drag = std::move(store.swipe_drag);
        store.swipe_drag.reset();
        // The release position wins over the last tracked one. A drag from 200 released at 120 has
        // the offset -80 and counts as "left" if 80 reaches kSwipeMinPx; a shorter one ends with
        // no change of card.
        const float offset = release_x.value_or(drag->current_x) - drag->start_x;
        if (std::fabs(offset) >= runtime::kSwipeMinPx) {
            core::JsonObject args;
            // The index was settled in the drag and is the same for both directions; only
            // "direction" tells the steps which way it went.
            args.insert_or_assign("index", core::JsonValue(drag->next_index));
            args.insert_or_assign("direction", offset >= 0 ? "right" : "left");
            if (!swipe_sets_active_index(*drag)) {
                // The default move to the next card, written before the dispatch so that the steps
                // already find the new index.
                store.prop_overrides[drag->key].insert_or_assign("activeIndex",
                                                                 core::JsonValue(drag->next_index));
            }
            // Taken after the default index is written, so the comparison below starts from the
            // state the steps start from.
            const page_window::PageMark mark(store);
            // The steps of the direction run before the general swipe steps, and both get the same
            // arguments.
            for (const auto* steps :
                 {offset >= 0 ? &drag->right_steps : &drag->left_steps, &drag->swipe_steps}) {
                if (steps->empty()) continue;
                for (std::string& key : store.dispatch_events(*steps, args))
                    keys.push_back(std::move(key));
            }
            reconcile_voice(mark.changed(store));
        }
    }
    if (!keys.empty()) fetch_hox_paths(std::move(keys));
    fetch_uncached_assets();
    ensure_ambient_anim_loop();
    request_render();
}

void NativeVopIrWindow::vop_set_globe_mode(std::string key, std::uint8_t mode, double lat,
                                           double lon) {
    // A new view is already made with this mode; the assignment is for a view that existed before.
    if (store_) globe_view(*store_.store, key, mode, lat, lon).mode = mode;
    request_render();
}

void NativeVopIrWindow::vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode,
                                            double lat, double lon) {
    // A new view starts with the shell "all" and is changed at once. The mode of an existing view
    // stays as it was.
    if (store_) globe_view(*store_.store, key, mode, lat, lon).shell = std::move(shell);
    request_render();
}

void NativeVopIrWindow::vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) {
    if (store_ && drag) {
        // Makes sure the view exists, because vop_update_globe_drag moves only a view it finds and
        // makes none. It has to come before the move below, which empties the pointer.
        globe_view(*store_.store, drag->key, drag->mode, drag->start_latitude,
                   drag->start_longitude);
        store_.store->globe_drag = std::move(drag);
    }
    request_render();
}

void NativeVopIrWindow::vop_update_globe_drag(bool held, float x, float y) {
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    if (!held) {
        // Without a drag, pointer events end here and cause no redraw.
        if (!store.globe_drag) return;
        store.globe_drag.reset();
        request_render();
        return;
    }
    if (!store.globe_drag) return;
    const GlobeDrag& drag = *store.globe_drag;
    if (auto it = store.globe_views.find(drag.key); it != store.globe_views.end() && it->second) {
        // Worked out from where the drag began, not from the current view: with a start at 100 and
        // the pointer at 130 the distance is 30, however many updates came between. Skipped or
        // repeated updates therefore add no drift.
        it->second->longitude =
            runtime::globe_drag_longitude(drag.start_longitude, x - drag.start_x);
        it->second->latitude = runtime::globe_drag_latitude(drag.start_latitude, y - drag.start_y);
    }
    request_render();
}

// Lets a written coordinate move a globe that already has a view. Values that are not finite
// numbers are ignored, no view is made, and the redraw is left to the caller.
void NativeVopIrWindow::follow_globe_prop(const std::string& node_id, const std::string& prop,
                                          const core::JsonValue& value) {
    if (!store_ || !value.is_number()) return;
    const double number = value.as_f64();
    if (!std::isfinite(number)) return;
    auto it = store_.store->globe_views.find(node_id);
    if (it == store_.store->globe_views.end() || !it->second) return;
    if (prop == "lat") {
        // Latitude is held within kGlobeMaxLat on both sides; longitude is stored as given.
        it->second->latitude = std::clamp(number, -runtime::kGlobeMaxLat, runtime::kGlobeMaxLat);
    } else if (prop == "lng" || prop == "lon") {
        it->second->longitude = number;
    }
}
