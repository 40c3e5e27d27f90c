// Page navigation operations. Neutral until the page-interaction work fills them: each redraws
// and changes nothing.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_open_href(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_switch_page(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_navigate_back() {
    request_render();
}

void NativeVopIrWindow::vop_set_locale(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_select_tab(std::string, std::uint64_t) {
    request_render();
}

void NativeVopIrWindow::vop_toggle_theme() {
    request_render();
}
