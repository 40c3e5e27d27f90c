/*
 * Builds two button-and-popover controls as element trees, made anew from the node and the store
 * on each call. Whether a popover is drawn depends on a flag in the node's effective state; a
 * click or Escape changes no element but asks the host to write the flag, and a later render reads
 * it back. Both controls share one flag reader, one toggle handler and one popover frame. The
 * popover becomes a child of the same relative holder as its button, so its offsets count from
 * that holder.
 */
#include "render/chrome/app_bar_menu.hpp"
#include "ui/surface/surface.hpp"

#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

using ui::rgb;

// A missing key and a value that is not a boolean both read as false, so a menu is closed until
// something writes a real `true`. The text "true" would not open it.
bool state_flag(runtime::PageView store, const VopJsonNode& node, std::string_view key) {
    // The state is kept in a local because `find` returns a pointer into it, and that pointer is
    // still read on the next line.
    auto state = store.effective_state(node);
    const auto* v = state.find(key);
    return v && v->is_bool() && v->as_bool();
}

// Flips a node-state flag; the click stops at the button so the bar behind it hears nothing.
ui::MouseHandler toggle_flag(const UiCx& cx, std::string node_id, std::string key, bool open) {
    // `open` is the value this frame was drawn with, not one read at click time. Two clicks on the
    // same frame therefore both write the same `!open` and do not cancel each other. The id and
    // key are owned by the handler, since it runs after the render call has returned.
    return [cx, id = std::move(node_id), key = std::move(key), open](const ui::MouseEvent&,
                                                                     ui::EventContext& ev) {
        ev.stop_propagation();
        cx.with_host(
            [&](NodeHost& host) { host.vop_set_node_state(id, key, core::JsonValue(!open)); });
    };
}

// A popover menu: Tab stays inside while it is open, and Escape closes it as its button does.
ui::Element popover_box(const VopTheme& theme, std::string id, float top, float width,
                        ui::MouseHandler close) {
    // Both menus take their frame from here and add their own padding, gap and layer afterwards.
    // With `right(0)` the box keeps its right edge on the holder and grows to the left. `close` is
    // a mouse handler reused for Escape: it gets an empty mouse event, which works because
    // `toggle_flag` reads only the event context.
    return ui::div()
        .with_id(id)
        .occlude()
        .role(ui::Role::Menu)
        .modal()
        .on_dismiss([close = std::move(close)](ui::EventContext& ev) { close({}, ev); })
        .absolute()
        .top(top)
        .right(0)
        .w(width)
        .flex_col()
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .shadows(ui::shadow_lg());
}

// The colour is passed on to the icon lookup, so a caller that changes its text colour must hand
// the same colour in here too. The fallback text gets no colour of its own. An icon is drawn at 15
// by 15.
ui::Element icon_or_text(std::string_view name, std::uint32_t color, std::string_view fallback) {
    if (auto svg = vop_icons::icon_svg(name, color))
        return render_inline_svg_icon(*svg, "", 15, 15);
    return ui::text(fallback);
}

// What the menu's button shows, read once per render from the props of the menu's first child.
struct BarMenuTriggerProps {
    std::optional<std::string_view> icon;  // only a name that is not blank
    std::optional<std::string_view> label;
    std::string_view caption = "Options";  // the first non-empty `label`, `ariaLabel`, `tooltip`
};

// `label` and `caption` answer different questions: the label helps decide whether a text button
// is drawn at all, the caption is what that button says. With an icon, no `label` and a `tooltip`
// of "Tools", the icon button is drawn and "Tools" is not shown; without the icon the same child
// gives a text button reading "Tools".
BarMenuTriggerProps read_bar_menu_trigger_props(const VopJsonNode* first, runtime::PageView store) {
    BarMenuTriggerProps props;
    // A menu without children keeps the defaults: no icon, no label and the caption "Options",
    // which leads to the text button.
    if (!first) return props;
    if (auto icon = runtime::PropReader(*first, store).raw_text("icon");
        icon && !runtime::is_blank(*icon))
        props.icon = icon;
    props.label = runtime::PropReader(*first, store).raw_text("label");
    // The test is for empty, not for blank. A `label` of "" with an `ariaLabel` of "More" gives
    // "More", while a `label` of one space is taken as it is and ends the search.
    for (std::string_view key : {"label", "ariaLabel", "tooltip"})
        if (auto v = runtime::PropReader(*first, store).raw_text(key); v && !v->empty()) {
            props.caption = *v;
            break;
        }
    return props;
}

}  // namespace

