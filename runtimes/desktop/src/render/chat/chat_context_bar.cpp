// The context chrome of the context chat: the bar with channel picker, mode trigger and close
// button, the two menus, and the composer's page chip, re-attach and pick buttons.

#include <algorithm>

#include "ui/surface/surface.hpp"
#include "render/chat/chat_parts.hpp"
#include "render/chat/chat_surface.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

using ui::rgb;

// A downward arrow on a 10 by 10 grid drawn at the same size, from (2, 3.5) down to (5, 6.5) and
// up to (8, 3.5). The colour is written into the SVG text, so a theme change needs a new string.
ui::Element chevron(const VopTheme& theme) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 "
        "10\" fill=\"none\" stroke=\"" +
        hex_colour(theme.text_muted) +
        "\" stroke-width=\"1.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        "<polyline points=\"2 3.5 5 6.5 8 3.5\"/></svg>";
    return render_inline_svg_icon(svg, "▾", 10, 10);
}

ui::Element pick_icon(std::uint32_t colour) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 16 "
        "16\" fill=\"none\" stroke=\"" +
        hex_colour(colour) +
        "\" stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        "<circle cx=\"8\" cy=\"8\" r=\"4.5\"/><path d=\"M8 1.5V3.5M8 12.5V14.5M1.5 8H3.5M12.5 "
        "8H14.5\"/></svg>";
    return render_inline_svg_icon(svg, "⌖", 12, 12);
}

// A left press that must not reach the bar row, where it would start a move.
void stop_press(ui::Element& e) {
    e.on_mouse_down(ui::MouseButton::Left,
                    [](const ui::MouseEvent&, ui::EventContext& ev) { ev.stop_propagation(); });
}

// Turns an action on the host into a click handler. The handler keeps copies of `cx` and `op`,
// since it runs after the render call has returned, so whatever `op` captures must be held by
// value too. The mouse event is dropped: an action depends only on its captures.
template <class Op>
ui::MouseHandler host_click(const UiCx& cx, Op op) {
    return [cx, op](const ui::MouseEvent&, ui::EventContext&) {
        cx.with_host([&](VopHost& h) { op(h); });
    };
}

// The frame both menus share. It fills the width because the bar adds it as a child of its own
// column, below the row, instead of floating it over the page.
ui::Element menu_column(std::string_view id, const VopTheme& theme) {
    return ui::div()
        .with_id(id)
        .flex_col()
        .w_full()
        .p(6)
        .gap(2)
        .bg(rgb(theme.surface))
        .border_widths({0, 0, 1, 0})
        .border_color(rgb(theme.border));
}

// A row expects two children, the label and the check mark, which `justify_between` pushes to
// opposite ends. The current row has the accent background until the pointer is over it, when the
// hover colour replaces it.
ui::Element menu_row(std::string id, bool current, float px, float py, float radius,
                     const VopTheme& theme) {
    return ui::div()
        .with_id(id)
        .flex_row()
        .items_center()
        .justify_between()
        .px(px)
        .py(py)
        .rounded(radius)
        .bg(rgb(current ? theme.accent_bg : theme.surface))
        .cursor_pointer()
        .hover([c = rgb(theme.surface_muted)](ui::Style& s) { s.background = c; });
}

ui::Element channel_menu(const std::string& channel, const std::vector<std::string>& candidates,
                         const VopTheme& theme, float row_radius, const UiCx& cx) {
    auto menu = menu_column("vop-cb-channel-menu", theme);
    for (const std::string& name : candidates) {
        // Names are compared exactly, so when the open channel is not among the candidates no row
        // is marked.
        const bool current = name == channel;
        // The click handler captures its own copy of the name, because the candidate list is only
        // borrowed for this call. The row gets a check text even when it is empty, so that all
        // rows have the same two children.
        menu.child(menu_row("vop-cb-chan-opt-" + name, current, 8, 5, row_radius, theme)
                       .font_family(theme.font_mono)
                       .text_size(11.5f)
                       .font_weight(current ? 600 : 400)
                       .text_color(rgb(current ? theme.accent : theme.text))
                       .on_click(host_click(
                           cx, [name](ChatHost& h) { h.vop_select_context_chat_channel(name); }))
                       .child(ui::text("#" + name))
                       .child(ui::text(current ? "✓" : "")));
    }
    return menu;
}

