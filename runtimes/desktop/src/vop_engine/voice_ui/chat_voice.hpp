#pragma once

// The voice controls of chat composers: mic buttons, the bar of a running voice run and the
// notices of failed transcriptions. Until the voice controls are drawn, each draws nothing and
// the composer shows its text input and send button alone.

#include <optional>
#include <string>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace voice_ui {

// The chat composer a voice run writes into: its surface key, its channel, and whether it is the
// context chat's composer. Its voice state is found under "chat:{surface}:{channel}".
struct ChatVoiceTarget {
    std::string surface;
    std::string channel;
    bool dock = false;

    std::string key() const { return "chat:" + surface + ":" + channel; }
};

// `props` are the chat or agent node's props, none for the context chat.
std::optional<ui::Element> render_chat_mic_buttons(const ChatVoiceTarget& target,
                                                   const VopRuntimeStore& store,
                                                   const VopTheme& theme,
                                                   const core::JsonObject* props,
                                                   const renderer::UiCx& cx);
std::optional<ui::Element> render_chat_voice_bar(const ChatVoiceTarget& target,
                                                 const VopRuntimeStore& store,
                                                 const VopTheme& theme, const renderer::UiCx& cx);
std::optional<ui::Element> render_chat_voice_notices(const ChatVoiceTarget& target,
                                                     const VopRuntimeStore& store,
                                                     const VopTheme& theme,
                                                     const renderer::UiCx& cx);

}  // namespace voice_ui
