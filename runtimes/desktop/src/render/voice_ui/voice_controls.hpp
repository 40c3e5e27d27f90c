#pragma once

// The small builders every voice control is made of: a clickable element that sends one voice
// action for one target to the drawing window's host, a bordered text pill, a round icon button
// and a stroke icon. Page and overlay windows share them: only the host behind the context
// differs (an overlay's host forwards to its page window).

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "voice/voice_target.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"

namespace voice_ui {

// A container with the id and the pointer cursor whose click sends the action for the target
// and goes no further.
ui::Element click(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                  const renderer::UiCx& cx);
ui::Element pill(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                 std::string_view label, const VopTheme& theme, const renderer::UiCx& cx);
// A 36 px round icon button; disabled keeps its look at half opacity and takes no clicks.
ui::Element vi_btn(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                   std::string_view svg_body, bool active, bool disabled, const VopTheme& theme,
                   const renderer::UiCx& cx);
// The SVG text of a 24-unit stroke icon.
std::string icon_svg(std::string_view body, std::uint32_t stroke, float stroke_width);
ui::Element icon(std::string_view body, std::uint32_t stroke, std::string_view fallback, float size,
                 float stroke_width);
// A click that sends the action and lets the click go on to the enclosing elements.
ui::MouseHandler send_and_bubble(const voice::VoiceTarget& target, voice::VoiceAction action,
                                 const renderer::UiCx& cx);

// The icons' SVG bodies on the 24-unit grid.
namespace icons {
inline constexpr std::string_view kVault =
    R"(<path d="M3 12a9 9 0 1 0 3-6.7L3 8"/><polyline points="3 3 3 8 8 8"/><polyline points="12 7 12 12 15 14"/>)";
inline constexpr std::string_view kLive =
    R"(<line x1="4" y1="10" x2="4" y2="14"/><line x1="8" y1="7" x2="8" y2="17"/><line x1="12" y1="4" x2="12" y2="20"/><line x1="16" y1="7" x2="16" y2="17"/><line x1="20" y1="10" x2="20" y2="14"/>)";
inline constexpr std::string_view kMic =
    R"(<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5 11a7 7 0 0 0 14 0"/><line x1="12" y1="18" x2="12" y2="22"/><line x1="8" y1="22" x2="16" y2="22"/>)";
inline constexpr std::string_view kSend =
    R"(<line x1="12" y1="19" x2="12" y2="5"/><polyline points="5 12 12 5 19 12"/>)";
inline constexpr std::string_view kCancel =
    R"(<line x1="18" y1="6" x2="6" y2="18"/><line x1="6" y1="6" x2="18" y2="18"/>)";
inline constexpr std::string_view kConfirm = R"(<polyline points="20 6 9 17 4 12"/>)";
}  // namespace icons

}  // namespace voice_ui
