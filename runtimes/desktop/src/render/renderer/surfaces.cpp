/*
 * Builds the elements for surface cards, split panes and overlays, either inline or as the content
 * of a separate window. Containers hand their children back to `render_vop_node_with_ctx`, so
 * nested nodes of any kind come out of the same dispatcher. The overlays first merge the node's
 * state into a scope of their own, and their children are drawn with that scope. Closing an inline
 * overlay removes no element: it writes `open` = false to the node's state through the host, and a
 * later render reads that state and returns an empty element.
 */
#include "render/renderer/surfaces.hpp"

#include "core/expr.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

using ui::rgb;

bool has_children(const VopJsonNode& node) {
    return node.children && !node.children->empty();
}

// The row spreads its children apart, so a second child added by the caller, such as a status
// badge or the source text, lands at the right end.
ui::Element card_header(const VopTheme& theme, std::string_view title) {
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .px(12)
        .py(8)
        .bg(rgb(theme.surface_muted))
        .border_widths({0, 0, 1, 0})
        .border_color(rgb(theme.border))
        .child(ui::text(title).text_size(12).font_weight(600).text_color(rgb(theme.text)));
}

// Takes the container by value and hands it back, so callers must move theirs in and use the
// result. Without a child list it comes back unchanged.
ui::Element render_children_into(ui::Element container, const VopJsonNode& node,
                                 runtime::PageView store, const VopTheme& theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx,
                                 const UiCx& cx) {
    if (node.children)
        for (const auto& child : *node.children)
            container.child(render_vop_node_with_ctx(child, store, theme, scope, ctx, cx));
    return container;
}

// What a `surface` node's props say.
struct SurfaceProps {
    std::string source;  // the node's own src, else its `src` prop, expanded
    bool mounted = false;  // a source, a tinket or a mount root
    std::optional<std::string> title, variant, split;
    bool show_status = true;
};

SurfaceProps read_surface_props(const RenderInput& in) {
    SurfaceProps p;
    // A src on the node settles the source even when it expands to nothing; the `src` prop is read
    // only when the node has none.
    if (in.node.src)
        p.source = in.expand(*in.node.src);
    else
        p.source = in.text("src").value_or("");
    p.mounted = !p.source.empty() || in.text("tinket") || in.text("mountRoot");
    p.title = in.text("title");
    p.show_status = in.flag("showStatus").value_or(true);
    p.variant = in.text("variant");
    p.split = in.text("split");
    return p;
}

}  // namespace

ui::Element render_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx,
                           const UiCx& cx) {
    // The RenderInput is a temporary that refers to the arguments. SurfaceProps owns its strings,
    // so it can be used after that temporary is gone.
    const SurfaceProps props = read_surface_props({node, store, theme, scope, ctx, cx});
    const std::string& source = props.source;
    // A mounted surface is drawn as a card whatever its variant: "split-pane" with a source still
    // gives the card. The layouts further down are for unmounted nodes with children, which is why
    // they may dereference `node.children` unchecked.
    if (props.mounted || !has_children(node)) {
        // The heading falls back from the title to the source, then to the word "Surface".
        auto header = card_header(theme, props.title.value_or(source.empty() ? "Surface" : source));
        if (props.show_status)
            header.child(
                ui::div()
                    .px(7)
                    .py(2)
                    .rounded(999)
                    .bg(rgb(theme.accent_bg))
                    .child(ui::text("Live Surface").text_size(10).text_color(rgb(theme.accent))));
        auto body = ui::div().flex_col().w_full().p(12).gap(8);
        if (has_children(node))
            body = render_children_into(std::move(body), node, store, theme, scope, ctx, cx);
        else if (!source.empty())
            body.child(ui::text("Mounted HOX surface: " + source)
                           .text_size(11.5f)
                           .text_color(rgb(theme.text_muted)));
        return card_shell(theme).child(std::move(header)).child(std::move(body));
    }

    if (props.variant == "split-pane") {
        // With "sidebar" the first pane keeps a fixed 300 px and the others share the rest; with
        // any other split, or none, all panes grow alike.
        bool sidebar = props.split == "sidebar";
        std::uint32_t tint = blend_rgb(theme.bg, theme.surface, 0.42f);
        auto row = ui::div().flex_row().items(ui::Align::Stretch).w_full().min_w(0);
        bool first = true;
        for (const auto& child : *node.children) {
            // The zero minimum width lets a pane shrink below the width of its content, so a wide
            // child cannot push the other panes out of the row.
            auto pane = ui::div().flex_col().min_w(0).p(20);
            if (first && sidebar)
                pane.w(300).shrink(0);
            else
                pane.flex_1();
            // Border widths run top, right, bottom, left. Giving the left border to later panes
            // only puts a line between panes and none at the outer edge; the first pane shows the
            // card's own surface colour.
            if (!first)
                pane.border_widths({0, 0, 0, 1}).border_color(rgb(theme.border)).bg(rgb(tint));
            first = false;
            row.child(std::move(pane).child(
                render_vop_node_with_ctx(child, store, theme, scope, ctx, cx)));
        }
        // Clipping cuts the square corners of the tinted panes to the card's rounded outline.
        return ui::div()
            .w_full()
            .rounded(theme.radius_lg)
            .bg(rgb(theme.surface))
            .border(1, rgb(theme.border))
            .overflow_hidden()
            .child(std::move(row));
    }
    return render_children_into(ui::div().flex_col().w_full().gap(12), node, store, theme, scope,
                                ctx, cx);
}

