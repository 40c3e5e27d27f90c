// The three-pane app shell: a bar, a sidebar, the stage and an inspector, each pane collapsible
// to a rail. Which children it draws must agree with runtime::visible_app_shell_children.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/chrome/app_chrome.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {

namespace {

using ui::Color;

// Returns nullopt both when the key is absent and when its value is not a bool, so the caller can
// tell "nothing stored" from a stored false. The inspector relies on that difference to decide
// whether its prop still counts.
std::optional<bool> state_flag(const core::JsonObject& scope, std::string_view key) {
    const auto* v = scope.find(key);
    return v && v->is_bool() ? std::optional(v->as_bool()) : std::nullopt;
}

// Holds what the pane builders share during one render. Apart from the page view, the fields are
// references, including one to the theme parameter of render_app_shell, so a Shell must not
// outlive that call. Click handlers copy what they need out of it instead of capturing it.
struct Shell {
    const VopJsonNode& node;
    runtime::PageView store;
    const VopTheme& theme;
    const core::JsonObject& scope;
    const UiCx& cx;

    ui::Element draw(const VopJsonNode& child) const {
        return render_vop_node(child, store, theme, scope, cx);
    }
    // The id names the element and also picks its scroll handle from the view tables. Changing an
    // id string here therefore ties the pane to a different handle, not just to a different
    // element name.
    ui::Element scroll_area(const std::string& id) const {
        return ui::div().with_id(id).overflow_y_scroll().track_scroll(
            store.view_tables().scroll_handle_for(id));
    }

    // A collapsed pane: one button that expands it again.
    ui::Element rail(std::string_view prefix, std::string_view flag, std::string_view icon,
                     std::string_view fallback, bool left_border) const {
        // Falls back to plain text when the icon set has no SVG under this name. The same fallback
        // is also handed to the SVG renderer.
        auto glyph = [&]() -> ui::Element {
            if (auto svg = vop_icons::icon_svg(icon, theme.text_muted)) {
                return render_inline_svg_icon(*svg, fallback, 15, 15);
            }
            return ui::text(fallback);
        }();
        // left_border also tells which pane this is: true for the inspector rail, false for the
        // sidebar rail. The hover tone is the opposite of the rail's own background, surface on
        // surface_muted or the reverse, so that hovering shows.
        const Color hover = Color::rgb(left_border ? theme.surface_muted : theme.surface);
        // The prefix keeps the sidebar's and the inspector's button ids apart, since both end in
        // the same node id. The handler owns copies of the node id, the flag name and cx because
        // it runs after this render has returned.
        auto button = ui::div()
                          .with_id(std::string(prefix) + "expand-" + node.id)
                          .cursor_pointer()
                          .flex()
                          .items_center()
                          .justify_center()
                          .size(28)
                          .rounded(theme.radius_sm)
                          .hover([hover](ui::Style& s) { s.background = hover; })
                          .on_click([cx = cx, id = node.id, flag = std::string(flag)](
                                        const ui::MouseEvent&, ui::EventContext&) {
                              // Stores an explicit false rather than clearing the flag. For the
                              // inspector a missing flag would bring inspectorInitiallyMinimized
                              // back into play, and a pane that starts minimized could not be
                              // opened.
                              cx.with_host([&](NodeHost& h) {
                                  h.vop_set_node_state(id, flag, core::JsonValue(false));
                              });
                          })
                          .child(std::move(glyph));
        auto rail = ui::div()
                        .with_id(std::string(prefix) + "min-" + node.id)
                        .flex_col()
                        .items_center()
                        .w(52)
                        .h_full()
                        .py(10)
                        .bg(Color::rgb(left_border ? theme.surface : theme.surface_muted))
                        .child(std::move(button));
        Color border = Color::rgb(theme.border);
        // Border widths run top, right, bottom, left. The line is drawn on the side that faces the
        // stage: left for the inspector rail, right for the sidebar rail.
        return left_border ? std::move(rail).border_widths({0, 0, 0, 1}).border_color(border)
                           : std::move(rail).border_widths({0, 1, 0, 0}).border_color(border);
    }