// Lists the three panel modes. A row's index is the mode number itself: it picks the icon, is
// compared with the current mode and is sent to the host on a click.
ui::Element mode_menu(std::uint8_t current_mode, bool zh, const VopTheme& theme, float row_radius,
                      const UiCx& cx) {
    struct Row {
        const char* id;
        const char* en;
    };
    // The order is fixed by the mode numbers: 0 docks, 1 overlays and 2 floats. Moving an entry
    // would make its label set a different mode. The `en` text is also the key that
    // `chat_surface_text` looks up.
    static constexpr Row kRows[] = {{"ctx-mode-dock", "Dock sidebar"},
                                    {"ctx-mode-ov", "Overlay sidebar"},
                                    {"ctx-mode-flt", "Floating window"}};
    auto menu = menu_column("vop-cb-context-mode-menu", theme);
    // The bound has to equal the number of entries in `kRows`. A current mode outside 0 to 2
    // leaves every row unmarked.
    for (std::uint8_t mode = 0; mode < 3; ++mode) {
        const bool selected = mode == current_mode;
        const std::uint32_t colour = selected ? theme.accent : theme.text;
        menu.child(
            menu_row(kRows[mode].id, selected, 9, 6, row_radius, theme)
                .on_click(
                    host_click(cx, [mode](ChatHost& h) { h.vop_set_context_chat_mode(mode); }))
                .child(ui::div()
                           .flex_row()
                           .items_center()
                           .gap(8)
                           .child(render_dock_mode_svg(mode, colour))
                           .child(ui::text(std::string(chat_surface_text(kRows[mode].en, zh)))
                                      .text_size(12)
                                      .font_weight(selected ? 600 : 400)
                                      .text_color(rgb(colour))))
                .child(
                    ui::text(selected ? "✓" : "").text_size(11.5f).text_color(rgb(theme.accent))));
    }
    return menu;
}

}  // namespace

// Builds the bar anew from the store's state: the row of controls first, then whichever menus are
// open. The clicks change nothing here directly. They call the host, and the open flags and the
// mode are read from the store at the next render.
ui::Element render_context_bar(const std::string& channel,
                               const std::vector<std::string>& candidate_channels,
                               runtime::PageView store, const VopTheme& theme, const UiCx& cx) {
    // The theme's small radius is used with a lower limit. A theme value of 4 gives 6 for controls
    // and 5 for rows, while 8 gives 8 for both.
    const float control_radius = std::max(theme.radius_sm, 6.f);
    const float row_radius = std::max(theme.radius_sm, 5.f);
    const bool zh = chat_locale_zh(store);

    auto picker =
        ui::div()
            .with_id("vop-cb-channel-picker")
            .flex_row()
            .items_center()
            .gap(5)
            .px(9)
            .py(4.5f)
            .rounded(control_radius)
            .bg(rgb(theme.surface))
            .border(1, rgb(theme.border))
            .cursor_pointer()
            .hover([c = rgb(theme.accent)](ui::Style& s) {
                s.border_color = {c, c, c, c};
            })
            .on_click(host_click(cx, [](ChatHost& h) { h.vop_toggle_context_chat_channel_menu(); }))
            .child(ui::text("#" + channel)
                       .font_family(theme.font_mono)
                       .text_size(12)
                       .font_weight(600)
                       .text_color(rgb(theme.text)))
            .child(chevron(theme));
    // All three controls stop the press whatever the mode is, although the row has a press handler
    // only when the panel floats. Without this, clicking a control of a floating panel would also
    // begin a drag.
    stop_press(picker);

    // The trigger shows the state it controls: its icon is the current mode, drawn by the same
    // function as the menu's icons, and its background is muted while the menu is open.
    auto trigger =
        ui::div()
            .with_id("vop-cb-context-mode-trigger")
            .flex_row()
            .items_center()
            .gap(4)
            .px(7)
            .py(4.5f)
            .rounded(control_radius)
            .bg(rgb(store.chat_dock().mode_menu_open() ? theme.surface_muted : theme.surface))
            .border(1, rgb(theme.border))
            .cursor_pointer()
            .hover([c = rgb(theme.surface_muted)](ui::Style& s) { s.background = c; })
            .on_click(host_click(cx, [](ChatHost& h) { h.vop_toggle_context_chat_mode_menu(); }))
            .child(render_dock_mode_svg(store.chat_dock().panel_mode(), theme.text))
            .child(chevron(theme));
    stop_press(trigger);

    auto close = ui::div()
                     .with_id("vop-cb-context-close-btn")
                     .size(26)
                     .flex()
                     .items_center()
                     .justify_center()
                     .rounded(control_radius)
                     .text_size(15)
                     .text_color(rgb(theme.text_muted))
                     .cursor_pointer()
                     .hover([bg = rgb(theme.surface_muted), fg = rgb(theme.text)](ui::Style& s) {
                         s.background = bg;
                         s.text.color = fg;
                     })
                     .on_click(host_click(cx, [](ChatHost& h) { h.vop_toggle_context_chat(); }))
                     .child(ui::text("×"));
    stop_press(close);

    // The mode trigger and the close button are wrapped in a row of their own, so the header lays
    // out two children, the picker and this pair. The controls are moved in, so any change to them
    // has to be made before this point.
    auto row = chat_header_row(theme, 10)
                   .with_id("vop-cb-context-bar-row")
                   .child(std::move(picker))
                   .child(ui::div()
                              .flex_row()
                              .items_center()
                              .gap(5)
                              .child(std::move(trigger))
                              .child(std::move(close)));
    // Docked and overlaid panels get no drag handler and no grab cursor.
    if (store.chat_dock().panel_mode() == kChatPanelFloating) {
        // The grip of the floating window; the press goes on to whatever lies below.
        row.cursor(ui::Cursor::Grabbing)
            .on_mouse_down(ui::MouseButton::Left,
                           [cx, origin = store.page_chrome().page_rail_width()](
                               const ui::MouseEvent& e, ui::EventContext& ev) {
                               // The host gets positions measured from the right edge of the page
                               // rail. With a rail of 60, a press at x 300 in a viewport 1200 wide
                               // is sent as 240 within 1140. A press left of that edge counts as
                               // 0, and the width never goes below 320. The rail width dates from
                               // the render, the viewport from the press.
                               const auto viewport = ev.surface().viewport();
                               cx.with_host([&](GestureHost& h) {
                                   h.vop_begin_context_chat_drag(
                                       0, std::max(e.position.x - origin, 0.f), e.position.y,
                                       std::max(viewport.width - origin, 320.f), viewport.height);
                               });
                           });
    }

    // The row is moved into the bar here, so the drag handler above has to be attached first.
    auto bar = ui::div().flex_col().relative().w_full().flex_none().child(std::move(row));
    // The two flags are tested separately. If both are set, the channel menu stands above the mode
    // menu.
    if (store.chat_dock().channel_picker_open())
        bar.child(channel_menu(channel, candidate_channels, theme, row_radius, cx));
    if (store.chat_dock().mode_menu_open())
        bar.child(mode_menu(store.chat_dock().panel_mode(), zh, theme, row_radius, cx));
    return bar;
}

