#pragma once

// A page window's part for gestures and view preferences: swipes, globes, reader preferences and
// ambient presets, each a store write and a redraw, a finished swipe with its steps.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "render/renderer/vop_host.hpp"

namespace page_window {

class PageFetches;
class WindowTimers;
class WindowVoice;

// What the gestures reach of their window, handed at their construction.
struct GesturesReach {
    StoreReach stores;
    PageFetches& fetches;
    WindowTimers& timers;
    WindowVoice& voice;
    std::function<void()> redraw;
};

class Gestures {
public:
    explicit Gestures(GesturesReach reach) : reach_(std::move(reach)) {}
    Gestures(const Gestures&) = delete;
    Gestures& operator=(const Gestures&) = delete;

    void set_reader_pref(std::string name, std::string value);
    void set_ambient_preset(std::string key, std::string preset);
    void begin_swipe_drag(std::shared_ptr<SwipeDragState> drag);
    void update_swipe_drag(bool held, float x);
    void end_swipe_drag(std::optional<float> release_x);
    void set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon);
    void set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                         double lon);
    void begin_globe_drag(std::shared_ptr<const GlobeDrag> drag);
    void update_globe_drag(bool held, float x, float y);
    // Keeps a globe's view in step with its "lat", "lng" and "lon" props.
    void follow_globe_prop(const std::string& node_id, const std::string& prop,
                           const core::JsonValue& value);

private:
    GesturesReach reach_;
};

}  // namespace page_window