    // Has two layouts. By default the whole pane scrolls as one. When a single sidebar node has a
    // direct child with the variant app-shell-menu-scroll, its children become zones and just the
    // menu zone scrolls. The width is used as given, since the caller has already clamped it.
    ui::Element sidebar(const std::vector<const VopJsonNode*>& nodes, float width) const {
        const Color border = Color::rgb(theme.border);
        const VopJsonNode* only = nodes.size() == 1 ? nodes.front() : nullptr;
        // Looks at direct children alone, so a menu zone nested deeper leaves the pane in its
        // plain layout, and so does a second sidebar node. A true result also guarantees that only
        // and only->children can be dereferenced below.
        const bool zoned =
            only && only->children &&
            std::ranges::any_of(*only->children, [this](const VopJsonNode& c) {
                return runtime::PropReader(c, store).raw_text("variant") == "app-shell-menu-scroll";
            });
        if (!zoned) {
            auto pane = scroll_area("ashell-sb-" + node.id)
                            .flex_col()
                            .w(width)
                            .h_full()
                            .bg(Color::rgb(theme.surface_muted))
                            .border_widths({0, 1, 0, 0})
                            .border_color(border)
                            .p(10)
                            .gap(8);
            for (const auto* n : nodes) pane.child(draw(*n));
            return pane;
        }
        // The column clips instead of scrolling. Here the sidebar node itself is not drawn; its
        // children are placed straight into the column.
        auto column = ui::div()
                          .flex_col()
                          .w(width)
                          .h_full()
                          .bg(Color::rgb(theme.surface_muted))
                          .border_widths({0, 1, 0, 0})
                          .border_color(border)
                          .overflow_hidden();
        // Zones keep the order of the children. The variants choose the styling of a zone, not its
        // position, so a bottom zone listed first would appear at the top.
        for (const auto& child : *only->children) {
            auto variant = runtime::PropReader(child, store).raw_text("variant");
            if (variant == "app-shell-sidebar-top") {
                // shrink(0) keeps this zone at its full height when the menu is long. The padding
                // comes out as 6 on top, 8 at the sides and 0 below, where the menu zone adds its
                // own 6.
                column.child(ui::div()
                                 .flex_col()
                                 .shrink(0)
                                 .w_full()
                                 .px(8)
                                 .padding({ui::Length::px(6), ui::Length::px(8), ui::Length::px(0),
                                           ui::Length::px(8)})
                                 .child(draw(child)));
            } else if (variant == "app-shell-menu-scroll") {
                // flex_1 takes the height the fixed zones leave, and min_h(0) lets the zone become
                // shorter than its content. Without the latter a long menu would push the bottom
                // zone out of the clipped column instead of scrolling. The scroll id is the one
                // the plain layout uses.
                column.child(scroll_area("ashell-sb-" + node.id)
                                 .flex_col()
                                 .flex_1()
                                 .min_h(0)
                                 .w_full()
                                 .px(8)
                                 .py(6)
                                 .child(draw(child)));
            } else if (variant == "app-shell-menu-bottom") {
                column.child(ui::div()
                                 .flex_col()
                                 .shrink(0)
                                 .w_full()
                                 .p(8)
                                 .border_widths({1, 0, 0, 0})
                                 .border_color(border)
                                 .child(draw(child)));
            } else {
                // Children with another variant, or with none, go into the column without a
                // wrapper and so without zone padding.
                column.child(draw(child));
            }
        }
        return column;
    }

