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
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/render_input.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace gallery_primitives {

// The node's element when its type is one of the gallery's, else nothing (the node dispatch then
// shows the node's web-view island or its fallback card).
std::optional<ui::Element> render_gallery_primitive(const VopJsonNode& node,
                                                    runtime::PageView store, VopTheme theme,
                                                    const core::JsonObject& scope,
                                                    const core::JsonObject& ctx,
                                                    const renderer::UiCx& cx);

// Texts longer than `limit` characters (Unicode scalars) as their first six, "…" and their last
// four; shorter ones unchanged.
std::string short_hash(std::string_view text, std::size_t limit);

// The rounded text chip of gallery headers and rows (colours 0xRRGGBB).
ui::Element pill_badge(std::string_view text, std::uint32_t background, std::uint32_t colour);
// The outline most cards share: a full-width column on the surface with a medium radius and a
// 1 px border, padded and spaced as the card asks.
ui::Element card_frame(const VopTheme& theme, float padding, float gap);

// open, high, low, close.
using OhlcRow = std::array<double, 4>;
using OhlcRowReader = std::function<std::optional<OhlcRow>(const core::JsonValue&)>;
// The rows the reader accepts, in item order, at most 28; items after the 28th row are not read.
std::vector<OhlcRow> collect_ohlc_rows(std::span<const core::JsonValue> items,
                                       const OhlcRowReader& read_row);

// The cards: node, store, theme, state scope and context in, one element out.
using CardRenderer = ui::Element (*)(const VopJsonNode&, runtime::PageView, VopTheme,
                                     const core::JsonObject&, const core::JsonObject&);
ui::Element render_vc_card(const VopJsonNode&, runtime::PageView, VopTheme, const core::JsonObject&,
                           const core::JsonObject&);
ui::Element render_chain_entity(const VopJsonNode&, runtime::PageView, VopTheme,
                                const core::JsonObject&, const core::JsonObject&);
ui::Element render_chain_tx(const VopJsonNode&, runtime::PageView, VopTheme,
                            const core::JsonObject&, const core::JsonObject&);
ui::Element render_guard_dsl(const VopJsonNode&, runtime::PageView, VopTheme,
                             const core::JsonObject&, const core::JsonObject&);
ui::Element render_treemap(const VopJsonNode&, runtime::PageView, VopTheme, const core::JsonObject&,
                           const core::JsonObject&);
ui::Element render_lineage_map(const VopJsonNode&, runtime::PageView, VopTheme,
                               const core::JsonObject&, const core::JsonObject&);
ui::Element render_topology(const VopJsonNode&, runtime::PageView, VopTheme,
                            const core::JsonObject&, const core::JsonObject&);
ui::Element render_spectator_pool(const VopJsonNode&, runtime::PageView, VopTheme,
                                  const core::JsonObject&, const core::JsonObject&);
ui::Element render_finance_chart(const VopJsonNode&, runtime::PageView, VopTheme,
                                 const core::JsonObject&, const core::JsonObject&);
ui::Element render_grid_board(const VopJsonNode&, runtime::PageView, VopTheme,
                              const core::JsonObject&, const core::JsonObject&);
ui::Element render_zone_stack(const VopJsonNode&, runtime::PageView, VopTheme,
                              const core::JsonObject&, const core::JsonObject&);
ui::Element render_arcade_machine(const VopJsonNode&, runtime::PageView, VopTheme,
                                  const core::JsonObject&, const core::JsonObject&);
ui::Element render_dual_timeline(const VopJsonNode&, runtime::PageView, VopTheme,
                                 const core::JsonObject&, const core::JsonObject&);
ui::Element render_calendar_heatmap(const VopJsonNode&, runtime::PageView, VopTheme,
                                    const core::JsonObject&, const core::JsonObject&);

ui::Element render_deck(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const renderer::UiCx& cx);
// Also drawn for a `view` whose variant is "tile-map-stage".
ui::Element render_world_stage(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx,
                               const renderer::UiCx& cx);
ui::Element render_media_player(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const renderer::UiCx& cx);

struct WorldStageScene {
    std::string svg;
    std::uint32_t background = 0;  // 0xRRGGBB
};
// The world-stage scene for a HUD theme, lighting mode, fog mode, world name and ghost stamp: a
// 560 × 300 island map as one line of SVG, and the backdrop colour to show behind it.
WorldStageScene build_world_stage_svg(std::string_view hud_theme, std::string_view lighting,
                                      std::string_view fog, std::string_view scene,
                                      std::string_view ghost_stamp);

// Registers the dispatcher as the node dispatch's gallery step and the world stage as the view
// widget of variant "tile-map-stage".
void register_gallery_primitives();

}  // namespace gallery_primitives
