// The desktop shell's drawing: sidebar, header with toolbar, and the content area (configure view,
// web view or a placeholder), in the shell's own palette rather than any page theme.

#include <QPointer>

#include "app/main/desktop_shell.hpp"
#include "ui/surface/surface.hpp"

namespace app {

namespace {

using ui::Color;
using ui::Element;

// Filled by position in palette_for, so the order here must match both lists there. The fields
// share one type, so a swapped pair would compile and show up as wrong colours.
struct ShellPalette {
    Color content, sidebar, text, muted, accent, accent_wash, border, hover_wash;
};

// Picks one of two fixed colour sets. Each wash is a strong colour with a low alpha as its last
// byte, so it tints what lies beneath: the dark accent 0x38bdf8 becomes the wash 0x38bdf824.
ShellPalette palette_for(bool dark) {
    if (dark) {
        return {Color::rgb(0x111827),    Color::rgb(0x0f172a),   Color::rgb(0xf8fafc),
                Color::rgb(0x94a3b8),    Color::rgb(0x38bdf8),   Color::rgba(0x38bdf824),
                Color::rgba(0xffffff1a), Color::rgba(0xffffff0f)};
    }
    return {Color::rgb(0xffffff),    Color::rgb(0xf3f4f6),   Color::rgb(0x0f172a),
            Color::rgb(0x64748b),    Color::rgb(0x2563eb),   Color::rgba(0x2563eb1a),
            Color::rgba(0x0f172a1a), Color::rgba(0x0f172a0d)};
}

constexpr float kExpandedSidebarWidth = 236;
// Wide enough for the parts that stay when collapsed: the header's button needs 28 + 2 × 12 = 52,
// and an item's glyph 18 + 2 × 8 for the row + 2 × 8 for the list = 50.
constexpr float kCollapsedSidebarWidth = 56;
// Shared by the sidebar's header and the main header, so that their bottom borders meet in one
// line across the window.
constexpr float kBarHeight = 45;

using Shell = QPointer<KelDesktopShell>;

// A click that reaches the shell only while it exists.
template <class Op>
ui::MouseHandler on_shell(const KelDesktopShell* shell, Op op) {
    // Drawing sees the shell as const, but a click must change it. The cast is used when the click
    // arrives, not while the tree is being built, so render() itself still changes nothing.
    Shell weak(const_cast<KelDesktopShell*>(shell));
    // The weak pointer turns null when the shell is destroyed, and a click arriving after that
    // does nothing. The operation gets the shell alone; a handler that needs the event context has
    // to be written out, as the pop-out arrow's is.
    return [weak, op = std::move(op)](const ui::MouseEvent&, ui::EventContext&) {
        if (weak) op(*weak);
    };
}

// The common look of the toolbar, sidebar and configure buttons. It sets neither id, size nor
// click; callers chain those on.
Element bordered_button(const ShellPalette& p) {
    // Copied by value because the hover style stays in the returned element, which outlives the
    // palette local to render().
    const Color accent = p.accent;
    return ui::div()
        .bg(p.content)
        .border(1, p.border)
        .rounded(7)
        .cursor_pointer()
        .hover([accent](ui::Style& s) {
            s.border_color = {accent, accent, accent, accent};
            s.text.color = accent;
        });
}

// The square toolbar buttons: 28 by 26, one glyph centred.
Element glyph_button(const ShellPalette& p, std::string_view id, std::string_view glyph) {
    // Returned without a click handler; the caller adds one.
    return bordered_button(p)
        .with_id(id)
        .w(28)
        .h(26)
        .flex_row()
        .items_center()
        .justify_center()
        .text_size(12)
        .text_color(p.text)
        .child(ui::text(glyph));
}

// The labelled toolbar buttons: height 26, glyph and word.
Element word_button(const ShellPalette& p, std::string_view id, std::string_view label) {
    // Glyph and word come as one string, such as "◫ Twin", so they are a single text child.
    return bordered_button(p)
        .with_id(id)
        .h(26)
        .px(9)
        .flex_row()
        .items_center()
        .gap(5)
        .text_size(11.5f)
        .font_weight(500)
        .text_color(p.text)
        .child(ui::text(label));
}

Element bottom_border(Element e, Color c) {
    // The widths run top, right, bottom, left; the sidebar's right edge and the foot's top edge
    // use the same order.
    return std::move(e).border_widths({0, 0, 1, 0}).border_color(c);
}

Element sidebar_header(const KelDesktopShell& shell, const ShellPalette& p) {
    auto header = bottom_border(
        ui::div().flex_row().h(kBarHeight).flex_none().px(12).items_center().justify_between(),
        p.border);
    // The title is left out when collapsed, since 56 has no room for it beside the button.
    if (!shell.sidebar_collapsed()) {
        header.child(ui::text("KEL Desktop")
                         .padding({ui::Length::px(0), ui::Length::px(0), ui::Length::px(0),
                                   ui::Length::px(2)})
                         .text_size(14)
                         .font_weight(700)
                         .text_color(p.text));
    }
    // Drawn in both states, because it is also the way back from the collapsed sidebar.
    header.child(
        glyph_button(p, "dw-sidebar-collapse", "☰")
            .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.toggle_sidebar_collapsed(); })));
    return header;
}

