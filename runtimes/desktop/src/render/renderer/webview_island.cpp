/*
 * Draws a node as its prepared island view inside a box of bounded height, or else as a card made
 * from the node's own content. The view is looked up by a key built from the session's current
 * page and the node, and the card is used whenever that lookup gives nothing or is skipped. The
 * card gathers heading texts, a row of item cards and the rendered children, leaving out the parts
 * that have no content. The box height is worked out separately, from several sources in a fixed
 * order of precedence.
 */
#include "render/renderer/webview_island.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "render/renderer/css_values.hpp"
#include "render/renderer/frame_node.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"

namespace renderer {
namespace {

// Used when no source gives a height, and also when the one chosen is not finite.
constexpr float kDefaultHeight = 280;
constexpr float kMinHeight = 140;
constexpr float kMaxHeight = 680;
// Caps the entries looked at rather than the cards drawn: an entry without text still uses up one
// of the nine.
constexpr std::size_t kMaxItems = 9;

using ui::rgb;

// Takes a number as pixels and passes a string through the CSS parser. A value of another kind, or
// a string that does not parse, counts as no override, so the caller moves on to its next source.
std::optional<double> override_height(const VopJsonNode& node, runtime::PageView store) {
    const auto* h = runtime::PropReader(node, store).override_value("height");
    if (!h) return std::nullopt;
    if (h->is_number()) return h->as_f64();
    if (h->is_string())
        if (auto px = parse_css_px(h->as_string())) return *px;
    return std::nullopt;
}

// A text prop expanded in the node's scope; none when the prop is missing or no text.
std::optional<std::string> expanded(const RenderInput& call, const core::JsonValue* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return call.expand(value->as_string());
}

// The first of `keys` the item has decides; a value that is no text gives none.
std::string item_text(const RenderInput& call, const core::JsonValue& item,
                      std::initializer_list<std::string_view> keys) {
    // An item that is not an object yields empty text, which makes item_card drop it.
    if (!item.is_object()) return {};
    // Returns at the first key present, even if its value is unusable: {"title": 5, "label": "A"}
    // gives empty text, not "A".
    for (auto key : keys)
        if (const auto* v = item.as_object().find(key)) return expanded(call, v).value_or("");
    return {};
}

std::optional<ui::Element> item_card(const RenderInput& call, const core::JsonValue& item) {
    std::string title = item_text(call, item, {"title", "label", "mark"});
    std::string description = item_text(call, item, {"description", "excerpt"});
    // Checked after expansion, so an item whose texts all expand to nothing gets no card either.
    if (title.empty() && description.empty()) return std::nullopt;
    const VopTheme& theme = call.theme;
    // The zero basis with equal grow shares a line's width evenly among its cards, whatever their
    // text length, while the minimum width makes them wrap once they no longer fit.
    auto card = ui::div()
                    .flex_col()
                    .min_w(210)
                    .grow(1)
                    .shrink(1)
                    .basis(ui::Length::px(0))
                    .p(12)
                    .gap(4)
                    .rounded(theme.radius_sm)
                    .bg(rgb(theme.surface_muted))
                    .border(1, rgb(theme.border));
    if (!title.empty())
        card.child(
            ui::text(std::move(title)).text_size(13).font_weight(600).text_color(rgb(theme.text)));
    if (!description.empty())
        card.child(
            ui::text(std::move(description)).text_size(12).text_color(rgb(theme.text_muted)));
    return card;
}

// The item row: `items` when the node has it, else `links`; only a non-empty array draws it.
std::optional<ui::Element> item_row(const RenderInput& call) {
    // The choice rests on presence, not content: with `items` set to [] and three `links`, no row
    // is drawn.
    const auto* list = call.json("items");
    if (!list) list = call.json("links");
    if (!list || !list->is_array() || list->as_array().empty()) return std::nullopt;
    auto row =
        ui::div().flex_row().flex_wrap().w_full().gap(12).padding({ui::Length::px(6), {}, {}, {}});
    const auto& items = list->as_array();
    // With 12 items only indexes 0 to 8 are read. If two of those have no text, seven cards appear
    // and the later items do not fill the gap.
    for (std::size_t i = 0; i < std::min(items.size(), kMaxItems); ++i)
        if (auto card = item_card(call, items[i])) row.child(std::move(*card));
    return row;
}

ui::Element fallback_card(const RenderInput& call) {
    const VopJsonNode& node = call.node;
    const VopTheme& theme = call.theme;
    // The node type serves as the component name unless the `component` prop supplies one.
    std::string component = node.type;
    if (auto c = call.raw_text("component")) component = std::string(*c);
    // Falls back from `eyebrow` to `caption` to the upper-cased component name. This must run
    // before the badge below, which moves `component` away.
    std::string eyebrow = call.text("eyebrow")
                              .or_else([&] { return call.text("caption"); })
                              .value_or(runtime::unicode_upper(component));
    auto card = ui::div()
                    .with_id("vop-fallback-" + node.id)
                    .flex_col()
                    .w_full()
                    .p(24)
                    .gap(10)
                    .rounded(theme.radius_md)
                    .bg(rgb(theme.surface))
                    .border(1, rgb(theme.border));
    card.child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::text(std::move(eyebrow))
                              .font_family(theme.font_mono)
                              .text_size(10.5f)
                              .font_weight(600)
                              .text_color(rgb(theme.accent)))
                   .child(ui::div()
                              .px(7)
                              .py(2)
                              .rounded(999)
                              .bg(rgb(theme.surface_muted))
                              .font_family(theme.font_mono)
                              .text_size(9.5f)
                              .text_color(rgb(theme.text_muted))
                              .child(ui::text(std::move(component)))));
    if (auto title = call.text("title"))
        card.child(ui::text(std::move(*title))
                       .font_family(theme.font_heading)
                       .text_size(theme.heading_size)
                       .font_weight(700)
                       .text_color(rgb(theme.text)));
    if (auto subtitle = call.text("subtitle"))
        card.child(ui::text(std::move(*subtitle))
                       .text_size(theme.subheading_size)
                       .font_weight(500)
                       .text_color(rgb(theme.text)));
    if (auto description = call.text("description"))
        card.child(ui::text(std::move(*description))
                       .text_size(theme.body_size)
                       .text_color(rgb(theme.text_muted)));
    if (auto row = item_row(call)) card.child(std::move(*row));
    // Children get the same scope and ctx, so an "entry" in ctx reaches them too and an island
    // nested in an entry template also takes the card path.
    if (node.children)
        for (const auto& child : *node.children)
            card.child(
                render_vop_node_with_ctx(child, call.store, theme, call.scope, call.ctx, call.cx));
    return card;
}

}  // namespace

