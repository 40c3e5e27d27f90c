// The `wm` node's dispatch on its strategy, the panels and single strategies, and the
// `wm-surface` frame.

#include "render/window_manager/wm.hpp"
#include "runtime/prop_reader.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/vop_node.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/page_view.hpp"
#include "runtime/wm_surface.hpp"

namespace renderer {
namespace {

using ui::rgb;

// A column that takes a share of the free space in its parent; the panels and single strategies
// build on it.
ui::Element growing_column() {
    return ui::div().flex_col().flex_1();
}

// The values serve as indexes into the `regions` array of render_panels, so a new region also
// needs a larger array and a place in the drawing order there.
enum class Region : std::uint8_t { Header, Sidebar, Primary, Inspector, Statusbar };

// A surface with no panel, or with an unknown one, goes to the primary region, so a mistyped name
// still leaves it on screen.
Region region_of(const VopJsonNode& child, runtime::PageView store) {
    auto panel = read_wm_surface_props(runtime::PropReader(child, store)).panel;
    if (!panel) return Region::Primary;
    if (*panel == "header") return Region::Header;
    if (*panel == "sidebar") return Region::Sidebar;
    if (*panel == "inspector") return Region::Inspector;
    if (*panel == "statusbar") return Region::Statusbar;
    return Region::Primary;
}

// The first `panels` entry for the position whose `defaultSize` is a CSS length, clamped.
float panel_width(const WmProps& props, std::string_view position, float fallback, float lo,
                  float hi) {
    // The fallback stands until an entry matches, and it goes through the same limits as a written
    // size.
    float width = fallback;
    const auto* panels = props.panels;
    if (const auto* list = panels ? panels->if_array() : nullptr) {
        for (const auto& entry : *list) {
            const auto* pos = entry.find("position");
            const auto* size = entry.find("defaultSize");
            // An entry with a missing or unreadable size is skipped rather than ending the search,
            // so a later entry for the same position can still supply the width.
            if (!pos || !pos->is_string() || pos->as_string() != position) continue;
            if (!size || !size->is_string()) continue;
            if (auto px = parse_css_px(size->as_string())) {
                width = *px;
                break;
            }
        }
    }
    // For the sidebar, with limits 160 and 360, a parsed 500 becomes 360 and a parsed 100 becomes
    // 160.
    return std::min(std::max(width, lo), hi);
}

ui::Element draw(const VopJsonNode& child, runtime::PageView store, const VopTheme& theme,
                 const core::JsonObject& scope, const UiCx& cx) {
    return render_vop_node(child, store, theme, scope, cx);
}

// Sorts the children that aren't overlays into regions, then stacks header, middle row, status
// bars and overlays. It needs no surfaces, which is why render_wm can fall back on it.
ui::Element render_panels(const WmProps& props, const WmChildren& children, runtime::PageView store,
                          const VopTheme& theme, const core::JsonObject& scope, const UiCx& cx) {
    const float sidebar_w = panel_width(props, "sidebar", 220, 160, 360);
    const float inspector_w = panel_width(props, "inspector", 300, 220, 420);
    // Pointers to the children, one list per Region value. Children of the same region keep their
    // order in the node.
    std::array<std::vector<const VopJsonNode*>, 5> regions;
    for (const auto* child : children.non_overlays)
        regions[std::size_t(region_of(*child, store))].push_back(child);
    // The written return type makes this a reference; without it the lambda would copy the list on
    // each call.
    auto at = [&](Region r) -> const std::vector<const VopJsonNode*>& {
        return regions[std::size_t(r)];
    };

    auto outer = growing_column().size_full().min_h(0);
    for (const auto* child : at(Region::Header)) outer.child(draw(*child, store, theme, scope, cx));
    // min_h(0) lets the middle row become smaller than its contents, so tall panes are clipped
    // instead of pushing the status bars out.
    auto main = ui::div().flex_row().flex_1().min_h(0).overflow_hidden();
    // A side pane: drawn only with children, a fixed width and a border towards the primary pane.
    auto side = [&](Region region, float width, std::uint32_t background, ui::Edges<float> border) {
        if (at(region).empty()) return;
        auto pane = ui::div()
                        .flex_col()
                        .w(width)
                        .h_full()
                        .bg(rgb(background))
                        .border_widths(border)
                        .border_color(rgb(theme.border))
                        .overflow_hidden();
        for (const auto* child : at(region)) pane.child(draw(*child, store, theme, scope, cx));
        main.child(std::move(pane));
    };
    // The order of the next calls sets the order from left to right: sidebar, primary, inspector.
    // Widths run top, right, bottom, left, so the sidebar's border is on its right and the
    // inspector's on its left.
    side(Region::Sidebar, sidebar_w, theme.surface_muted, {0, 1, 0, 0});
    // Unlike the side panes, the primary pane is added even when it's empty, so the space between
    // them stays filled.
    auto primary = growing_column().min_w(0).h_full().bg(rgb(theme.bg)).overflow_hidden();
    for (const auto* child : at(Region::Primary))
        primary.child(draw(*child, store, theme, scope, cx));
    main.child(std::move(primary));
    side(Region::Inspector, inspector_w, theme.surface, {0, 0, 0, 1});
    outer.child(std::move(main));
    // Each status bar child gets a bar of its own; two children give two bars, one above the
    // other.
    for (const auto* child : at(Region::Statusbar))
        outer.child(ui::div()
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .px(12)
                        .py(4)
                        .bg(rgb(theme.surface_muted))
                        .border_widths({1, 0, 0, 0})
                        .border_color(rgb(theme.border))
                        .child(draw(*child, store, theme, scope, cx)));
    // Overlays are added to the outer column last, after all regions.
    for (const auto* overlay : children.overlays)
        outer.child(draw(*overlay, store, theme, scope, cx));
    return outer;
}

// Draws a tab for each surface but the contents of only the active one. `children.surfaces` must
// not be empty, because front() is called on it; render_wm checks this first.
ui::Element render_single(const VopJsonNode& wm, const WmProps& props, const WmChildren& children,
                          runtime::PageView store, const VopTheme& theme,
                          const core::JsonObject& state, const core::JsonObject& stripped,
                          const UiCx& cx) {
    const auto& surfaces = children.surfaces;
    // Until a tab has been chosen, the first surface's key stands in, so the strip has a tab to
    // mark from the start.
    const std::string active =
        wm_active_value(state).value_or(
            wm_surface_key(runtime::PropReader(*surfaces.front(), store), 0));
    auto outer = growing_column().size_full().min_h(0);
    // Hiding the strip removes only the tabs; the body below still follows the active value in the
    // state.
    if (!props.hide_tab_strip) {
        auto strip = ui::div()
                         .flex_row()
                         .items_center()
                         .gap(4)
                         .px(12)
                         .py(6)
                         .bg(rgb(theme.surface_muted))
                         .border_widths({0, 0, 1, 0})
                         .border_color(rgb(theme.border));
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            const runtime::PropReader surface(*surfaces[i], store);
            std::string key = wm_surface_key(surface, i);
            // The strip marks its tab through wm_surface_named, while the body is picked by
            // wm_active_surface. The two must agree on what an active value refers to, or the
            // marked tab and the contents shown would differ.
            const bool on = wm_surface_named(surface, i, active);
            auto title = read_wm_surface_props(surface).title;
            // A title is resolved against the scope without the window manager's own keys; a
            // surface with no title shows its name instead.
            std::string label =
                title ? store.resolve_str(*title, stripped) : wm_surface_name(surface);
            auto tab = ui::div()
                           .with_id("wm-single-" + wm.id + "-" + key)
                           .cursor_pointer()
                           .px(10)
                           .py(4)
                           .rounded(theme.radius_sm)
                           .text_size(11.5f)
                           .font_weight(on ? 600 : 400)
                           .text_color(rgb(on ? theme.text : theme.text_muted))
                           .child(ui::text(label));
            if (on) tab.bg(rgb(theme.surface));
            // The handler runs after this function has returned, so it keeps its own copies of the
            // node id and the key rather than references to the loop's variables.
            tab.on_click([cx, id = wm.id, key](const ui::MouseEvent&, ui::EventContext&) {
                cx.with_host([&](NodeHost& h) {
                    // Only the state is written here. The new tab appears when a later render
                    // reads the value through wm_active_value.
                    h.vop_set_node_state(id, std::string(runtime::state_key::kWmActive),
                                         core::JsonValue(key));
                });
            });
            strip.child(std::move(tab));
        }
        outer.child(std::move(strip));
    }
    outer.child(growing_column().min_h(0).child(
        draw(*surfaces[wm_active_surface(surfaces, state, store)], store, theme, stripped, cx)));
    for (const auto* overlay : children.overlays)
        outer.child(draw(*overlay, store, theme, stripped, cx));
    return outer;
}

}  // namespace

