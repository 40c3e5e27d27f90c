#pragma once

// The `media` node: one picture-like element (image or SVG data URI, video poster card, loading
// placeholder, glyph, icon, QR code, initials or DID avatar). It never fetches: pictures come from
// the store's image tables, which the window fills from the sources the store's media walk lists.

#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

// The props a media node's picture is chosen and sized from, read once per render; the views point
// into the node. The QR, icon and avatar drawings read their own.
struct MediaProps {
    std::optional<std::string_view> type;
    std::optional<std::string_view> src;  // used when the node has no `src` of its own; a template
    // A DID drawing is asked for by a DID variant or any `motifMode`; `did` alone only lets an
    // avatar draw one.
    bool did_requested = false;
    bool did = false;
    std::string_view glyph_name = "file";  // `name`
    std::optional<std::string_view> alt;   // template
    std::optional<float> width;            // pixel text or a whole number
    std::optional<float> max_width;        // a whole number
    std::optional<float> height;           // pixel text or a whole number; not with full_height
    bool full_height = false;              // `height` "100%"
    std::optional<std::string_view> fit;
    std::optional<std::string_view> border_radius;  // `style.borderRadius`
};
MediaProps read_media_props(const runtime::PropReader& read);

ui::Element render_media(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx,
                         const UiCx& cx);

// The drawings the media node hands over to; `source` is the node's expanded, untrimmed source.
ui::Element render_media_qr(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx);
ui::Element render_media_icon(const VopJsonNode& node, runtime::PageView store,
                              const VopTheme& theme, const core::JsonObject& scope,
                              const core::JsonObject& ctx);
ui::Element render_initials_avatar(const VopJsonNode& node, runtime::PageView store,
                                   const VopTheme& theme, const core::JsonObject& scope,
                                   const core::JsonObject& ctx, std::string_view source);
ui::Element render_did_avatar(const VopJsonNode& node, runtime::PageView store,
                              const VopTheme& theme, const core::JsonObject& scope,
                              const core::JsonObject& ctx);

}  // namespace renderer
