/*
 * The three functions ignore their arguments and return an empty optional, so a caller has to test
 * the result before using it. They touch no state and can be called in any order.
 */
#include "vop_engine/voice_ui/chat_voice.hpp"

namespace voice_ui {

std::optional<ui::Element> render_chat_mic_buttons(const ChatVoiceTarget&, const VopRuntimeStore&,
                                                   const VopTheme&, const core::JsonObject*,
                                                   const renderer::UiCx&) {
    return std::nullopt;
}

std::optional<ui::Element> render_chat_voice_bar(const ChatVoiceTarget&, const VopRuntimeStore&,
                                                 const VopTheme&, const renderer::UiCx&) {
    return std::nullopt;
}

std::optional<ui::Element> render_chat_voice_notices(const ChatVoiceTarget&, const VopRuntimeStore&,
                                                     const VopTheme&, const renderer::UiCx&) {
    return std::nullopt;
}

}  // namespace voice_ui
