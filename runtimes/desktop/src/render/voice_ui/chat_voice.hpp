#pragma once

// The voice controls of chat composers: the mic and live buttons, the bar of a run under way
// (status, timer, level meter, cancel, confirm and send) and the notices (a short-lived status
// and the first retained transcription failure with Retry and Discard). Each draws the target's
// voice state as the controller left it and keeps none of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/element.hpp"
#include "voice/voice_target.hpp"
#include "core/json.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace voice_ui {

// `props` are the chat or agent node's props, none for the context chat. Nothing when the node
// switches voice off.
std::optional<ui::Element> render_chat_mic_buttons(const voice::VoiceTarget& target,
                                                   runtime::PageView store, const VopTheme& theme,
                                                   const core::JsonObject* props,
                                                   const renderer::UiCx& cx);
// Nothing while no run is shown for the target.
std::optional<ui::Element> render_chat_voice_bar(const voice::VoiceTarget& target,
                                                 runtime::PageView store, const VopTheme& theme,
                                                 const renderer::UiCx& cx);
// Nothing when the target has no voice state or neither row is due.
std::optional<ui::Element> render_chat_voice_notices(const voice::VoiceTarget& target,
                                                     runtime::PageView store, const VopTheme& theme,
                                                     const renderer::UiCx& cx);

// "MM:SS", each part at least two digits; the minutes do not wrap.
std::string chat_timer_text(std::uint64_t captured_ms);

}  // namespace voice_ui