    // Like the sidebar, it either scrolls as a whole or pins a header above a scrolling body.
    // Unlike the sidebar it clamps its own width: the default 290 passes unchanged, while 500
    // becomes 360 and 100 becomes 220.
    ui::Element inspector(const std::vector<const VopJsonNode*>& nodes, float width) const {
        const Color border = Color::rgb(theme.border);
        width = std::clamp(width, 220.f, 360.f);
        const VopJsonNode* only = nodes.size() == 1 ? nodes.front() : nullptr;
        // The order of these checks matters: front() is valid only after the children are known to
        // exist and not be empty. The header counts only as the first child; further down it is
        // ordinary content.
        const bool header_layout =
            only && only->children && !only->children->empty() &&
            runtime::PropReader(only->children->front(), store).raw_text("variant") ==
                "app-shell-inspector-header";
        if (!header_layout) {
            auto pane = scroll_area("ashell-insp-" + node.id)
                            .flex_col()
                            .w(width)
                            .h_full()
                            .bg(Color::rgb(theme.surface))
                            .border_widths({0, 0, 0, 1})
                            .border_color(border)
                            .p(12)
                            .gap(10);
            for (const auto* n : nodes) pane.child(draw(*n));
            return pane;
        }
        const auto& children = *only->children;
        const VopJsonNode& header = children.front();
        // Views the children after the header without copying them. The subtraction cannot wrap,
        // because header_layout has already ruled out an empty list; a header on its own gives an
        // empty body.
        const std::span<const VopJsonNode> body(children.data() + 1, children.size() - 1);

        // The title is read from a fixed place: the content of the first child of the header's
        // first child, resolved against the scope. If any step is missing the title stays empty
        // and no heading is suppressed below.
        std::string title;
        if (header.children && !header.children->empty()) {
            const auto& first = header.children->front();
            if (first.children && !first.children->empty()) {
                if (auto content =
                        runtime::PropReader(first.children->front(), store).raw_text("content")) {
                    title = store.resolve_str(*content, scope);
                }
            }
        }
        // A lone prop group repeats the inspector's title; its own header then stays hidden.
        core::JsonObject body_ctx;
        // With two or more groups, or without a title, the context stays empty and the group
        // headings are left alone.
        if (app_shell_prop_group_count(body, store) == 1 && !title.empty())
            set_context_name(body_ctx, context_key::kSuppressDupPropTitle, title);
        auto header_zone = ui::div()
                               .flex_col()
                               .shrink(0)
                               .w_full()
                               .px(12)
                               .py(9)
                               .border_widths({0, 0, 1, 0})
                               .border_color(border)
                               .child(draw(header));
        auto body_area = scroll_area("ashell-insp-" + node.id)
                             .flex_col()
                             .flex_1()
                             .min_h(0)
                             .w_full()
                             .px(12)
                             .py(10)
                             .gap(8);
        // Only the body nodes receive the context with the title; the header was drawn above
        // without it.
        for (const auto& n : body) {
            body_area.child(render_vop_node_with_ctx(n, store, theme, scope, body_ctx, cx));
        }
        return ui::div()
            .flex_col()
            .w(width)
            .h_full()
            .bg(Color::rgb(theme.surface))
            .border_widths({0, 0, 0, 1})
            .border_color(border)
            .overflow_hidden()
            .child(std::move(header_zone))
            .child(std::move(body_area));
    }
};

}  // namespace