// One clickable row: glyph, label and pop-out arrow when the sidebar is expanded, the glyph alone
// when collapsed. The group is passed in for its label, which becomes the first half of the header
// title once the item is selected.
Element item_row(const KelDesktopShell& shell, const ShellPalette& p,
                 const vop::WorkspaceNavGroup& group, const vop::WorkspaceNavItem& item) {
    const bool expanded = !shell.sidebar_collapsed();
    // Matched by id against the shell's own copy of the selected item, so the highlight survives a
    // refresh that renames or moves the item. If the refresh drops it, no row is lit while the
    // header keeps its title.
    const bool selected = shell.selected_item() && shell.selected_item()->id == item.id;
    // A selected row keeps its accent wash under the pointer; the plain hover wash would make it
    // look unselected.
    const Color hover_bg = selected ? p.accent_wash : p.hover_wash;
    auto lead = ui::div().flex_row().gap(8).items_center().child(
        ui::text(shell_item_glyph(item.icon))
            .w(18)
            .flex_none()
            .text_size(13)
            .text_color(selected ? p.accent : p.muted));
    if (expanded) {
        lead.child(ui::text(item.label)
                       .text_size(13)
                       .font_weight(selected ? 600 : 400)
                       .text_color(selected ? p.accent : p.text));
    }
    // The handler copies the label and the item, because a refresh replaces the configuration they
    // are drawn from while this tree may still be on screen. An item with id "notes" gets the row
    // id "dw-item-notes" and the arrow id "dw-popout-notes".
    auto row =
        ui::div()
            .with_id("dw-item-" + item.id)
            .cursor_pointer()
            .flex_row()
            .items_center()
            .justify_between()
            .gap(8)
            .py(6)
            .px(8)
            .rounded(8)
            .bg(selected ? p.accent_wash : Color{})
            .hover([hover_bg](ui::Style& s) { s.background = hover_bg; })
            .on_click(on_shell(&shell, [label = group.label,
                                        item](KelDesktopShell& s) { s.select_item(label, item); }))
            .child(std::move(lead));
    // The collapsed row has no room for the arrow. The toolbar's New Window button still opens the
    // selected item in the same way.
    if (expanded) {
        // The weak pointer is held by hand because this click needs the event context, which
        // on_shell does not pass on.
        const Shell weak(const_cast<KelDesktopShell*>(&shell));
        const Color content = p.content;
        const Color accent = p.accent;
        row.child(ui::text("↗")
                      .with_id("dw-popout-" + item.id)
                      .cursor_pointer()
                      .py(1)
                      .px(4)
                      .rounded(5)
                      .text_size(11)
                      .text_color(p.muted)
                      .hover([content, accent](ui::Style& s) {
                          s.background = content;
                          s.text.color = accent;
                      })
                      .on_click([weak, id = item.id, url = item.url](const ui::MouseEvent&,
                                                                     ui::EventContext& cx) {
                          // The row underneath would select the item as well.
                          cx.stop_propagation();
                          if (weak) weak->pop_out_item(id, url);
                      }));
    }
    return row;
}

