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
