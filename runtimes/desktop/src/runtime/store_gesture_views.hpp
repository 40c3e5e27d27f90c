#pragma once

// Gestures the page window feeds its page (swipes over card stacks, globe turns and views, the
// ambient presets) and the native views its islands show this frame. The drag and view records
// are the renderers' (gesture_states.hpp); this part only keeps them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "runtime/str_tables.hpp"
#include "runtime/ui_handles.hpp"

struct SwipeDragState;
struct GlobeViewState;
struct GlobeDrag;

namespace runtime {

class GestureViews {
public:
    // ---- read ----
    // The ambient preset chosen for each node with an ambient scene.
    const StrMap<std::string>& ambient_presets() const { return ambient_presets_; }
    const std::shared_ptr<SwipeDragState>& swipe_drag() const { return swipe_drag_; }
    const StrMap<std::shared_ptr<GlobeViewState>>& globe_views() const { return globe_views_; }
    const std::shared_ptr<const GlobeDrag>& globe_drag() const { return globe_drag_; }
    // The web view of each island shown this frame, by island key (refilled every frame).
    const StrMap<ui::WebViewRef>& webview_islands() const { return webview_islands_; }
    // The nested page window drawn in each island that shows a peer's app natively, by island
    // key (refilled every frame); it wins over a web view of the same key.
    const StrMap<ui::PeerViewRef>& frame_views() const { return frame_views_; }

    // ---- change ----
    void set_ambient_preset(std::string node_id, std::string preset);
    void begin_swipe_drag(std::shared_ptr<SwipeDragState> drag);
    // Follows the pointer at x while held; a move without the button ends the drag. False when
    // no swipe is in progress.
    bool move_swipe_drag(bool held, float x);
    // Ends the swipe, handing it over to be settled; null when none is in progress.
    std::shared_ptr<SwipeDragState> take_swipe_drag();
    // A globe's view (3D globe or 2D map, and its shell), made at (lat, lon) on first use.
    void set_globe_mode(const std::string& node_id, std::uint8_t mode, double lat, double lon);
    void set_globe_shell(const std::string& node_id, std::string shell, std::uint8_t mode,
                         double lat, double lon);
    void begin_globe_drag(std::shared_ptr<const GlobeDrag> drag);
    // Turns the dragged globe for the pointer at (x, y) while held; a move without the button
    // ends the drag. False when no globe drag is in progress.
    bool move_globe_drag(bool held, float x, float y);
    // A globe's bound "lat" or "lng"/"lon" prop changed: its view follows (finite numbers only).
    void follow_globe_prop(const std::string& node_id, std::string_view prop,
                           const core::JsonValue& value);
    // A swipe or globe drag under way ends unsettled (the page it began on is set aside).
    void drop_drags();
    // The native views of this frame's islands: cleared, then each shown one put back.
    void clear_island_views();
    void show_webview_island(std::string key, ui::WebViewRef view);
    void show_frame_view(std::string key, ui::PeerViewRef view);

private:
    StrMap<std::string> ambient_presets_;
    std::shared_ptr<SwipeDragState> swipe_drag_;
    StrMap<std::shared_ptr<GlobeViewState>> globe_views_;
    std::shared_ptr<const GlobeDrag> globe_drag_;
    StrMap<ui::WebViewRef> webview_islands_;
    StrMap<ui::PeerViewRef> frame_views_;
};

}  // namespace runtime
