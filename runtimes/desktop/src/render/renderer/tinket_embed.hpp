#pragma once

// The `tinket-embed` node (a card naming a tinket and the path it would mount; it loads nothing)
// and DID text, the shortened DID with copy and QR buttons that `text` nodes of format "did"
// draw.

#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_tinket_embed(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx);

// The copy button copies the whole DID; the QR button toggles the node-state flag
// state_key::did_qr_open_key(key) (key: the node id, and "-" and the list entry's id inside a list
// row).
// A blank text draws nothing.
ui::Element render_did_text(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx,
                            std::string_view text, const UiCx& cx);

}  // namespace renderer