ui::Element render_app_bar_menu(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const UiCx& cx) {
    const bool open = state_flag(store, node, state_key::kBarMenuOpen);
    const VopJsonNode* first =
        node.children && !node.children->empty() ? &node.children->front() : nullptr;
    const BarMenuTriggerProps trigger = read_bar_menu_trigger_props(first, store);
    const auto& icon = trigger.icon;
    // The label is resolved before it is tested for blankness, so a label whose expression yields
    // nothing counts as no label and lets the icon button be drawn.
    const std::string label =
        trigger.label ? store.resolve_str_with_args(*trigger.label, scope, ctx) : std::string();
    const std::uint32_t fg = open ? theme.accent : theme.text;
    const std::uint32_t edge = open ? theme.accent : theme.border;

    ui::Element button;
    // The text button is drawn when there is no icon or when the label has visible text. The other
    // branch is reached only with an icon present, which is why it may dereference `icon` without
    // a further test.
    if (!icon || !runtime::is_blank(label)) {
        const std::string caption = store.resolve_str_with_args(trigger.caption, scope, ctx);
        button = ui::div()
                     .flex_row()
                     .items_center()
                     .gap(5)
                     .padding({ui::Length::px(5), ui::Length::px(10), ui::Length::px(5),
                               ui::Length::px(10)})
                     .rounded(999)
                     .bg(rgb(open ? theme.accent_bg : theme.surface_muted))
                     .border(1, rgb(edge))
                     .text_size(11.5f)
                     .font_weight(500)
                     .text_color(rgb(fg))
                     .child(ui::text(caption + " \u25be"));
    } else {
        button =
            ui::div()
                .flex_row()
                .items_center()
                .justify_center()
                .size(28)
                .rounded(theme.radius_sm)
                .bg(open ? rgb(theme.accent_bg) : ui::Color{})
                .hover([hover = rgb(theme.surface_muted)](ui::Style& s) { s.background = hover; })
                .text_color(rgb(fg))
                .child(icon_or_text(*icon, fg, "\u2699"));
    }
    // These calls stand as a statement and their result is dropped, so they act on `button` itself
    // and must come before it is moved into the holder. Both button shapes get their id, label and
    // click here, which keeps the two alike in behaviour.
    button.with_id("bar-menu-btn-" + node.id)
        .label("Menu")
        .expanded(open)
        .cursor_pointer()
        .on_click(toggle_flag(cx, node.id, std::string(state_key::kBarMenuOpen), open));

    auto holder = ui::div().relative().flex_row().items_center().child(std::move(button));
    // A closed menu returns before its popover children are looked at, so their content is not
    // rendered while nobody can see it.
    if (!open || !node.children) return holder;
    // The loop stops at the first popover child that is shown. If the first of two is hidden and
    // the second is visible, the second is drawn; if both are visible, the second is ignored. When
    // none qualifies, the button still looks open but has no box under it.
    for (const auto& child : *node.children) {
        // A popover child hidden by its own `visible` is passed over.
        if (runtime::PropReader(child, store).raw_text("variant") != "app-bar-menu-popover" ||
            !node_shows(child, store, scope, ctx))
            continue;
        // The offset of 34 is measured from the top of the holder. Under the 28 high icon button
        // this leaves a gap of 6.
        auto pop = popover_box(theme, "bar-menu-pop-" + node.id, 34, 240,
                               toggle_flag(cx, node.id, std::string(state_key::kBarMenuOpen), open))
                       .gap(8)
                       .p(12)
                       .deferred(8);
        if (child.children)
            for (const auto& item : *child.children)
                pop.child(render_vop_node_with_ctx(item, store, theme, scope, ctx, cx));
        holder.child(std::move(pop));
        break;
    }
    return holder;
}

