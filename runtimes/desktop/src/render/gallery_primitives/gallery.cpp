/*
 * Maps a page node's type name to the function that draws it and hands that mapping to the
 * renderer. Registration installs one lookup function, which scans a constant table and calls the
 * matching entry with the node, store, theme, scope and context it was given. Table entries share
 * one signature, so renderers that need no UI context are wrapped by small adapters. The rest are
 * helpers for the renderers: shortening long texts, framing a card, drawing a pill and collecting
 * price rows up to a limit.
 */
#include "render/gallery_primitives/gallery.hpp"

#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/view_hooks.hpp"
#include "runtime/page_view.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/sky_dome.hpp"

namespace gallery_primitives {
namespace {

using Renderer = ui::Element (*)(const VopJsonNode&, runtime::PageView, VopTheme,
                                 const core::JsonObject&, const core::JsonObject&,
                                 const renderer::UiCx&);

// Lays the children out in one row in document order and clips what doesn't fit. Each child goes
// back through the node dispatch, so a ticker can hold nodes of other types. Without children it
// is an empty bar.
ui::Element render_ticker(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx,
                          const renderer::UiCx& cx) {
    auto row = ui::div()
                   .flex_row()
                   .items_center()
                   .w_full()
                   .px(12)
                   .py(8)
                   .gap(16)
                   .rounded(theme.radius_sm)
                   .bg(ui::Color::rgb(theme.surface_muted))
                   .border(1, ui::Color::rgb(theme.border))
                   .overflow_hidden();
    if (node.children)
        for (const auto& child : *node.children)
            row.child(renderer::render_vop_node_with_ctx(child, store, theme, scope, ctx, cx));
    return row;
}

// Drops the UI context to fit the table's signature. It is written out by hand and does not use
// the card adapter below.
ui::Element render_sky_dome(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx,
                            const renderer::UiCx&) {
    return spatial_astral::render_sky_dome_view(node, store, theme, scope, ctx);
}

// The cards take no UI context.
template <CardRenderer Card>
ui::Element card(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                 const core::JsonObject& scope, const core::JsonObject& ctx,
                 const renderer::UiCx&) {
    // The card is a template argument, so each instance is a plain function that fits the table's
    // function pointer without any captured state.
    return Card(node, store, theme, scope, ctx);
}

struct Row {
    std::string_view type;
    Renderer render;
};
// The lookup compares whole names, so the order of rows has no effect on the result as long as
// names stay unique. A new name shorter than 4 or longer than 16 bytes also needs the length check
// in render_gallery_primitive changed, or it would never be found.
constexpr Row kRows[] = {{"deck", render_deck},
                         {"ticker", render_ticker},
                         {"vc-card", card<render_vc_card>},
                         {"treemap", card<render_treemap>},
                         {"chain-tx", card<render_chain_tx>},
                         {"topology", card<render_topology>},
                         {"sky-dome", render_sky_dome},
                         {"guard-dsl", card<render_guard_dsl>},
                         {"grid-board", card<render_grid_board>},
                         {"zone-stack", card<render_zone_stack>},
                         {"lineage-map", card<render_lineage_map>},
                         {"world-stage", render_world_stage},
                         {"chain-entity", card<render_chain_entity>},
                         {"media-player", render_media_player},
                         {"finance-chart", card<render_finance_chart>},
                         {"dual-timeline", card<render_dual_timeline>},
                         {"arcade-machine", card<render_arcade_machine>},
                         {"spectator-pool", card<render_spectator_pool>},
                         {"calendar-heatmap", card<render_calendar_heatmap>}};

}  // namespace

std::optional<ui::Element> render_gallery_primitive(const VopJsonNode& node,
                                                    runtime::PageView store, VopTheme theme,
                                                    const core::JsonObject& scope,
                                                    const core::JsonObject& ctx,
                                                    const renderer::UiCx& cx) {
    // Every unknown type of a page passes here; most are no gallery type, and no gallery type is
    // shorter than 4 or longer than 16 bytes.
    if (node.type.size() < 4 || node.type.size() > 16) return std::nullopt;
    for (const auto& row : kRows)
        if (row.type == node.type) return row.render(node, store, theme, scope, ctx, cx);
    // An empty result means the type is not in the table, which differs from a gallery node that
    // draws an empty element.
    return std::nullopt;
}

// Keeps the first 6 and last 4 characters around an ellipsis when the text has more than limit
// characters. A text of 42 ASCII characters with limit 12 becomes bytes 0 to 5, the ellipsis, and
// bytes 38 to 41. The limit should be at least 10, so that a shortened text has enough characters
// for both ends without overlap.
std::string short_hash(std::string_view text, std::size_t limit) {
    // Byte offsets of every character start; an ill-formed byte counts as one character.
    std::vector<std::size_t> starts;
    // The decoder moves pos forward itself, which is why the loop header has no step.
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        runtime::decode_utf8_at(text, pos);
    }
    if (starts.size() <= limit) return std::string(text);
    // Cutting at recorded character starts, not at fixed byte offsets, keeps a multi-byte
    // character from being split.
    const std::size_t head_end = starts[6];
    const std::size_t tail_start = starts[starts.size() - 4];
    return std::string(text.substr(0, head_end)) + "…" + std::string(text.substr(tail_start));
}

// Returns the frame without content; the caller appends its children in the order they should
// stack.
ui::Element card_frame(const VopTheme& theme, float padding, float gap) {
    return ui::div()
        .flex_col()
        .w_full()
        .p(padding)
        .gap(gap)
        .rounded(theme.radius_md)
        .bg(ui::Color::rgb(theme.surface))
        .border(1, ui::Color::rgb(theme.border));
}

// The radius is far larger than half the pill's height, which gives fully rounded ends at this
// text size. Both colours are packed RGB values, background first.
ui::Element pill_badge(std::string_view text, std::uint32_t background, std::uint32_t colour) {
    return ui::div()
        .px(8)
        .py(2)
        .rounded(999)
        .bg(ui::Color::rgb(background))
        .text_color(ui::Color::rgb(colour))
        .text_size(10.5f)
        .font_weight(600)
        .child(ui::text(text));
}

// The limit counts rows that could be read, not items looked at. With 40 items of which the first
// 5 are unreadable, items 6 to 33 are kept. Input order is preserved, so the last row is the
// latest one kept, and the result is empty if the reader accepts nothing.
std::vector<OhlcRow> collect_ohlc_rows(std::span<const core::JsonValue> items,
                                       const OhlcRowReader& read_row) {
    constexpr std::size_t kMaxRows = 28;
    std::vector<OhlcRow> rows;
    for (const auto& item : items) {
        if (rows.size() == kMaxRows) break;
        if (auto row = read_row(item)) rows.push_back(*row);
    }
    return rows;
}

// Has to run before pages with these types are rendered. The world stage is reachable in two ways:
// as a node of type "world-stage" through the table, and as the view widget "tile-map-stage".
// Assigning the widget entry replaces one already held under that name.
void register_gallery_primitives() {
    renderer::register_gallery_primitive(render_gallery_primitive);
    renderer::view_hooks().widgets["tile-map-stage"] = [](renderer::ViewWidgetCall& c) {
        return std::optional(render_world_stage(c.node, c.store, c.theme, c.scope, c.ctx, c.cx));
    };
}

}  // namespace gallery_primitives
