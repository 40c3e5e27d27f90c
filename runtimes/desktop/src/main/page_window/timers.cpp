// The window's own timers: toast expiry, the service-call cooldown ticker, the ambient animation
// and the lightbox slideshow. Each waits on the executor's timer with the window as context, so
// a closed window's timers never fire.

#include <algorithm>
#include <chrono>

#include "main/page_window/background.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "vop_engine/renderer/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto kToastWait = 3300ms;
constexpr auto kToastAge = 3200ms;
constexpr auto kCooldownTick = 1s;
constexpr auto kAmbientTick = 95ms;
constexpr auto kSlideshowTick = 3s;
constexpr float kAmbientStep = 0.085f;

// `open` of the node's state when set (anything but true is closed), else its prop.
bool lightbox_open(const VopJsonNode& node, const core::JsonObject& state) {
    if (const auto* open = state.find("open")) return *open == core::JsonValue(true);
    const auto* open = node.props ? node.props->find("open") : nullptr;
    return open && *open == core::JsonValue(true);
}

}  // namespace

void NativeVopIrWindow::schedule_toast_expiry() {
    if (store_) schedule_toast_expiry_in(store_.id);
}

void NativeVopIrWindow::schedule_toast_expiry_in(std::uint64_t store_id) {
    page_window::after(this, kToastWait, [this, store_id] {
        // Only a toast at least 3.2 s old goes: one that replaced it since waits for its own timer.
        // A toast with details stays longer, and while they are open: it is looked at again.
        if (VopRuntimeStore* store = store_by_id(store_id)) {
            const bool detailed = store->toast() && !store->toast()->detail.empty();
            const auto age = detailed ? std::chrono::duration_cast<std::chrono::milliseconds>(kDetailedToastAge)
                                      : std::chrono::milliseconds(kToastAge);
            if (!store->expire_toast(age) && detailed) schedule_toast_expiry_in(store_id);
        }
        request_render();
    });
}

void NativeVopIrWindow::ensure_cooldown_ticker() {
    if (cooldown_ticker_running_ || !store_) return;
    const VopRuntimeStore& store = *store_.store;
    const bool running = std::ranges::any_of(store.cooldowns(), [&](const auto& cooldown) {
        return store.cooldown_remaining(cooldown.first) > 0;
    });
    if (!running) return;
    cooldown_ticker_running_ = true;
    tick_cooldowns_later();
}

void NativeVopIrWindow::tick_cooldowns_later() {
    page_window::after(this, kCooldownTick, [this] {
        request_render();
        if (!store_) {
            cooldown_ticker_running_ = false;
            return;
        }
        VopRuntimeStore& store = *store_.store;
        store.drop_finished_cooldowns();
        if (store.cooldowns().empty()) {
            cooldown_ticker_running_ = false;
            return;
        }
        tick_cooldowns_later();
    });
}

void NativeVopIrWindow::ensure_ambient_anim_loop() {
    if (ambient_loop_running_ || !store_ || !store_.store->active_page_has_ambient_fx()) return;
    ambient_loop_running_ = true;
    tick_ambient_later();
}

void NativeVopIrWindow::tick_ambient_later() {
    page_window::after(this, kAmbientTick, [this] {
        if (!store_ || !store_.store->active_page_has_ambient_fx()) {
            ambient_loop_running_ = false;
            return;
        }
        VopRuntimeStore& store = *store_.store;
        store.advance_ambient_phase(kAmbientStep);
        request_render();
        tick_ambient_later();
    });
}

void NativeVopIrWindow::start_lightbox_slideshow(std::string node_id, std::uint64_t generation) {
    page_window::after(this, kSlideshowTick, [this, node_id = std::move(node_id), generation] {
        if (slideshow_generation_ != generation || !store_) return;
        const VopRuntimeStore& store = *store_.store;
        const VopJsonNode* node = store.find_node_by_id(node_id);
        if (!node) return;
        const core::JsonObject state = store.effective_state(*node);
        const auto* playing = state.find(renderer::state_key::kLightboxPlaying);
        if (!lightbox_open(*node, state) || !playing || *playing != core::JsonValue(true)) {
            return;
        }
        auto step = store.resolve_lightbox_selection_step(node_id, 1);
        if (!step) return;
        vop_select_item(std::move(step->list_id), std::move(step->entry_path),
                        std::move(step->steps), std::move(step->args));
        start_lightbox_slideshow(node_id, generation);
    });
}