// Draws the card for an auto-surface, with no mounted or split cases. The title is read raw and
// then expanded with the scope and ctx, while the source is shown exactly as written, without
// expansion.
ui::Element render_auto_surface(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const UiCx& cx) {
    std::string title = "Auto Surface";
    if (auto t = runtime::PropReader(node, store).raw_text("title"))
        title = store.resolve_str_with_args(*t, scope, ctx);
    std::string source;
    if (node.src)
        source = *node.src;
    else if (auto s = runtime::PropReader(node, store).raw_text("src"))
        source = *s;
    auto header = card_header(theme, title)
                      .child(ui::text(source).text_size(10.5f).text_color(rgb(theme.text_muted)));
    auto body = ui::div().flex_col().p(12).gap(8);
    if (has_children(node))
        body = render_children_into(std::move(body), node, store, theme, scope, ctx, cx);
    else
        body.child(ui::text("Schema-bound surface: " + source)
                       .text_size(11.5f)
                       .text_color(rgb(theme.text_muted)));
    return card_shell(theme).child(std::move(header)).child(std::move(body));
}

// A `mode` that is not a string is passed over, so `variant` can still decide. The view refers to
// the prop's own string, so use it before the node or its overrides change.
std::optional<std::string_view> overlay_kind(const runtime::PropReader& read) {
    if (const auto* m = read.json("mode"); m && m->is_string())
        return std::string_view(m->as_string());
    if (const auto* v = read.json("variant"); v && v->is_string())
        return std::string_view(v->as_string());
    return std::nullopt;
}

