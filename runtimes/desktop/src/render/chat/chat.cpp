/*
 * Connects the chat drawing functions to the renderer by two routes, node types by name and the
 * context panel by a function pointer or callable in the page frame's hooks.
 */
#include "render/chat/chat.hpp"

#include "render/chat/chat_surface.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_frame_hooks.hpp"

namespace renderer {

void register_chat_renderers() {
    register_node_renderer("chat", render_chat_primitive);
    register_node_renderer("agent", render_chat_primitive);
    // Wrapped because `render_comments_surface` takes no `UiCx`.
    register_node_renderer(
        "comments-surface", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx,
                               const UiCx&) {
            return render_comments_surface(node, store, theme, scope, ctx);
        });
    page_frame_hooks().context_chat_panel = render_context_chat_panel;
}

}  // namespace renderer
