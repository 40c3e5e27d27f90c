#pragma once

// The chat family: the `chat` and `agent` nodes, the shared channel surface (header or context
// bar, feed, composer), the page's context-chat panel and the comments surface. It is a room of
// its own because it alone among the renderers draws the store's channels; the page frame shows
// the context-chat panel through its hook, never by including this folder.

namespace renderer {

// Registers `chat`, `agent` and `comments-surface` with the node dispatch and the context-chat
// panel as the page frame's hook. Calling it again changes nothing.
void register_chat_renderers();

}  // namespace renderer
