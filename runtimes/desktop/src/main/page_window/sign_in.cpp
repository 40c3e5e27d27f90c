// Sign-in views and windows, sign-out, the user menu, daemon pages, service calls and the
// session refresh. Neutral until the sign-in work fills them.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_open_login() {
    open_login(false);
}

void NativeVopIrWindow::vop_close_login() {
    request_render();
}

void NativeVopIrWindow::vop_start_browser_login(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_logout() {
    request_render();
}

void NativeVopIrWindow::vop_user_menu_item(std::shared_ptr<const renderer::UserMenuTarget>) {
    request_render();
}

void NativeVopIrWindow::vop_open_daemon_page(std::string) {
    request_render();
}

void NativeVopIrWindow::vop_close_daemon_page() {
    request_render();
}

void NativeVopIrWindow::vop_run_service_call(std::string) {
    request_render();
}

void NativeVopIrWindow::open_login(bool) {
    request_render();
}

void NativeVopIrWindow::refresh_session() {}
