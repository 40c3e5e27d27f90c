#pragma once

// The widgets a whole `variant` draws in place of a view: each builds its own element from the
// node, the view's subtree theme and the context the view hands its children. They keep nothing
// between frames; positions live in the store's prop overrides and reach it through the host.
// They are a room of their own because no core renderer draws through them: the view finds one
// by its variant in the view's widget table, which register_view_widgets fills, and the widgets
// share widget_kit.hpp among themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// Fills the view's widget table; called once at start-up, beside the app modules' registrations.
void register_view_widgets();

// The common render call shape; `ctx` is the context the view hands its children.
using WidgetRenderer = ui::Element(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx);

// Need at least one child (the caller checks).
WidgetRenderer render_cover_flow;
WidgetRenderer render_media_gallery;
WidgetRenderer render_timber_cabinet;
// One item of a cabinet shelf: its card and the actions under it.
WidgetRenderer render_media_format_card;
// Needs at least two children.
WidgetRenderer render_before_after;
WidgetRenderer render_native_article_reader;
WidgetRenderer render_camera_roll;
WidgetRenderer render_kindle_reader;
// Need at least one child.
WidgetRenderer render_flipboard_pager;
WidgetRenderer render_book_spread;
WidgetRenderer render_holo_card;
WidgetRenderer render_metal_card_pass;
// Needs the `graph` prop as an object.
WidgetRenderer render_ontology_graph;
// Need at least one child.
WidgetRenderer render_immersive_slideshow;
WidgetRenderer render_swipe_card_stack;
WidgetRenderer render_editorial_timeline;

// Nothing when no child is visible: the view then draws as an ordinary one.
std::optional<ui::Element> render_reel(const VopJsonNode& node, runtime::PageView store,
                                       VopTheme theme, const core::JsonObject& scope,
                                       const core::JsonObject& ctx, const UiCx& cx);

// Keeps the view's own container and adds the spine card's box and the children to it.
ui::Element render_book_spine_card(ui::Element base, const VopJsonNode& node,
                                   runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx);

ui::Element render_film_sprocket_row();

// One preference pill of the article reader; a click sets the reader preference `key`.
struct PillColours {
    std::uint32_t accent, on_accent, subtle, border, text;
};
ui::Element render_reader_pref_pill(std::string id, std::string_view label, bool active,
                                    std::string key, std::string value, const PillColours& colours,
                                    const UiCx& cx);

// Colours and body size of the page-flip readers, from `paper` and `fontScale`.
struct ReaderPalette {
    std::uint32_t background, border, text, muted, rule, button;
    float body_size;
};
std::pair<ReaderPalette, VopTheme> reader_palette(const VopJsonNode& node, runtime::PageView store,
                                                  const VopTheme& theme);

// The ontology picture as SVG text (860 × 460 units).
std::string build_ontology_svg(const core::JsonObject& graph, std::string_view selected, bool dark);

}  // namespace renderer
