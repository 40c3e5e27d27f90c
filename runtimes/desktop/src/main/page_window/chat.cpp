// Chat composers, the context-chat dock and channel refreshes. Neutral until the
// page-interaction work fills them.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_submit_chat_composer(std::string, std::string, bool, ui::Window*) {
    request_render();
}

void NativeVopIrWindow::vop_toggle_context_chat() {
    request_render();
}

void NativeVopIrWindow::vop_select_context_chat_channel(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_toggle_context_chat_pick_block() {
    request_render();
}

void NativeVopIrWindow::vop_update_context_chat_drag(float, float, float, float) {}

void NativeVopIrWindow::refresh_chat_channel(std::string) {}
