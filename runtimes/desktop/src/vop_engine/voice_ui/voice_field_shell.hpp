#pragma once

// The voice controls around a voice-enabled text field. Until the voice controls are drawn, the
// shell is the field itself.

#include "ui/element.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace voice_ui {

ui::Element render_voice_field_shell(const VopJsonNode& node, const VopRuntimeStore& store,
                                     const VopTheme& theme, ui::Element field, bool show_submit,
                                     const renderer::UiCx& cx);

}  // namespace voice_ui
