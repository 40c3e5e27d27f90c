/*
 * Draws a node's children as tabs: a strip with a clickable label per child, then a panel holding
 * the selected child alone. The selection lives in the store's list controls under a string key,
 * not in the node. A render looks the index up, clamps it to the children present, and builds
 * strip and panel from that one value. A click sends the same key and the tab's index to the host,
 * so lookup and click must agree on the key.
 */
#include "render/renderer/tabs_view.hpp"

#include <algorithm>

#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_list_controls.hpp"

namespace renderer {
namespace {

// Grows and shrinks from a zero basis; a percentage basis, so that in a parent of automatic
// height the box keeps its content's height instead of collapsing.
ui::Element fill_rest(ui::Element e) {
    return std::move(e).grow(1).shrink(1).basis(ui::Length::pct(0)).min_h(0);
}

}  // namespace

std::string tabs_selection_key(const VopJsonNode& node) {
    return node.id.empty() ? node_address_id("tabs-", node) : node.id;
}

TabsProps read_tabs_props(const runtime::PropReader& read) {
    return {.divider = read.flag("tabDivider").value_or(true)};
}

ui::Element render_tabs_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx) {
    const std::size_t count = node.children ? node.children->size() : 0;
    const std::string key = tabs_selection_key(node);
    // Stays 0, the first tab, when the store has no entry for the key. With three children a
    // stored 5 becomes 2 below; a count of zero is tested apart because count - 1 would wrap
    // around to the largest value.
    std::uint64_t selected = 0;
    if (auto it = store.list_controls().active_tabs().find(key);
        it != store.list_controls().active_tabs().end())
        selected = it->second;
    // The host stores any index; clamping here keeps a stale one pointing at the last tab.
    selected = count == 0 ? 0 : std::min<std::uint64_t>(selected, count - 1);
    const bool divider = read_tabs_props(runtime::PropReader(node, store)).divider;

    auto strip = ui::div().flex_row().items_center().gap(20).role(ui::Role::TabList);
    if (divider) strip.border_widths({0, 0, 1, 0}).border_color(ui::Color::rgb(theme.border));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& child = (*node.children)[i];
        auto label = runtime::PropReader(child, store).raw_text("tabLabel");
        const bool active = i == selected;
        // Each tab has the 2 px bottom border and only its colour changes, so selecting a tab does
        // not alter its height.
        const auto underline = active ? ui::Color::rgb(theme.text) : ui::Color{};
        strip.child(
            ui::div()
                .with_id("tab-" + node.id + "-" + std::to_string(i))
                .cursor_pointer()
                .py(7)
                .px(4)
                .text_size(13.5f)
                .border_widths({0, 0, 2, 0})
                .border_color(underline)
                .font_weight(active ? 600 : 400)
                .text_color(ui::Color::rgb(active ? theme.text : theme.text_muted))
                .hover([text = ui::Color::rgb(theme.text)](ui::Style& s) { s.text.color = text; })
                .role(ui::Role::Tab)
                .selected(active)
                .on_click([cx, key, i](const ui::MouseEvent&, ui::EventContext&) {
                    // The handler runs after this render has returned, so it holds its own copies
                    // of cx, key and i.
                    cx.with_host([&](NodeHost& host) { host.vop_select_tab(key, i); });
                })
                .child(ui::text(label ? store.resolve_str(*label, scope) : child.id)));
    }
    auto outer = fill_rest(ui::div().flex_col()).child(std::move(strip));
    if (count == 0) return outer;
    auto panel = fill_rest(ui::div().flex_col());
    if (divider) panel.p(16);
    // The early return above leaves at least one child, so the clamped index is in range here.
    panel.child(render_vop_node(node.children->at(selected), store, theme, scope, cx));
    return std::move(outer).child(std::move(panel));
}

}  // namespace renderer
