// The page window's voice operations: each hands over to the window's voice controller, which
// reaches the window back only through its narrow voice interface.

#include "main/page_window/native_vop_ir_window.hpp"
#include "ui/window.hpp"
#include "voice/voice_target.hpp"
#include "voice_controller/voice_controller.hpp"

// Entry point that takes shared, possibly null arguments: with either pointer missing nothing
// happens. Both pointees are const and voice_action takes its parameters by value, so each call
// works on copies and the caller's objects stay unchanged. The window argument is ignored.
void NativeVopIrWindow::vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                                  std::shared_ptr<const renderer::VoiceAction> action,
                                  ui::Window*) {
    if (target && action) voice_action(*target, *action);
}

void NativeVopIrWindow::voice_action(renderer::VoiceTarget target, renderer::VoiceAction action) {
    voice_->voice_action(std::move(target), std::move(action));
}

void NativeVopIrWindow::voice_cancel_all() {
    voice_->voice_cancel_all();
}

void NativeVopIrWindow::voice_prune_unmounted_targets() {
    voice_->voice_prune_unmounted_targets();
}

void NativeVopIrWindow::voice_sync_vaults() {
    voice_->voice_sync_vaults();
}

void NativeVopIrWindow::voice_cancel_dock_chat() {
    voice_->voice_cancel_dock_chat();
}

int NativeVopIrWindow::chat_enter_action_for(const std::string& surface_key,
                                             const std::string& channel) {
    // The controller's result leaves here as a plain int, so its numeric values are part of what
    // callers depend on.
    return int(voice_->chat_enter_action_for(surface_key, channel));
}

void NativeVopIrWindow::voice_confirm_chat(const std::string& surface_key,
                                           const std::string& channel, bool dock) {
    // Confirming takes the same path as other voice actions, with a chat target built from the
    // key, channel and dock flag and an action whose second member is left empty.
    voice_action(voice::VoiceTarget::chat(surface_key, channel, dock),
                 voice::VoiceAction{voice::VoiceAction::Code::Confirm, {}});
}
