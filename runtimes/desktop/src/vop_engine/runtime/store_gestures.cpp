// Gestures the page window feeds the store (swipes over card stacks, globe turns and views, the
// ambient presets) and the native views its islands show this frame.

#include <algorithm>
#include <cmath>

#include "vop_engine/runtime/gesture_states.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

// Finds the view for a key or creates it with the shell "all". The position and mode passed in
// count only on creation; an existing view keeps its own. The initializer takes longitude before
// latitude, the reverse of the parameters.
GlobeViewState& globe_view(VopRuntimeStore::StrMap<std::shared_ptr<GlobeViewState>>& views,
                           const std::string& key, std::uint8_t mode, double lat, double lon) {
    auto& slot = views[key];
    if (!slot) slot = std::make_shared<GlobeViewState>(GlobeViewState{"all", lon, lat, mode});
    return *slot;
}

}  // namespace

void VopRuntimeStore::set_ambient_preset(std::string node_id, std::string preset) {
    ambient_presets_.insert_or_assign(std::move(node_id), std::move(preset));
}

void VopRuntimeStore::begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) {
    swipe_drag_ = std::move(drag);
}

// The result says whether a drag was in progress, so the event that finds the pointer released
// still answers true while it drops the drag. A caller that needs the finished drag must call
// take_swipe_drag before that.
bool VopRuntimeStore::move_swipe_drag(bool held, float x) {
    if (!swipe_drag_) return false;
    if (held) {
        swipe_drag_->current_x = x;
    } else {
        swipe_drag_.reset();
    }
    return true;
}

std::shared_ptr<SwipeDragState> VopRuntimeStore::take_swipe_drag() {
    return std::exchange(swipe_drag_, nullptr);
}

void VopRuntimeStore::set_globe_mode(const std::string& node_id, std::uint8_t mode, double lat,
                                     double lon) {
    // The assignment matters for a view that already existed, since creation alone would have set
    // the mode.
    globe_view(globe_views_, node_id, mode, lat, lon).mode = mode;
}

void VopRuntimeStore::set_globe_shell(const std::string& node_id, std::string shell,
                                      std::uint8_t mode, double lat, double lon) {
    globe_view(globe_views_, node_id, mode, lat, lon).shell = std::move(shell);
}

// A null drag is ignored and leaves a running one in place. The view is created up front so that
// move_globe_drag has one to turn.
void VopRuntimeStore::begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) {
    if (!drag) return;
    globe_view(globe_views_, drag->key, drag->mode, drag->start_latitude, drag->start_longitude);
    globe_drag_ = std::move(drag);
}

bool VopRuntimeStore::move_globe_drag(bool held, float x, float y) {
    if (!globe_drag_) return false;
    if (!held) {
        globe_drag_.reset();
        return true;
    }
    const GlobeDrag& drag = *globe_drag_;
    if (auto it = globe_views_.find(drag.key); it != globe_views_.end() && it->second) {
        // Both angles are worked out from where the drag began, not from the previous move, so
        // repeated or skipped events add up no error.
        it->second->longitude =
            runtime::globe_drag_longitude(drag.start_longitude, x - drag.start_x);
        it->second->latitude = runtime::globe_drag_latitude(drag.start_latitude, y - drag.start_y);
    }
    return true;
}

// Only a view that already exists follows the property; none is created here.
void VopRuntimeStore::follow_globe_prop(const std::string& node_id, std::string_view prop,
                                        const core::JsonValue& value) {
    if (!value.is_number()) return;
    const double number = value.as_f64();
    // NaN would pass through the clamp below unchanged, so values that are not finite stop here.
    if (!std::isfinite(number)) return;
    auto it = globe_views_.find(node_id);
    if (it == globe_views_.end() || !it->second) return;
    if (prop == "lat") {
        it->second->latitude = std::clamp(number, -runtime::kGlobeMaxLat, runtime::kGlobeMaxLat);
    } else if (prop == "lng" || prop == "lon") {
        // Longitude is stored as given, while latitude is held within kGlobeMaxLat on both sides.
        it->second->longitude = number;
    }
}

void VopRuntimeStore::clear_island_views() {
    webview_islands_.clear();
    frame_views_.clear();
}

void VopRuntimeStore::show_webview_island(std::string key, ui::WebViewRef view) {
    webview_islands_.insert_or_assign(std::move(key), std::move(view));
}

void VopRuntimeStore::show_frame_view(std::string key, ui::PeerViewRef view) {
    frame_views_.insert_or_assign(std::move(key), std::move(view));
}
