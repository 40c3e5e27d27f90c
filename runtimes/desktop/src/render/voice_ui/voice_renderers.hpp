#pragma once

namespace voice_ui {

// Registers the `voice-input` node and the voice controls of voice-enabled text fields and chat
// composers with the generic renderers.
void register_voice_renderers();

}  // namespace voice_ui
