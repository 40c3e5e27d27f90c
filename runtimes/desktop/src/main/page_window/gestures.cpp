// Gestures and view preferences: swipes, globes, reader preferences and ambient presets. Neutral
// until the page-interaction work fills them.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_set_reader_pref(std::string, std::string) {
    request_render();
}

void NativeVopIrWindow::vop_set_ambient_preset(std::string, std::string) {
    request_render();
}

void NativeVopIrWindow::vop_begin_swipe_drag(std::shared_ptr<SwipeDragState>) {
    request_render();
}

void NativeVopIrWindow::vop_end_swipe_drag(std::optional<float>) {
    request_render();
}

void NativeVopIrWindow::vop_set_globe_mode(std::string, std::uint8_t, double, double) {
    request_render();
}

void NativeVopIrWindow::vop_set_globe_shell(std::string, std::string, std::uint8_t, double,
                                            double) {
    request_render();
}

void NativeVopIrWindow::vop_begin_globe_drag(std::shared_ptr<const renderer::GlobeDragStart>) {
    request_render();
}

void NativeVopIrWindow::vop_update_globe_drag(bool, float, float) {}

void NativeVopIrWindow::follow_globe_prop(const std::string&, const std::string&,
                                          const core::JsonValue&) {}
