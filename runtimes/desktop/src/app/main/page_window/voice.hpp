#pragma once

// A page window's voice runs: the controller and the bridge through which it reaches the
// window. The window's other parts start, confirm and cancel runs through this part.

#include <memory>
#include <string>

#include "app/main/page_window/voice_bridge.hpp"
#include "voice_app/controller/voice_controller.hpp"

namespace page_window {

class WindowVoice {
public:
    explicit WindowVoice(VoiceBridgeReach reach) : bridge_(std::move(reach)) {}
    WindowVoice(const WindowVoice&) = delete;
    WindowVoice& operator=(const WindowVoice&) = delete;

    // Builds the controller, once the window's renderers' handle exists.
    void start() { controller_ = std::make_unique<voice_controller::VoiceController>(bridge_); }
    // Stops the active run's microphone; the window does it before its stores go.
    void end() { controller_.reset(); }
    voice_controller::VoiceController& controller() { return *controller_; }

    void action(renderer::VoiceTarget target, renderer::VoiceAction action);
    void cancel_all();
    void prune_unmounted_targets();
    void sync_vaults();
    void cancel_dock_chat();
    // What Enter means in a chat composer while voice may work on it, and the confirm itself.
    voice_controller::ChatEnterAction chat_enter_action_for(const std::string& surface_key,
                                                            const std::string& channel) const;
    void confirm_chat(const std::string& surface_key, const std::string& channel, bool dock);
    // Cancels the runs after steps that moved the page, else prunes them.
    void reconcile(bool page_changed);

private:
    // The controller reaches the window through the bridge; it outlives the controller.
    VoiceBridge bridge_;
    std::unique_ptr<voice_controller::VoiceController> controller_;
};

}  // namespace page_window
