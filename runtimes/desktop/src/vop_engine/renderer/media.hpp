#pragma once

// The `media` node: one picture-like element (image or SVG data URI, video poster card, loading
// placeholder, glyph, icon, QR code, initials or DID avatar). It never fetches: pictures come from
// the store's image tables, which the window fills from the sources the store's media walk lists.

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace renderer {

ui::Element render_media(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx,
                         const UiCx& cx);

// The drawings the media node hands over to; `source` is the node's expanded, untrimmed source.
ui::Element render_media_qr(const VopJsonNode& node, const VopRuntimeStore& store,
                            const VopTheme& theme, const core::JsonObject& scope,
                            const core::JsonObject& ctx);
ui::Element render_media_icon(const VopJsonNode& node, const VopRuntimeStore& store,
                              const VopTheme& theme, const core::JsonObject& scope,
                              const core::JsonObject& ctx);
ui::Element render_initials_avatar(const VopJsonNode& node, const VopRuntimeStore& store,
                                   const VopTheme& theme, const core::JsonObject& scope,
                                   const core::JsonObject& ctx, std::string_view source);
ui::Element render_did_avatar(const VopJsonNode& node, const VopRuntimeStore& store,
                              const VopTheme& theme, const core::JsonObject& scope,
                              const core::JsonObject& ctx);

}  // namespace renderer
