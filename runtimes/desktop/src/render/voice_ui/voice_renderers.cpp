/*
 * Connects the voice drawing code to the renderer: the voice-input node type gets its own
 * renderer, while text fields and chat composers reach theirs through the shared voice hooks. It
 * must run before such nodes are drawn.
 */
#include "render/voice_ui/voice_renderers.hpp"

#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/render_input.hpp"
#include "render/renderer/voice_hooks.hpp"
#include "runtime/page_view.hpp"
#include "render/voice_ui/chat_voice.hpp"
#include "render/voice_ui/voice_field_shell.hpp"

namespace voice_ui {

void register_voice_renderers() {
    renderer::register_node_renderer(
        "voice-input",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx& cx) {
            // Resolves label and placeholder against the scope and context first, since
            // render_voice_input takes finished text; a missing one becomes empty.
            const renderer::RenderInput in{node, store, theme, scope, ctx, cx};
            return render_voice_input(node, store, theme, in.text("label").value_or(""),
                                      in.text("placeholder").value_or(""), cx);
        });
    auto& hooks = renderer::voice_hooks();
    hooks.field_shell = render_voice_field_shell;
    hooks.chat_voice = [](const voice::VoiceTarget& target, runtime::PageView store,
                          const VopTheme& theme, const runtime::PropReader* props,
                          const renderer::UiCx& cx) {
        // Storage for the props lent to the mic buttons, kept alive until all three parts are
        // built. Null props are passed on as null.
        core::JsonObject room;
        return renderer::ChatVoiceParts{
            .mic = render_chat_mic_buttons(target, store, theme,
                                           props ? props->all_in_force(room) : nullptr, cx),
            .bar = render_chat_voice_bar(target, store, theme, cx),
            .notices = render_chat_voice_notices(target, store, theme, cx),
        };
    };
}

}  // namespace voice_ui
