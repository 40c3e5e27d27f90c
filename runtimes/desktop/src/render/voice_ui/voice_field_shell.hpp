#pragma once

// The voice controls around a voice-enabled text field, and the `voice-input` node built on them.
// Both keep no state: every frame they draw the target's voice state as the controller left it,
// and every button sends one voice action for the field's target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace voice_ui {

// The card holding the field, its round buttons (clip list, live, mic and, when asked, send),
// the recording strip, the clip list and the status line.
ui::Element render_voice_field_shell(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, ui::Element field, bool show_submit,
                                     const renderer::UiCx& cx);
// `label` and `placeholder` come resolved from the caller.
ui::Element render_voice_input(const VopJsonNode& node, runtime::PageView store,
                               const VopTheme& theme, std::string_view label,
                               std::string_view placeholder, const renderer::UiCx& cx);

// The height of bar i (of 16) of a field's level meter at the given last level.
float field_meter_bar_height(std::size_t i, float level);
// "M:SS", the minutes unpadded and unbounded.
std::string field_timer_text(std::uint64_t captured_ms);
// A clip row's label: its transcript, else "Clip" and its local creation time.
std::string vault_row_label(std::string_view transcript, std::uint64_t created_at_ms);

}  // namespace voice_ui
