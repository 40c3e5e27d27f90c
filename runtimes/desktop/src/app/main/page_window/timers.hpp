#pragma once

// A page window's own timers: toast expiry, the service-call cooldown ticker, the ambient
// animation, the lightbox slideshow and the disarming of two-step confirmations. Each waits on
// the executor's timer with the window as context, so a closed window's timers never fire.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "render/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace page_window {

// What the timers reach of their window, handed at their construction.
struct TimersReach {
    // The timers' context.
    PageObject& page;
    StoreReach stores;
    std::function<void()> redraw;
    // Where a slideshow's steps go, as a click's would.
    std::function<renderer::UiCx()> cx;
};

class WindowTimers {
public:
    explicit WindowTimers(TimersReach reach) : reach_(std::move(reach)) {}
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    // The toast of the shown store, or of the store with this identity, goes once it is old.
    void schedule_toast_expiry();
    void schedule_toast_expiry_in(std::uint64_t store_id);
    // Redraws every second while a cooldown of the shown store runs.
    void ensure_cooldown_ticker();
    bool cooldown_ticker_running() const { return cooldown_ticker_running_; }
    // Advances the ambient phase while the shown page has ambient effects.
    void ensure_ambient_anim_loop();
    bool ambient_loop_running() const { return ambient_loop_running_; }
    // Ends every running slideshow; what comes back is the generation one started now runs under.
    std::uint64_t stop_slideshows() { return ++slideshow_generation_; }
    // Steps the lightbox to its next picture every few seconds while it stays open and playing
    // and no later slideshow started.
    void start_lightbox_slideshow(std::string node_id, std::uint64_t generation);
    // Disarms a two-step confirmation once its window has run out, and re-renders.
    void expire_confirm_at_deadline(std::string confirm_key, std::chrono::milliseconds delay);

private:
    void tick_cooldowns_later();
    void tick_ambient_later();

    TimersReach reach_;
    std::uint64_t slideshow_generation_ = 0;
    bool cooldown_ticker_running_ = false;
    bool ambient_loop_running_ = false;
};

}  // namespace page_window
