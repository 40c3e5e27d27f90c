#pragma once

// The page frame's hooks: the pieces of the frame that other renderer families draw (the context
// chat panel, the ambient layer and its HUD). The core's view backgrounds read the ambient layer
// through them too, so they sit apart from the frame itself.

#include <functional>
#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "core/context_chat.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// Pieces of the frame drawn by other renderer families; a hook left empty draws nothing.
struct PageFrameHooks {
    std::function<ui::Element(const VopContextChatConfig&, runtime::PageView, VopTheme,
                              const UiCx&)>
        context_chat_panel;
    // (preset, intensity, dark, phase, opacity)
    std::function<std::optional<ui::Element>(std::string_view, std::string_view, bool, float,
                                             float)>
        ambient_fx_layer;
    // (node id, preset, intensity, zh, theme, cx)
    std::function<ui::Element(std::string_view, std::string_view, std::string_view, bool, VopTheme,
                              const UiCx&)>
        ambient_hud;
};
PageFrameHooks& page_frame_hooks();

}  // namespace renderer
