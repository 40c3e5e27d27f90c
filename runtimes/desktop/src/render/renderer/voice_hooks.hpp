#pragma once

// The voice controls generic text fields and chat composers show, drawn by the voice module once
// it registers them: with a hook left empty a field is drawn bare and a composer has no mic.

#include <functional>
#include <optional>

#include "ui/element.hpp"
#include "voice/voice_target.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

// A chat composer's voice parts, each nothing when not due: the mic and live buttons, the bar of
// a run under way and the notices.
struct ChatVoiceParts {
    std::optional<ui::Element> mic, bar, notices;
};

struct VoiceHooks {
    // The controls around a voice-enabled field (node, store, theme, the field, whether a send
    // button shows).
    std::function<ui::Element(const VopJsonNode&, runtime::PageView, const VopTheme&, ui::Element,
                              bool, const UiCx&)>
        field_shell;
    // `props` read the chat or agent node as the page shows it, none for the context chat.
    std::function<ChatVoiceParts(const voice::VoiceTarget&, runtime::PageView, const VopTheme&,
                                 const runtime::PropReader*, const UiCx&)>
        chat_voice;
};
// Filled at start-up, before any window renders.
VoiceHooks& voice_hooks();

// The field inside its voice controls; the field alone while none are registered.
ui::Element voice_field_shell(const VopJsonNode& node, runtime::PageView store,
                              const VopTheme& theme, ui::Element field, bool show_submit,
                              const UiCx& cx);
// The composer's voice parts; none while no voice controls are registered.
ChatVoiceParts chat_voice_parts(const voice::VoiceTarget& target, runtime::PageView store,
                                const VopTheme& theme, const runtime::PropReader* props,
                                const UiCx& cx);

}  // namespace renderer
