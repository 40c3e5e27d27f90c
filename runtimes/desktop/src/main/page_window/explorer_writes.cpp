// Explorer writes: new folders and uploads. Neutral until the page-interaction work fills them.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_explorer_open_mkdir(std::string, ui::Window*) {
    request_render();
}

void NativeVopIrWindow::vop_explorer_cancel_mkdir(std::string, ui::Window*) {
    request_render();
}

void NativeVopIrWindow::vop_explorer_submit_mkdir(std::string, std::string, ui::Window*) {
    request_render();
}

void NativeVopIrWindow::vop_explorer_upload_files(std::string, std::string) {
    request_render();
}

void NativeVopIrWindow::vop_explorer_upload_folder(std::string, std::string) {
    request_render();
}
