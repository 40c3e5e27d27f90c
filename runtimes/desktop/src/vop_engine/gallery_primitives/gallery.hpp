#pragma once

// The gallery primitives: showcase node types the core dispatch does not know. The dispatcher
// claims nineteen types by their exact text; the deck, the world stage and the media player wire
// their controls to the host, the ticker is a plain row of its children, and the cards read their
// texts through one prop reader that honours the store's per-node overrides.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace gallery_primitives {

// The node's element when its type is one of the gallery's, else nothing (the node dispatch then
// shows the node's web-view island or its fallback card).
std::optional<ui::Element> render_gallery_primitive(const VopJsonNode& node,
                                                    const VopRuntimeStore& store, VopTheme theme,
                                                    const core::JsonObject& scope,
                                                    const core::JsonObject& ctx,
                                                    const renderer::UiCx& cx);

// A text prop: the store's override when it is a JSON text, else the node's prop when it is one,
// expanded in the scope and context. Nothing when that is blank; otherwise the text untrimmed.
std::optional<std::string> resolve_prop(const VopJsonNode& node, std::string_view key,
                                        const VopRuntimeStore& store, const core::JsonObject& scope,
                                        const core::JsonObject& ctx);

// The rounded text chip of gallery headers and rows (colours 0xRRGGBB).
ui::Element pill_badge(std::string_view text, std::uint32_t background, std::uint32_t colour);

// open, high, low, close.
using OhlcRow = std::array<double, 4>;
using OhlcRowReader = std::function<std::optional<OhlcRow>(const core::JsonValue&)>;
// The rows the reader accepts, in item order, at most 28; items after the 28th row are not read.
std::vector<OhlcRow> collect_ohlc_rows(std::span<const core::JsonValue> items,
                                       const OhlcRowReader& read_row);

ui::Element render_deck(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const renderer::UiCx& cx);
// Also drawn for a `view` whose variant is "tile-map-stage".
ui::Element render_world_stage(const VopJsonNode& node, const VopRuntimeStore& store,
                               VopTheme theme, const core::JsonObject& scope,
                               const core::JsonObject& ctx, const renderer::UiCx& cx);
ui::Element render_media_player(const VopJsonNode& node, const VopRuntimeStore& store,
                                VopTheme theme, const core::JsonObject& scope,
                                const core::JsonObject& ctx, const renderer::UiCx& cx);

struct WorldStageScene {
    std::string svg;
    std::uint32_t background = 0;  // 0xRRGGBB
};
// The world-stage scene for a HUD theme, lighting mode, fog mode, scene text and ghost stamp.
WorldStageScene build_world_stage_svg(std::string_view hud_theme, std::string_view lighting,
                                      std::string_view fog, std::string_view scene,
                                      std::string_view ghost_stamp);

// Registers the dispatcher as the node dispatch's gallery step.
void register_gallery_primitives();

}  // namespace gallery_primitives