Element nav_group(const KelDesktopShell& shell, const ShellPalette& p,
                  const vop::WorkspaceNavGroup& group) {
    // Looked up by group id rather than label, so a folded group stays folded when a refresh
    // changes its label.
    const bool collapsed = shell.collapsed_groups().contains(group.id);
    auto column = ui::div().flex_col().gap(2);
    // The collapsed sidebar drops the headings, so its items run on as a column of glyphs with
    // only the gap between groups to part them.
    if (!shell.sidebar_collapsed()) {
        column.child(ui::div()
                         .with_id("dw-grp-" + group.id)
                         .cursor_pointer()
                         .flex_row()
                         .items_center()
                         .justify_between()
                         .py(3)
                         .px(8)
                         .text_size(11)
                         .font_weight(700)
                         .text_color(p.muted)
                         .on_click(on_shell(
                             &shell, [id = group.id](KelDesktopShell& s) { s.toggle_group(id); }))
                         .child(ui::text(ascii_upper(group.label)))
                         .child(ui::text(collapsed ? "▸" : "▾")));
    }
    // Folding holds in the collapsed sidebar too: a folded group then gives an empty column until
    // the sidebar is expanded and its heading can be clicked.
    if (!collapsed) {
        for (const auto& item : group.items) column.child(item_row(shell, p, group, item));
    }
    return column;
}

Element sidebar_foot(const KelDesktopShell& shell, const ShellPalette& p) {
    auto button = bordered_button(p)
                      .with_id("dw-configure-sidebar")
                      .w_full()
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .gap(5)
                      .py(5)
                      .px(8)
                      .text_size(11.5f)
                      .font_weight(500)
                      .text_color(p.text)
                      .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.toggle_configure(); }))
                      .child(ui::text("⚙"));
    // The gear stays in both widths, so the configure view can be reached from the collapsed
    // sidebar.
    if (!shell.sidebar_collapsed()) button.child(ui::text("Configure Sidebar"));
    return ui::div()
        .flex_none()
        .p(8)
        .border_widths({1, 0, 0, 0})
        .border_color(p.border)
        .child(std::move(button));
}

Element sidebar(const KelDesktopShell& shell, const ShellPalette& p) {
    // The list takes the height left between header and foot. The zero minimum lets it become
    // shorter than its rows and scroll; otherwise a long list could push the foot out of the
    // window.
    auto nav = ui::div()
                   .with_id("dw-nav-scroll")
                   .flex_1()
                   .min_h(0)
                   .flex_col()
                   .overflow_y_scroll()
                   .py(10)
                   .px(8)
                   .gap(10);
    for (const auto& group : shell.config().groups) nav.child(nav_group(shell, p, group));
    return ui::div()
        .with_id("dw-sidebar")
        .flex_col()
        .h_full()
        .w(shell.sidebar_collapsed() ? kCollapsedSidebarWidth : kExpandedSidebarWidth)
        .flex_none()
        .bg(p.sidebar)
        .border_widths({0, 1, 0, 0})
        .border_color(p.border)
        .child(sidebar_header(shell, p))
        .child(std::move(nav))
        .child(sidebar_foot(shell, p));
}

// Gives "Tools › Logs" for item "Logs" in group "Tools", "Logs" alone when the group label is
// empty, and the program's name before a selection. Both parts were stored at selection, so a
// refresh that renames the item shows here once it is selected again.
std::string header_title(const KelDesktopShell& shell) {
    const auto& item = shell.selected_item();
    if (!item) return "KEL Desktop";
    if (shell.selected_group_label().empty()) return item->label;
    return shell.selected_group_label() + " › " + item->label;
}