// The id rule suits codes without a hyphen: "bar-loc-zh" gives "zh" and an id of "en" gives "en".
// An id ending in "zh-CN" would give just "CN", so such a code has to come from the click step's
// `locale`. An id that ends in a hyphen gives an empty code.
std::string locale_child_code(const VopJsonNode& child) {
    if (child.events)
        if (auto it = child.events->find("click"); it != child.events->end()) {
            // Just the first step of the click binding is asked. A locale set by a later step is
            // not seen, and the id decides instead.
            auto steps = it->second.steps();
            if (!steps.empty() && steps.front().locale) return *steps.front().locale;
        }
    auto dash = child.id.rfind('-');
    return dash == std::string::npos ? child.id : child.id.substr(dash + 1);
}

ui::Element render_locale_utility(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx) {
    const bool open = state_flag(store, node, state_key::kUtilLocaleOpen);
    auto button =
        ui::div()
            .with_id(node.id + "-util-loc-btn")
            .cursor_pointer()
            .flex_row()
            .items_center()
            .justify_center()
            .size(28)
            .rounded(theme.radius_sm)
            .hover([hover = rgb(theme.surface_muted)](ui::Style& s) { s.background = hover; })
            .label("Language")
            .expanded(open)
            .on_click(toggle_flag(cx, node.id, std::string(state_key::kUtilLocaleOpen), open))
            .child(icon_or_text("globe", theme.text, "\U0001F310"));
    auto holder = ui::div().relative().flex_row().items_center().child(std::move(button));
    if (!open) return holder;

    // The toggle is built again for the popover with the same `open` value, so Escape and a click
    // on the button write the same `false`. The top of 32 leaves a gap of 4 under the 28 high
    // button.
    auto pop = popover_box(theme, node.id + "-util-loc-pop", 32, 124,
                           toggle_flag(cx, node.id, std::string(state_key::kUtilLocaleOpen), open))
                   .p(4)
                   .gap(2)
                   .deferred(14);
    if (node.children)
        for (const auto& child : *node.children) {
            // A locale child hidden by its own `visible` offers no row.
            if (runtime::PropReader(child, store).raw_text("variant") != "app-shell-locale-btn" ||
                !node_shows(child, store, scope, ctx))
                continue;
            // This one code names the row's id, is compared with the session's locale and is sent
            // to the host on a click. Keeping it in one variable makes the highlighted row and the
            // locale that a click sets agree.
            const std::string code = locale_child_code(child);
            auto raw = runtime::PropReader(child, store).raw_text("label");
            // The label is optional: without one the row is drawn with empty text, since the code
            // is not used as a substitute here.
            const std::string label =
                raw ? store.resolve_str_with_args(*raw, scope, ctx) : std::string();
            const bool current = code == store.page_session().locale();
            pop.child(ui::div()
                          .with_id(node.id + "-util-loc-" + code)
                          .cursor_pointer()
                          .padding({ui::Length::px(5), ui::Length::px(8), ui::Length::px(5),
                                    ui::Length::px(8)})
                          .rounded(theme.radius_sm)
                          .bg(current ? rgb(theme.accent_bg) : ui::Color{})
                          .hover([hover = rgb(theme.surface_muted)](ui::Style& s) {
                              s.background = hover;
                          })
                          .text_size(12)
                          .font_weight(current ? 600 : 400)
                          .text_color(rgb(current ? theme.accent : theme.text))
                          .role(ui::Role::MenuItem)
                          .checked(current)
                          // Closes the list before the locale changes, so the new page opens
                          // without it.
                          .on_click([cx, id = node.id, code](const ui::MouseEvent&,
                                                             ui::EventContext& ev) {
                              ev.stop_propagation();
                              cx.with_host([&](VopHost& host) {
                                  host.vop_set_node_state(id,
                                                          std::string(state_key::kUtilLocaleOpen),
                                                          core::JsonValue(false));
                                  host.vop_set_locale(code);
                              });
                          })
                          .child(ui::text(label)));
        }
    return std::move(holder).child(std::move(pop));
}

}  // namespace renderer