ui::Element render_overlay(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const UiCx& cx) {
    auto state = store.effective_state(node);
    // Merging into a copy lets the visible expression, the title and the children read the
    // overlay's state without it leaking into the caller's scope.
    core::JsonObject overlay_scope = scope;
    merge_state_into(overlay_scope, state);
    if (node.visible) {
        // Null and false hide the overlay, and a string is evaluated as an expression against the
        // merged scope. Any other value, such as true or a number, lets it go on to the open
        // check.
        const auto& v = *node.visible;
        if (v.is_null() || (v.is_bool() && !v.as_bool())) return empty_element();
        if (v.is_string() &&
            !core::eval_expr_str(v.as_string(), overlay_scope, store.page_session().session(),
                                 core::JsonObject{}))
            return empty_element();
    }
    const runtime::PropReader read(node, store);
    // State comes before the prop, so a close written to state beats a node that declares `open`
    // true. Only the boolean true opens: the string "true" in state keeps the overlay closed, and
    // the prop is then not consulted.
    const core::JsonValue* open = state.find("open");
    if (!open) open = read.json("open");
    if (!open || !open->is_bool() || !open->as_bool()) return empty_element();

    auto kind = overlay_kind(read);
    bool drawer = kind == "drawer", sheet = kind == "sheet";
    std::string title = "Dialog";
    if (auto t = read.raw_text("title"))
        title = store.resolve_str(*t, overlay_scope);

    // The handler runs after this function has returned, so it holds copies of the id and of cx
    // rather than references to the arguments. Stopping propagation keeps the closing click from
    // going on to elements around the overlay.
    auto close = [id = node.id, cx](const ui::MouseEvent&, ui::EventContext& ev) {
        ev.stop_propagation();
        cx.with_host(
            [&](NodeHost& h) { h.vop_set_node_state(id, "open", core::JsonValue(false)); });
    };
    // The panel is a child of the backdrop, whose click handler closes the overlay. Swallowing
    // clicks here is what keeps a click inside the dialog from closing it.
    auto panel =
        ui::div()
            .with_id("overlay-modal-" + node.id)
            .occlude()
            .role(ui::Role::Dialog)
            .label(title)
            .modal()
            .on_dismiss([id = node.id, cx](ui::EventContext&) {
                // Dismissal brings no mouse event, so `close` cannot be reused; the same state
                // write is made directly.
                cx.with_host([&](NodeHost& h) { h.vop_set_node_state(id, "open", core::JsonValue(false)); });
            })
            .swallow_clicks()
            .flex_col()
            .p(20)
            .gap(12)
            .bg(rgb(theme.surface))
            .shadows(
                {{ui::Color{0, 0, 0, 26}, 0, 20, 25, -5}, {ui::Color{0, 0, 0, 26}, 0, 8, 10, -6}});
    const auto border = rgb(theme.border);
    const float r = theme.radius_lg;
    // Each shape leaves out the borders on the edges it rests against: a drawer has just a left
    // one, a sheet has none at the bottom and rounds only its top corners. Keep this in step with
    // the backdrop's alignment, which puts the panel at those edges. Any other kind, or none, is a
    // centred dialog.
    if (drawer)
        panel.w(390).h_full().border_widths({0, 0, 0, 1}).border_color(border).overflow_y_scroll();
    else if (sheet)
        panel.w_full()
            .max_w(480)
            .radii({r, r, 0, 0})
            .border_widths({1, 1, 0, 1})
            .border_color(border);
    else
        panel.w(460).rounded(r).border(1, border);

    auto header =
        ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .padding({ui::Length::px(0), ui::Length::px(0), ui::Length::px(8), ui::Length::px(0)})
            .border_widths({0, 0, 1, 0})
            .border_color(border)
            .child(ui::text(title)
                       .font_family(theme.font_heading)
                       .text_size(15)
                       .font_weight(700)
                       .text_color(rgb(theme.text)))
            .child(ui::div()
                       .with_id("overlay-close-" + node.id)
                       .cursor_pointer()
                       .px(6)
                       .py(2)
                       .rounded(theme.radius_sm)
                       .text_size(12)
                       .text_color(rgb(theme.text_muted))
                       .hover([c = rgb(theme.surface_muted)](ui::Style& s) { s.background = c; })
                       .label("Close")
                       .on_click(close)
                       .child(ui::text("✕")));
    // The header goes in before the children to stand on top. It is inside the panel, so in a
    // drawer, which scrolls as a whole, it moves with the content.
    panel.child(std::move(header));
    // Children see the merged scope but an empty ctx, since this function is not given the
    // caller's.
    if (node.children)
        for (const auto& child : *node.children)
            panel.child(render_vop_node_with_ctx(child, store, theme, overlay_scope,
                                                 core::JsonObject{}, cx));

    auto backdrop = ui::div()
                        .with_id("overlay-backdrop-" + node.id)
                        .occlude()
                        .absolute()
                        .inset(0)
                        .flex()
                        .bg(ui::Color{0, 0, 0, 0x55})
                        .role(ui::Role::None)
                        .on_click(close);
    // The backdrop is a row: `justify` places the panel horizontally and `items` vertically. A
    // drawer is stretched to full height at the right, a sheet sits at the bottom centre.
    if (drawer)
        backdrop.items(ui::Align::Stretch).justify(ui::Justify::End);
    else if (sheet)
        backdrop.items(ui::Align::End).justify_center();
    else
        backdrop.items_center().justify_center();
    return ui::div().absolute().inset(0).deferred(20).child(
        std::move(backdrop).child(std::move(panel)));
}

// Draws the body for a window of its own, so no scope is passed in and it is rebuilt from the
// store. Unlike `render_overlay` it checks neither `visible` nor `open`; whether the window should
// exist is up to the caller.
ui::Element render_native_overlay_window_content(const VopJsonNode& node, runtime::PageView store,
                                                 const UiCx& cx) {
    VopTheme theme = page_theme(store);
    core::JsonObject scope;
    // The current page's state comes first and the overlay's is merged over it. If the bundle has
    // no such page, the scope holds just the overlay's state.
    if (auto it = store.bundle().pages.find(store.page_session().current_page());
        it != store.bundle().pages.end())
        scope = store.effective_state(it->second);
    merge_state_into(scope, store.effective_state(node));
    auto kind = overlay_kind(runtime::PropReader(node, store));
    if (kind == "lightbox") {
        // The lightbox belongs to the media renderers; until it is registered the plain body shows.
        if (auto lightbox = lightbox_overlay_renderer())
            return lightbox(node, store, theme, scope, store.effective_state(node), cx);
    }
    bool spotlight = kind == "spotlight";
    auto body = ui::div()
                    .with_id("native-overlay-body-" + node.id)
                    .flex_col()
                    .size_full()
                    .overflow_y_scroll()
                    .p(spotlight ? 16.f : 20.f)
                    .gap(12)
                    .font_family(theme.font_body)
                    .text_color(rgb(theme.text));
    // The spotlight colours end in an alpha byte below 0xFF (0xD8 is about 85%), so what is behind
    // the body shows through; the other kinds get the opaque surface colour.
    if (spotlight)
        body.bg(ui::Color::rgba(store.page_chrome().dark() ? 0x1E2028D8 : 0xF8FAFCE0));
    else
        body.bg(rgb(theme.surface));
    if (node.children)
        for (const auto& child : *node.children)
            body.child(
                render_vop_node_with_ctx(child, store, theme, scope, core::JsonObject{}, cx));
    return body;
}

}  // namespace renderer
