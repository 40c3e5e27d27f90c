// The voice controller's hooks on the page window. Neutral until the voice controller lands:
// there are no voice runs to cancel, prune or rebuild.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_voice(std::shared_ptr<const renderer::VoiceTarget>,
                                  std::shared_ptr<const renderer::VoiceAction>, ui::Window*) {
    request_render();
}

void NativeVopIrWindow::voice_cancel_all() {}

void NativeVopIrWindow::voice_prune_unmounted_targets() {}

void NativeVopIrWindow::voice_sync_vaults() {}

int NativeVopIrWindow::chat_enter_action_for(const std::string&, const std::string&) {
    return 0;
}

void NativeVopIrWindow::voice_confirm_chat(const std::string&, const std::string&, bool) {}

void NativeVopIrWindow::voice_cancel_dock_chat() {}