// The buttons are drawn the same with or without a selection; the shell's methods decide what a
// click does. Reload does nothing without a web view and New Window nothing without an item, while
// Twin passes on the missing item. The theme glyph shows the theme in use, not the one a click
// leads to.
Element main_header(const KelDesktopShell& shell, const ShellPalette& p) {
    auto toolbar =
        ui::div()
            .flex_row()
            .items_center()
            .gap(6)
            .child(glyph_button(p, "dw-reload-btn", "↻")
                       .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.reload_active(); })))
            .child(word_button(p, "dw-twin-compare-btn", "◫ Twin")
                       .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.open_twin(); })))
            .child(word_button(p, "dw-new-window-btn", "↗ New Window")
                       .on_click(on_shell(
                           &shell, [](KelDesktopShell& s) { s.open_active_in_new_window(); })))
            .child(glyph_button(p, "dw-theme-toggle-btn", shell.dark() ? "☾" : "☀")
                       .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.toggle_theme(); })));
    return bottom_border(ui::div()
                             .with_id("dw-header")
                             .flex_row()
                             .h(kBarHeight)
                             .flex_none()
                             .px(16)
                             .items_center()
                             .justify_between()
                             .bg(p.content),
                         p.border)
        .child(ui::text(header_title(shell))
                   .with_id("dw-title")
                   .text_size(13)
                   .font_weight(600)
                   .text_color(p.text))
        .child(std::move(toolbar));
}

// A read-only listing of one group. The label appears as written, not upper-cased as in the
// sidebar, and an empty group still gives a card with its heading.
Element configure_card(const ShellPalette& p, const vop::WorkspaceNavGroup& group) {
    auto card =
        ui::div()
            .flex_col()
            .flex_none()
            .p(12)
            .gap(6)
            .rounded(10)
            .bg(p.sidebar)
            .border(1, p.border)
            .child(ui::text(group.label).text_size(12).font_weight(700).text_color(p.muted));
    // Shows the URL as configured, not the resolved one: "/notes" stays "/notes" here, though the
    // web view loads it with the localhost origin in front.
    for (const auto& item : group.items) {
        card.child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .py(5)
                       .px(8)
                       .rounded(6)
                       .bg(p.content)
                       .child(ui::text(std::string(shell_item_glyph(item.icon)) + "  " + item.label)
                                  .text_size(12.5f)
                                  .text_color(p.text))
                       .child(ui::text(item.url).text_size(11).text_color(p.muted)));
    }
    return card;
}

// Lists the shell's current configuration with a refresh and a close button. Done calls the same
// toggle as the sidebar's foot button, which closes here because this view is drawn only while
// configuring. Selecting an item in the sidebar closes it too.
Element configure_view(const KelDesktopShell& shell, const ShellPalette& p) {
    auto buttons =
        ui::div()
            .flex_row()
            .gap(8)
            .child(ui::text("↻ Reload from HOX")
                       .with_id("dw-cfg-refresh")
                       .cursor_pointer()
                       .py(5)
                       .px(10)
                       .rounded(7)
                       .bg(p.sidebar)
                       .border(1, p.border)
                       .text_size(12)
                       .text_color(p.text)
                       .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.refresh_config(); })))
            .child(
                ui::text("Done")
                    .with_id("dw-cfg-done")
                    .cursor_pointer()
                    .py(5)
                    .px(12)
                    .rounded(7)
                    .bg(p.accent)
                    .text_size(12)
                    .font_weight(500)
                    .text_color(Color::rgb(0xffffff))
                    .on_click(on_shell(&shell, [](KelDesktopShell& s) { s.toggle_configure(); })));
    auto view = ui::div()
                    .with_id("dw-cfg-view")
                    .flex_col()
                    .flex_1()
                    .min_h(0)
                    .overflow_y_scroll()
                    .p(24)
                    .gap(14)
                    .bg(p.content)
                    .child(ui::div()
                               .flex_row()
                               .flex_none()
                               .items_center()
                               .justify_between()
                               .child(ui::text("Configure Sidebar")
                                          .text_size(16)
                                          .font_weight(700)
                                          .text_color(p.text))
                               .child(std::move(buttons)));
    // Set by a failed refresh and cleared by the next successful one. Closing the view does not
    // clear it, so it is still there when the view is opened again.
    if (!shell.refresh_note().empty()) {
        view.child(ui::text(shell.refresh_note())
                       .with_id("dw-cfg-note")
                       .flex_none()
                       .text_size(12)
                       .text_color(p.muted));
    }
    for (const auto& group : shell.config().groups) view.child(configure_card(p, group));
    return view;
}

