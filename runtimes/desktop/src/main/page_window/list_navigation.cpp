// List navigation. Neutral until the path arguments of list clicks are shared with the action
// node: it redraws and changes nothing.

#include "main/page_window/native_vop_ir_window.hpp"

void NativeVopIrWindow::vop_navigate_list(std::string, std::string, renderer::EventSteps) {
    request_render();
}