// Sorts the node's children into panes by type and variant, then builds a column with the bars on
// top and the sidebar, stage and inspector in a row beneath. It settles widths and collapsed
// states first, because they decide whether a pane is drawn in full or as a rail.
ui::Element render_app_shell(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx) {
    const Shell shell{node, store, theme, scope, cx};
    // The widths are read from text only ("240", "240px"): a JSON number written there is not.
    const runtime::PropReader read(node, store);
    // raw_text decides whether there is anything to parse, and px does the parsing. Both an absent
    // prop and text that px cannot read end in the fallback.
    auto width = [&](std::string_view key, double fallback) {
        return float(read.raw_text(key) ? read.px(key).value_or(fallback) : fallback);
    };
    // Keeps the sidebar between 160 and 260: "240px" stays 240, "320px" becomes 260. The
    // inspector's width is passed on unclamped, since its builder applies its own limits.
    const float sidebar_width = std::clamp(width("sidebarWidth", 210), 160.f, 260.f);
    const float inspector_width = width("inspectorWidth", 290);
    // This decision comes from a runtime helper that is given the scope and the first viewport
    // component, whereas the inspector's is made right here.
    const bool sidebar_collapsed =
        runtime::app_shell_sidebar_collapsed(scope, store.page_chrome().viewport()[0]);
    bool inspector_collapsed = false;
    // A stored flag wins over the prop, whichever way it points. With inspectorInitiallyMinimized
    // true and nothing stored the rail is shown; a click on it stores false, and from then on the
    // prop is not consulted.
    if (auto flag = state_flag(scope, runtime::state_key::kInspectorCollapsed)) {
        inspector_collapsed = *flag;
    } else {
        const auto* v = read.json("inspectorInitiallyMinimized");
        inspector_collapsed = v && v->is_bool() && v->as_bool();
    }

    // These lists point into node.children and own nothing, so they are good only as long as the
    // node tree stays unchanged during this render.
    std::vector<const VopJsonNode*> overlays, bar, sidebar, inspector, stage;
    if (node.children) {
        for (const auto& child : *node.children) {
            auto variant = runtime::PropReader(child, store).raw_text("variant");
            // The type is tested before the variant, so an overlay that also carries a pane
            // variant still goes with the overlays.
            if (child.type == "overlay") {
                overlays.push_back(&child);
            } else if (variant == "app-shell-bar") {
                bar.push_back(&child);
            } else if (variant == "app-shell-sidebar") {
                sidebar.push_back(&child);
            } else if (variant == "app-shell-inspector") {
                inspector.push_back(&child);
            } else if (variant != "app-shell-mobile-tabs") {
                // The stage takes whatever no other branch claimed, including children with no
                // variant. Mobile tabs are the one kind dropped without being drawn.
                stage.push_back(&child);
            }
        }
    }

    auto body = ui::div().flex_row().flex_1().min_h(0).overflow_hidden();
    // A pane without nodes gets neither a body nor a rail, even if its collapsed flag is set.
    if (!sidebar.empty()) {
        body.child(sidebar_collapsed
                       ? shell.rail("ashell-sb-", runtime::state_key::kSidebarCollapsed,
                                    "chevrons-right", "»", false)
                       : shell.sidebar(sidebar, sidebar_width));
    }
    // The stage is added even when it has no nodes, as it is the part that fills the space between
    // the side panes. min_w(0) lets it become narrower than its content, so wide content does not
    // squeeze the panes.
    auto stage_area = shell.scroll_area("ashell-stage-" + node.id)
                          .flex_col()
                          .flex_1()
                          .min_w(0)
                          .h_full()
                          .bg(ui::Color::rgb(theme.surface))
                          .p(14)
                          .gap(10);
    for (const auto* n : stage) stage_area.child(shell.draw(*n));
    body.child(std::move(stage_area));
    if (!inspector.empty()) {
        body.child(inspector_collapsed
                       ? shell.rail("ashell-insp-", runtime::state_key::kInspectorCollapsed,
                                    "chevrons-left", "«", true)
                       : shell.inspector(inspector, inspector_width));
    }

    auto root = ui::div().flex_col().relative().flex_1().w_full().h_full().min_h(0).bg(
        ui::Color::rgb(theme.bg));
    // Bars come first and overlays after the body, wherever they stood among the children. Within
    // each group the children's order is kept.
    for (const auto* n : bar) root.child(shell.draw(*n));
    root.child(std::move(body));
    for (const auto* n : overlays) root.child(shell.draw(*n));
    // The shell layer is optional twice over: the variant may not provide one, and the one it
    // provides may return nothing for this node. It is added last, after the overlays.
    if (const auto* app = find_node_variant("app-shell", ""); app && app->shell_layer)
        if (auto layer = app->shell_layer(node.id, store, theme, scope, cx))
            root.child(std::move(*layer));
    return root;
}

}  // namespace renderer
