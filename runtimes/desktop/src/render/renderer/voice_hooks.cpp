/*
 * Holds one process-wide set of voice drawing callbacks and forwards each request to the matching
 * one, with a plain result when that callback is empty.
 */
#include "render/renderer/voice_hooks.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

VoiceHooks& voice_hooks() {
    // Constructed on the first call, so code registering hooks from a static initialiser still
    // finds it ready.
    static VoiceHooks hooks;
    return hooks;
}

ui::Element voice_field_shell(const VopJsonNode& node, runtime::PageView store,
                              const VopTheme& theme, ui::Element field, bool show_submit,
                              const UiCx& cx) {
    // `field` is moved from only when the hook is called, so the fallback returns it intact.
    const auto& shell = voice_hooks().field_shell;
    return shell ? shell(node, store, theme, std::move(field), show_submit, cx) : field;
}

ChatVoiceParts chat_voice_parts(const voice::VoiceTarget& target, runtime::PageView store,
                                const VopTheme& theme, const runtime::PropReader* props,
                                const UiCx& cx) {
    const auto& parts = voice_hooks().chat_voice;
    return parts ? parts(target, store, theme, props, cx) : ChatVoiceParts{};
}

}  // namespace renderer
