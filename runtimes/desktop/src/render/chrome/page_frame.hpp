#pragma once

// The whole active page of a page window: the page theme, the layout wrapper with the page in its
// content slot (or the page alone), the scroll area, and above it the ambient layer, the inline
// overlays, the toast and the context chat.

#include <functional>
#include <optional>

#include "ui/element.hpp"
#include "core/context_chat.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/page_frame_hooks.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// How long a toast stays on screen.
inline constexpr double kToastSeconds = 3.2;

ui::Element render_vop_page(runtime::PageView store, const UiCx& cx);

// Whether the page-level context chat is offered on the current page.
bool context_chat_available(runtime::PageView store);

}  // namespace renderer
