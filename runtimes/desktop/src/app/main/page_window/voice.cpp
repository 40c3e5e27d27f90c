// The page window's voice operations: each hands over to the window's voice controller, which
// reaches the window back only through its narrow voice interface.

#include "app/main/page_window/voice.hpp"

#include "voice/voice_target.hpp"

namespace page_window {

void WindowVoice::action(renderer::VoiceTarget target, renderer::VoiceAction action) {
    controller_->voice_action(std::move(target), std::move(action));
}

void WindowVoice::cancel_all() {
    controller_->voice_cancel_all();
}

void WindowVoice::prune_unmounted_targets() {
    controller_->voice_prune_unmounted_targets();
}

void WindowVoice::sync_vaults() {
    controller_->voice_sync_vaults();
}

void WindowVoice::cancel_dock_chat() {
    controller_->voice_cancel_dock_chat();
}

voice_controller::ChatEnterAction WindowVoice::chat_enter_action_for(
    const std::string& surface_key, const std::string& channel) const {
    return controller_->chat_enter_action_for(surface_key, channel);
}

void WindowVoice::confirm_chat(const std::string& surface_key, const std::string& channel,
                               bool dock) {
    action(voice::VoiceTarget::chat(surface_key, channel, dock),
           voice::VoiceAction{voice::VoiceAction::Code::Confirm, {}});
}

void WindowVoice::reconcile(bool page_changed) {
    if (page_changed) {
        cancel_all();
        sync_vaults();
    } else {
        prune_unmounted_targets();
    }
}

}  // namespace page_window
