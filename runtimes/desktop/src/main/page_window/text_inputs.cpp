// The page's native text inputs and their event subscriptions. Neutral until the
// page-interaction work keeps them.

#include "main/page_window/native_vop_ir_window.hpp"

// The subscriptions belong to the store being replaced; nothing subscribes yet.
void NativeVopIrWindow::clear_input_subscriptions() {}