// The row above the composer's input has two parts: either the attach pill or the page chip,
// depending on whether the page context is detached, and then the pick button, which is present in
// both cases.
ui::Element render_context_chip_row(runtime::PageView store, const VopTheme& theme,
                                    const UiCx& cx) {
    const bool zh = chat_locale_zh(store);
    auto row = ui::div().flex_row().flex_wrap().items_center().gap(6);
    // One action serves both branches, since attaching and detaching are the same toggle. Only one
    // branch runs, so each may move the handler out.
    auto toggle_context =
        host_click(cx, [](ChatHost& h) { h.vop_toggle_context_chat_page_context(); });
    // The whole pill is clickable here, unlike the page chip below, where only the × has a
    // handler.
    if (store.chat_dock().page_context_detached()) {
        row.child(ui::div()
                      .with_id("vop-cb-context-chip-reattach")
                      .px(7)
                      .py(2.5f)
                      .rounded(999)
                      .bg(rgb(theme.surface_muted))
                      .border(1, rgb(theme.border))
                      .font_family(theme.font_mono)
                      .text_size(10)
                      .text_color(rgb(theme.text_muted))
                      .cursor_pointer()
                      .on_click(std::move(toggle_context))
                      .child(ui::text(std::string(chat_surface_text("+ Attach page", zh)))));
    } else {
        // Page "home" with the picked block "intro" reads "/home#intro", and without a picked
        // block just "/home".
        std::string reference = "/" + store.page_session().current_page();
        if (store.chat_dock().picked_block()) reference += "#" + *store.chat_dock().picked_block();
        // The border mixes 70 percent of the theme's border colour with 30 percent of the accent,
        // which ties the chip to its accent background.
        row.child(ui::div()
                      .with_id("vop-cb-composer-context-chip")
                      .flex_row()
                      .items_center()
                      .gap(4)
                      .px(7)
                      .py(2.5f)
                      .rounded(999)
                      .bg(rgb(theme.accent_bg))
                      .border(1, rgb(mix_rgb(theme.border, 0.7f, theme.accent, 0.3f)))
                      .child(ui::text("📍 " + reference)
                                 .font_family(theme.font_mono)
                                 .text_size(10.5f)
                                 .text_color(rgb(theme.accent)))
                      .child(ui::div()
                                 .with_id("vop-cb-context-chip-dismiss")
                                 .px(2)
                                 .text_size(11)
                                 .text_color(rgb(theme.text_muted))
                                 .cursor_pointer()
                                 .on_click(std::move(toggle_context))
                                 .child(ui::text("×"))));
    }
    // The same button starts and ends picking. While picking is on it reads "Cancel" and takes the
    // accent colours, and the click sends the same toggle either way.
    const bool picking = store.chat_dock().pick_mode();
    const std::uint32_t colour = picking ? theme.accent : theme.text_muted;
    const auto label = chat_surface_text(picking ? "Cancel" : "Pick block", zh);
    row.child(
        ui::div()
            .with_id("vop-cb-context-pick-btn")
            .flex_row()
            .items_center()
            .gap(4)
            .px(7)
            .py(2.5f)
            .rounded(999)
            .bg(rgb(picking ? theme.accent_bg : theme.surface_muted))
            .border(1, rgb(picking ? theme.accent : theme.border))
            .cursor_pointer()
            .on_click(host_click(cx, [](ChatHost& h) { h.vop_toggle_context_chat_pick_block(); }))
            .child(pick_icon(colour))
            .child(ui::text(std::string(label)).text_size(10.5f).text_color(rgb(colour))));
    return row;
}

}  // namespace renderer
