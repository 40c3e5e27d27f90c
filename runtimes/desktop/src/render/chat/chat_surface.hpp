#pragma once

// The chat surfaces of a page: the `chat` and `agent` nodes, the shared channel surface (header or
// context bar, feed of bubbles, composer) and the page's context-chat panel with its handles.
// Everything is read from the store; every change goes through the host.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/context_chat.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// "chat" draws a framed channel surface; "agent" the assistant panel on channel "agent-{id}".
ui::Element render_chat_primitive(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx);

// One channel's surface. `with_context` is set only by the context-chat panel: it draws the
// context bar and chip row and marks the send as the context chat's.
ui::Element render_canonical_chat_surface(const std::string& surface_key,
                                          const std::string& channel,
                                          const std::vector<std::string>& candidate_channels,
                                          bool with_context, runtime::PageView store,
                                          VopTheme theme, const UiCx& cx);

// The page window's context chat: the surface on the active dock channel with the handles of
// the panel's mode (page window only).
ui::Element render_context_chat_panel(const VopContextChatConfig& config, runtime::PageView store,
                                      VopTheme theme, const UiCx& cx);

// The 15 × 15 icon of a panel mode (0 dock, 1 overlay, anything else floating) stroked in
// `colour` (0xRRGGBB).
ui::Element render_dock_mode_svg(std::uint8_t mode, std::uint32_t colour);
// The SVG text the icon is drawn from.
std::string dock_mode_svg(std::uint8_t mode, std::uint32_t colour);

// Display-only comments card of a "comments-surface" node.
ui::Element render_comments_surface(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx);

// ---- shared by the chat renderers and the native channel-chat window ----

// first × w1 + second × w2 per 8-bit channel, in single precision, halves away from zero.
std::uint32_t mix_rgb(std::uint32_t first, float w1, std::uint32_t second, float w2);

// The avatar letter: the author's first code point, ASCII a–z upper-cased; `empty` when there
// is no author.
std::string chat_initial(std::string_view author, std::string_view empty);

// "#rrggbb" in lower case.
std::string hex_colour(std::uint32_t colour);

}  // namespace renderer
