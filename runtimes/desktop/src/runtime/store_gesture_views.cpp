/*
 * Holds the state of swipes and globe turns between pointer events, and the native views that
 * islands show. A drag is begun with a record of where it started, fed by the move calls, and
 * ended by a release, a take or drop_drags. Globe views are separate from the drag: they are
 * created on first use, stay after it ends, and are also changed by mode, shell and bound props.
 */
#include "runtime/store_gesture_views.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/gesture_states.hpp"

namespace runtime {

namespace {

// The given position and mode matter only when the view is created; an existing one comes back
// unchanged. The initialiser takes longitude before latitude, the reverse of the parameters.
GlobeViewState& globe_view(StrMap<std::shared_ptr<GlobeViewState>>& views,
                           const std::string& key, std::uint8_t mode, double lat, double lon) {
    auto& slot = views[key];
    if (!slot) slot = std::make_shared<GlobeViewState>(GlobeViewState{"all", lon, lat, mode});
    return *slot;
}

}  // namespace

void GestureViews::set_ambient_preset(std::string node_id, std::string preset) {
    ambient_presets_.insert_or_assign(std::move(node_id), std::move(preset));
}

void GestureViews::begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) {
    swipe_drag_ = std::move(drag);
}

// The move that ends the drag also returns true, and its x is not recorded.
bool GestureViews::move_swipe_drag(bool held, float x) {
    if (!swipe_drag_) return false;
    if (held) {
        swipe_drag_->current_x = x;
    } else {
        swipe_drag_.reset();
    }
    return true;
}

std::shared_ptr<SwipeDragState> GestureViews::take_swipe_drag() {
    return std::exchange(swipe_drag_, nullptr);
}

// The mode is assigned again after the lookup because an existing view ignores the one passed in.
void GestureViews::set_globe_mode(const std::string& node_id, std::uint8_t mode, double lat,
                                  double lon) {
    globe_view(globe_views_, node_id, mode, lat, lon).mode = mode;
}

void GestureViews::set_globe_shell(const std::string& node_id, std::string shell, std::uint8_t mode,
                                   double lat, double lon) {
    globe_view(globe_views_, node_id, mode, lat, lon).shell = std::move(shell);
}

// The view is created up front so that move_globe_drag finds one to turn. A null drag changes
// nothing, not even a drag in progress.
void GestureViews::begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) {
    if (!drag) return;
    globe_view(globe_views_, drag->key, drag->mode, drag->start_latitude, drag->start_longitude);
    globe_drag_ = std::move(drag);
}

bool GestureViews::move_globe_drag(bool held, float x, float y) {
    if (!globe_drag_) return false;
    if (!held) {
        globe_drag_.reset();
        return true;
    }
    // Each move is worked out from the drag's start values and the total pointer offset, not from
    // the previous move, so rounding does not build up.
    const GlobeDrag& drag = *globe_drag_;
    if (auto it = globe_views_.find(drag.key); it != globe_views_.end() && it->second) {
        it->second->longitude = globe_drag_longitude(drag.start_longitude, x - drag.start_x);
        it->second->latitude = globe_drag_latitude(drag.start_latitude, y - drag.start_y);
    }
    return true;
}

// A globe that has no view yet is left without one.
void GestureViews::follow_globe_prop(const std::string& node_id, std::string_view prop,
                                     const core::JsonValue& value) {
    if (!value.is_number()) return;
    const double number = value.as_f64();
    if (!std::isfinite(number)) return;
    auto it = globe_views_.find(node_id);
    if (it == globe_views_.end() || !it->second) return;
    if (prop == "lat") {
        // Latitude is clamped to the limit on both sides, while longitude is stored as given.
        it->second->latitude = std::clamp(number, -kGlobeMaxLat, kGlobeMaxLat);
    } else if (prop == "lng" || prop == "lon") {
        it->second->longitude = number;
    }
}

void GestureViews::drop_drags() {
    swipe_drag_.reset();
    globe_drag_.reset();
}

void GestureViews::clear_island_views() {
    webview_islands_.clear();
    frame_views_.clear();
}

void GestureViews::show_webview_island(std::string key, ui::WebViewRef view) {
    webview_islands_.insert_or_assign(std::move(key), std::move(view));
}

void GestureViews::show_frame_view(std::string key, ui::PeerViewRef view) {
    frame_views_.insert_or_assign(std::move(key), std::move(view));
}

}  // namespace runtime