// A missing `style` compares unequal to "minimal" and missing flags read as false, so a bare node
// gets the defaults. `panels` may be null; panel_width tests for that.
WmProps read_wm_props(const runtime::PropReader& wm_props) {
    return {.minimal = wm_props.raw_text("style") == "minimal",
            .hide_tab_strip = wm_props.flag("hideTabStrip").value_or(false),
            .edit_mode = wm_props.flag("editMode").value_or(false),
            .taskbar = wm_props.flag("taskbar").value_or(false),
            .panels = wm_props.json("panels")};
}

// The texts stay optional so that callers can tell a missing prop from an empty one. They are
// views and own nothing, so they must not outlive the node or the overrides they point into.
WmSurfaceProps read_wm_surface_props(const runtime::PropReader& surface_props) {
    return {.panel = surface_props.raw_text("panel"),
            .title = surface_props.raw_text("title"),
            .icon = surface_props.raw_text("icon"),
            .icon_tint = surface_props.raw_text("iconTint"),
            .subtitle = surface_props.raw_text("subtitle"),
            .bleeds = surface_props.flag("bleed").value_or(false),
            .headerless = surface_props.flag("headerless").value_or(false)};
}

// Reads state, strategy, children and props once, then hands them to a single strategy. Any
// strategy not named here, and any node without surfaces, ends up in render_panels.
ui::Element render_wm(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                      const core::JsonObject& scope, const UiCx& cx) {
    const core::JsonObject state = store.effective_state(node);
    // The other strategies get this reduced scope; render_panels at the end gets the full one.
    const core::JsonObject stripped = strip_wm_internal_state(scope);
    const std::string strategy = wm_strategy(node, state, store);
    const WmChildren children = classify_wm_children(node);
    const WmProps props = read_wm_props(runtime::PropReader(node, store));
    // Guards the strategies that work on surfaces; render_single takes the first one without
    // checking.
    if (!children.surfaces.empty()) {
        if (strategy == "bento")
            return render_wm_bento(node, children.surfaces, props, store, theme, stripped, cx);
        if (strategy == "floating" || strategy == "virtual")
            return render_wm_floating_or_virtual(node, children.surfaces, children.overlays,
                                                 strategy, props, store, theme, state, stripped,
                                                 cx);
        if (strategy == "single")
            return render_single(node, props, children, store, theme, state, stripped, cx);
    }
    return render_panels(props, children, store, theme, scope, cx);
}