// Tries the override, then the value under kIslandHeight, then the `height` prop, then the
// default, and stops at the first that gives a number. Limits apply only to the winner: an
// override of 900 becomes 680 even if the prop says 300, and a stored 100 becomes 140.
float webview_island_node_height(const VopJsonNode& node, runtime::PageView store) {
    const runtime::PropReader read(node, store);
    std::optional<double> height = override_height(node, store);
    if (!height)
        if (const auto* h = read.json(runtime::state_key::kIslandHeight); h && h->is_number())
            height = h->as_f64();
    if (!height)
        if (auto h = read.raw_text("height"))
            if (auto px = parse_css_px(*h)) height = *px;
    auto px = static_cast<float>(height.value_or(kDefaultHeight));
    // Must come before the clamp, which would let NaN through and turn infinity into the maximum
    // or minimum.
    if (!std::isfinite(px)) px = kDefaultHeight;
    return std::clamp(px, kMinHeight, kMaxHeight);
}

// The box has a fixed height, does not shrink and clips its content, so the view cannot push
// beyond the limits set by webview_island_node_height.
ui::Element render_webview_island_or_fallback(const VopJsonNode& node, runtime::PageView store,
                                              VopTheme theme, const core::JsonObject& scope,
                                              const core::JsonObject& ctx, const UiCx& cx) {
    // An entry template repeats the node once per entry, while the island has one view.
    if (!ctx.contains("entry"))
        if (auto view = prepared_island_view(
                store, runtime::node_webview_island_key(store.page_session().current_page(), node)))
            return ui::div()
                .with_id("vop-island-" + node.id)
                .flex_col()
                .w_full()
                .h(webview_island_node_height(node, store))
                .shrink(0)
                .rounded(theme.radius_md)
                .bg(rgb(theme.surface))
                .border(1, rgb(theme.border))
                .overflow_hidden()
                .child(std::move(*view));
    // Reached both inside an entry template and when no view is prepared for this page and node.
    return fallback_card({node, store, theme, scope, ctx, cx});
}

}  // namespace renderer
