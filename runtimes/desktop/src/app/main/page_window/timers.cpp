/*
 * Runs the window's timed work as one-shot waits that re-arm themselves: each callback looks its
 * store up afresh, does one step, and sets the next wait only while something is left to do. The
 * cooldown and ambient loops each hold a flag, set at the start and cleared wherever the loop
 * ends, so repeated ensure calls keep a single chain. Slideshows are told apart by a generation
 * number instead. Nothing here cancels a pending wait, so toast and confirmation callbacks check
 * the store's state when they fire.
 */
#include "app/main/page_window/timers.hpp"

#include <algorithm>
#include <chrono>

#include "app/main/page_window/background.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace page_window {

namespace {

using namespace std::chrono_literals;

// Must stay longer than kToastAge: at 3300 against 3200 ms, a wait set as the toast appears finds
// it 100 ms past the age. A shorter wait would find it too young, and a plain toast gets no second
// look from the same wait.
constexpr auto kToastWait = 3300ms;
constexpr auto kToastAge = 3200ms;
constexpr auto kCooldownTick = 1s;
constexpr auto kAmbientTick = 95ms;
constexpr auto kSlideshowTick = 3s;
// Added on each 95 ms tick, so the phase moves by about 0.9 a second.
constexpr float kAmbientStep = 0.085f;

// `open` of the node's state when set (anything but true is closed), else its prop.
bool lightbox_open(const runtime::PropReader& node, const core::JsonObject& state) {
    if (const auto* open = state.find("open")) return *open == core::JsonValue(true);
    const auto* open = node.json("open");
    return open && *open == core::JsonValue(true);
}

}  // namespace

void WindowTimers::schedule_toast_expiry() {
    if (const std::optional<std::uint64_t> id = reach_.stores.shown_id())
        schedule_toast_expiry_in(*id);
}

void WindowTimers::schedule_toast_expiry_in(std::uint64_t store_id) {
    after(&reach_.page, kToastWait, [this, store_id] {
        // Only a toast at least 3.2 s old goes: one that replaced it since waits for its own timer.
        // A toast with details stays longer, and while they are open: it is looked at again.
        if (VopRuntimeStore* store = reach_.stores.by_id(store_id)) {
            const auto& toast = store->page_chrome().toast();
            const bool detailed = toast && !toast->detail.empty();
            // Both flags are read before expire_toast, which may remove the toast they describe.
            const bool stays = toast && toast->stays();
            const auto age = detailed ? std::chrono::duration_cast<std::chrono::milliseconds>(kDetailedToastAge)
                                      : std::chrono::milliseconds(kToastAge);
            if (!store->expire_toast(age) && (detailed || stays)) schedule_toast_expiry_in(store_id);
        }
        reach_.redraw();
    });
}

void WindowTimers::ensure_cooldown_ticker() {
    const VopRuntimeStore* shown = reach_.stores.shown();
    if (cooldown_ticker_running_ || !shown) return;
    const VopRuntimeStore& store = *shown;
    // An entry can be listed with no time left, so a non-empty list is not enough to start the
    // ticker.
    const bool running =
        std::ranges::any_of(store.action_states().cooldowns(), [&](const auto& cooldown) {
            return store.action_states().cooldown_remaining(cooldown.first, store.env().now()) > 0;
        });
    if (!running) return;
    cooldown_ticker_running_ = true;
    tick_cooldowns_later();
}

void WindowTimers::tick_cooldowns_later() {
    after(&reach_.page, kCooldownTick, [this] {
        // Asked for ahead of the checks, so the tick that ends the loop still redraws and the
        // finished cooldown leaves the screen.
        reach_.redraw();
        VopRuntimeStore* shown = reach_.stores.shown();
        if (!shown) {
            cooldown_ticker_running_ = false;
            return;
        }
        VopRuntimeStore& store = *shown;
        store.action_states().drop_finished_cooldowns(store.env().now());
        if (store.action_states().cooldowns().empty()) {
            cooldown_ticker_running_ = false;
            return;
        }
        tick_cooldowns_later();
    });
}

void WindowTimers::ensure_ambient_anim_loop() {
    const VopRuntimeStore* shown = reach_.stores.shown();
    if (ambient_loop_running_ || !shown || !shown->active_page_has_ambient_fx()) return;
    ambient_loop_running_ = true;
    tick_ambient_later();
}

void WindowTimers::tick_ambient_later() {
    after(&reach_.page, kAmbientTick, [this] {
        VopRuntimeStore* shown = reach_.stores.shown();
        if (!shown || !shown->active_page_has_ambient_fx()) {
            ambient_loop_running_ = false;
            return;
        }
        VopRuntimeStore& store = *shown;
        store.page_chrome().advance_ambient_phase(kAmbientStep);
        reach_.redraw();
        tick_ambient_later();
    });
}

// Each start needs a fresh number from stop_slideshows(): two chains under one number would both
// pass the check and step twice every 3 s. If a show runs under 4 and a stop returns 5, the
// pending callback still holds 4 and ends.
void WindowTimers::start_lightbox_slideshow(std::string node_id, std::uint64_t generation) {
    after(&reach_.page, kSlideshowTick, [this, node_id = std::move(node_id), generation] {
        const VopRuntimeStore* shown = reach_.stores.shown();
        if (slideshow_generation_ != generation || !shown) return;
        const VopRuntimeStore& store = *shown;
        const VopJsonNode* node = store.find_node_by_id(node_id);
        if (!node) return;
        const core::JsonObject state = store.effective_state(*node);
        // State is read again on each tick, so closing or pausing ends the chain; playing on takes
        // a new start.
        const auto* playing = state.find(renderer::state_key::kLightboxPlaying);
        if (!lightbox_open(runtime::PropReader(*node, store), state) || !playing ||
            *playing != core::JsonValue(true)) {
            return;
        }
        auto step = store.resolve_lightbox_selection_step(node_id, 1);
        if (!step) return;
        reach_.cx().with_host([&](renderer::VopHost& host) {
            host.vop_select_item(std::move(step->list_id), std::move(step->entry_path),
                                 std::move(step->steps), std::move(step->args));
        });
        start_lightbox_slideshow(node_id, generation);
    });
}

void WindowTimers::expire_confirm_at_deadline(std::string confirm_key,
                                              std::chrono::milliseconds delay) {
    after(&reach_.page, delay, [this, key = std::move(confirm_key)] {
        VopRuntimeStore* shown = reach_.stores.shown();
        if (!shown) return;
        VopRuntimeStore& store = *shown;
        if (!store.action_states().armed_confirms().contains(key)) return;
        // A timer may fire a little early; the button must not stay armed past its window.
        if (auto left = store.action_states().confirm_time_left(key, store.env().now());
            left > std::chrono::milliseconds{0}) {
            // This also covers a key armed again during the wait: with 800 ms left, it waits those
            // 800 ms more instead of disarming early.
            expire_confirm_at_deadline(key, left);
            return;
        }
        store.action_states().disarm_confirm(key);
        reach_.redraw();
    });
}

}  // namespace page_window