ui::Element render_wm_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx) {
    const WmSurfaceProps props = read_wm_surface_props(runtime::PropReader(node, store));
    const auto& panel = props.panel;
    // Headers and status bars keep their natural height and get no title row. Other surfaces grow
    // into the free space and may shrink below their contents.
    const bool bar_panel = panel && (*panel == "header" || *panel == "statusbar");
    auto frame = ui::div().flex_col().w_full();
    if (bar_panel)
        frame.flex_none();
    else
        frame.flex_1().min_h(0);
    const auto& title = props.title;
    // The test for a present title must come before title->empty(), which is only valid on an
    // optional that holds a value.
    if (!bar_panel && !props.bleeds && title && !title->empty())
        frame.child(ui::div()
                        .px(12)
                        .py(6)
                        .border_widths({0, 0, 1, 0})
                        .border_color(rgb(theme.border))
                        .text_size(11)
                        .font_weight(600)
                        .text_color(rgb(theme.text_muted))
                        .child(ui::text(store.resolve_str(*title, scope))));
    if (node.children)
        for (const auto& child : *node.children)
            frame.child(render_vop_node(child, store, theme, scope, cx));
    return frame;
}

// The upper-case name is also the key for the translation lookup: "virtual" is looked up as
// "VIRTUAL".
std::string wm_strategy_label(std::string_view strategy, std::string_view locale) {
    std::string upper(strategy);
    // std::toupper is undefined for negative values other than EOF, so the characters are taken as
    // unsigned char.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::string(ui_text(upper, locale));
}

}  // namespace renderer