// Fills the same space below the header as the web view would, so the layout does not jump when
// one replaces the other.
Element placeholder(const ShellPalette& p, std::string_view message) {
    return ui::div()
        .with_id("dw-placeholder")
        .flex_1()
        .min_h(0)
        .flex_row()
        .items_center()
        .justify_center()
        .bg(p.content)
        .text_color(p.muted)
        .child(ui::text(message));
}

// The order of the tests decides what is seen: the configure view wins over a web view, and a web
// view over both messages.
Element content(const KelDesktopShell& shell, const ShellPalette& p) {
    // Leaves the web view out of the tree, but the shell still owns it. Closing the view places
    // the same one again without another load.
    if (shell.configuring()) return configure_view(shell, p);
    // The native child's key must equal the one the default effects built the web view under, as
    // it is how the window pairs the two.
    if (shell.has_web_view()) {
        return ui::div()
            .with_id("dw-content")
            .flex_1()
            .min_h(0)
            .w_full()
            .child(ui::div()
                       .with_id(kShellWebViewKey)
                       .native_child(ui::NativeKind::WebView, kShellWebViewKey)
                       .flex_1()
                       .h_full());
    }
    // A chosen item whose page cannot be shown says so, rather than asking for a choice.
    if (const auto& item = shell.selected_item()) {
        return placeholder(p,
                           "Could not open " + item->label + ": the web view could not be built.");
    }
    return placeholder(p, "Select an application from the sidebar.");
}

}  // namespace

// "app" has no line of its own and takes the final glyph, as does an unknown or empty name; "Chat"
// with a capital counts as unknown. The views point at string literals, so they stay valid after
// the icon's string is gone.
std::string_view shell_item_glyph(const std::optional<std::string>& icon) {
    const std::string_view name = icon ? std::string_view(*icon) : "app";
    if (name == "bot") return "⚡";
    if (name == "chat" || name == "globe") return "◎";
    if (name == "clock") return "◔";
    if (name == "grid") return "⊞";
    if (name == "server" || name == "photos") return "▣";
    if (name == "folder") return "▤";
    if (name == "sliders") return "⚙";
    return "◈";
}

// Used for group headings. Works on bytes without regard to locale, and since the bytes of a
// multi-byte UTF-8 character lie outside a to z, such characters pass through whole: "café"
// becomes "CAFé".
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Builds the tree afresh from the shell's current state. The methods that change what is drawn
// finish with rerender(), which notifies the window, so a new piece of drawn state needs that call
// as well.
ui::Element KelDesktopShell::render() const {
    const ShellPalette p = palette_for(dark_);
    // The sidebar has a fixed width and the main column takes the rest: in a window 1280 wide that
    // is 1044 beside the expanded sidebar and 1224 beside the collapsed one.
    return ui::div()
        .with_id("dw-root")
        .flex_row()
        .size_full()
        .bg(p.content)
        .child(sidebar(*this, p))
        .child(ui::div()
                   .with_id("dw-main")
                   .flex_1()
                   .min_w(0)
                   .h_full()
                   .flex_col()
                   .child(main_header(*this, p))
                   .child(content(*this, p)));
}

}  // namespace app
