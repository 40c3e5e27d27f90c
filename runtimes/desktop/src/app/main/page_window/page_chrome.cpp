/*
 * Builds the elements a page window draws around its page: the rail of page ids, the pill that
 * toggles a site's rail, the way back, and the notices shown beside or instead of a page.
 * window_kinds decides which chrome a window gets, and render_page_chrome lays the page out by
 * that decision. The with_ functions take a finished element and return it inside a new root, so
 * they can be nested, the outermost being applied last. Nothing is remembered here between calls:
 * clicks and keys leave through callbacks the caller passes in.
 */
#include "app/main/page_window/page_chrome.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/main/page_window/app_texts.hpp"
#include "core/language.hpp"
#include "ui/focus.hpp"
#include "ui/native.hpp"
#include "ui/surface/surface.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace page_window {
namespace {

// Colours as 0xRRGGBB. The light and dark palettes fill the fields by position, so a field added,
// removed or moved here has to change in both.
struct ChromeColors {
    std::uint32_t rail_bg, rail_border, rail_text, entry_text, current_bg, current_text, pill_bg,
        pill_border, pill_text;
};

constexpr ChromeColors kLight{0xf5f5f7, 0xe2e8f0, 0x1d1d1f, 0x64748b, 0xdbeafe,
                              0x2563eb, 0xffffff, 0xd7e0dc, 0x111a17};
constexpr ChromeColors kDark{0x16181d, 0x2c303a, 0xf1f5f9, 0x94a3b8, 0x1e3a8a,
                             0x2563eb, 0x162721, 0x2ec8ae, 0xe8f2ee};

using ui::rgb;

ui::Element page_rail(const VopRuntimeStore& store, std::string_view app_id, const ChromeColors& c,
                      const ChromeActions& actions) {
    // The ids are copied and sorted so that the rail's order does not depend on how the bundle
    // stores its pages.
    std::vector<std::string> ids;
    ids.reserve(store.bundle().pages.size());
    for (const auto& [id, tree] : store.bundle().pages) ids.push_back(id);
    std::ranges::sort(ids);  // byte order: upper-case ids before lower-case ones

    // The symbol shows the theme in use, a moon for dark and a sun for light, not the one a click
    // would bring.
    auto theme_button =
        ui::div()
            .with_id("showcase-dsl-theme-btn")
            .flex_none()
            .cursor_pointer()
            .py(2)
            .px(6)
            .rounded(5)
            .bg(rgb(c.rail_border))
            .text_size(10.5f)
            .text_color(rgb(c.rail_text))
            .child(ui::text(store.page_chrome().dark() ? "\u263E" : "\u2600"))
            .on_click([toggle = actions.toggle_theme](const ui::MouseEvent&, ui::EventContext&) {
                // Actions may be left unset, and the click then does nothing. The handler keeps
                // its own copy, since the `actions` reference may be gone by the time of the
                // click.
                if (toggle) toggle();
            });
    // A site's app id is its folder's path: a long title is cut short with an ellipsis, so the
    // theme button beside it always keeps its place inside the rail.
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(6)
                      .p(6)
                      .mb(4)
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(c.rail_border))
                      .child(ui::text(std::string(app_id) + " (" + std::to_string(ids.size()) + ")")
                                 .with_id("showcase-dsl-rail-title")
                                 .truncate()
                                 .text_size(12)
                                 .font_weight(700)
                                 .text_color(rgb(c.rail_text)))
                      .child(std::move(theme_button));

    // shrink(0) holds the rail's width against a wide page, and min_h(0) lets it be shorter than
    // its entries, so that a long list scrolls inside the rail. The header is a child of the same
    // scrolling column.
    auto rail = ui::div()
                    .with_id("showcase-dsl-page-rail")
                    .flex_col()
                    .w(kPageRailWidth)
                    .shrink(0)
                    .min_h(0)
                    .h_full()
                    .bg(rgb(c.rail_bg))
                    .border_widths({0, 1, 0, 0})
                    .border_color(rgb(c.rail_border))
                    .p(8)
                    .gap(2)
                    .overflow_y_scroll()
                    .child(std::move(header));
    for (const std::string& id : ids) {
        const bool current = id == store.page_session().current_page();
        // The click handler copies the id, because `ids` ends with this call while the handler
        // lives on with the element.
        auto entry =
            ui::div()
                .with_id("sc-nav-" + id)
                .cursor_pointer()
                .py(5)
                .px(8)
                .rounded(6)
                .text_size(11.5f)
                .font_weight(current ? 600 : 400)
                .text_color(rgb(current ? c.current_text : c.entry_text))
                .child(ui::text(id))
                .on_click([id, go = actions.switch_page](const ui::MouseEvent&, ui::EventContext&) {
                    if (go) go(id);
                });
        if (current) entry.bg(rgb(c.current_bg));
        rail.child(std::move(entry));
    }
    return rail;
}

// The label names what a click will do. With the rail hidden and five pages it reads "Routes (5)";
// with the rail shown it offers to hide it and leaves out the count.
ui::Element rail_pill(std::size_t pages, bool site_rail_flag, const ChromeColors& c,
                      const ChromeActions& actions) {
    std::string label = site_rail_flag ? std::string("\u2715 Hide Routes")
                                       : "\u2630 Routes (" + std::to_string(pages) + ")";
    return ui::div()
        .with_id("site-rail-toggle-pill")
        .cursor_pointer()
        .occlude()
        .absolute()
        .bottom(14)
        .left(14)
        .py(5)
        .px(10)
        .rounded(999)
        .border(1, rgb(c.pill_border))
        .bg(rgb(c.pill_bg))
        .shadows(ui::shadow_md())
        .text_size(11)
        .font_weight(600)
        .text_color(rgb(c.pill_text))
        .child(ui::text(label))
        .on_click([toggle = actions.toggle_site_rail](const ui::MouseEvent&, ui::EventContext& ev) {
            // The pill sits over the page: its clicks never reach what is beneath.
            ev.stop_propagation();
            if (toggle) toggle();
        });
}

}  // namespace

// "compare:vop-site" is 16 characters long, so key[16] is the one after it, and the size test
// makes sure that it exists. "compare:vop-site:blog" is a site, while "compare:vop-sites:blog" and
// the bare prefix are not.
bool is_site_window_key(std::string_view key) {
    if (key.starts_with("vop-ir:vop-site:")) return true;
    return key.size() > 16 && key.starts_with("compare:vop-site") && key[16] == ':';
}

WindowKinds window_kinds(std::string_view key, std::string_view app_id,
                         const VopRuntimeStore* store, bool site_rail_flag) {
    WindowKinds kinds;
    kinds.site = is_site_window_key(key);
    // With no store or fewer than two pages there is nothing to switch between, so no rail is
    // asked for. `site` is already set by then and stays set for a site of one page.
    if (!store || store->bundle().pages.size() < 2) return kinds;
    // A site's rail follows the user's toggle. Other windows ignore the toggle: they get the rail
    // when the bundle has no wrapper and the app id or the key's prefix is one of those listed.
    if (kinds.site) {
        kinds.rail = site_rail_flag;
    } else {
        kinds.rail = !store->bundle().wrapper &&
                     (app_id == "showcase-dsl" || key.starts_with("compare:vop-app:") ||
                      key.starts_with("vop-ir:vop-app:"));
    }
    return kinds;
}

// Selection and caret share the accent colour; the selection is thinned to 35 percent opacity so
// the text under it stays readable.
ui::EditorStyle editor_style(const VopTheme& theme) {
    return ui::EditorStyle{
        .text = ui::Color::rgb(theme.text),
        .placeholder = ui::Color::rgb(theme.text_muted),
        .background = ui::Color::rgb(theme.bg),
        .border = ui::Color::rgb(theme.border),
        .selection = ui::Color::rgb(theme.accent).with_alpha(0.35f),
        .caret = ui::Color::rgb(theme.accent),
    };
}

// Gives one of three layouts: the rail beside the page, the page with the pill over it, or the
// page unchanged. For a site of three pages, turning the flag on moves it from the second layout
// to the first.
ui::Element render_page_chrome(ui::Element page, const WindowKinds& kinds,
                               const VopRuntimeStore& store, std::string_view app_id,
                               bool site_rail_flag, const ChromeActions& actions) {
    const ChromeColors& c = store.page_chrome().dark() ? kDark : kLight;
    const std::size_t pages = store.bundle().pages.size();
    if (kinds.rail) {
        // The stage starts from a basis of zero and grows, so it takes the width the rail leaves.
        // min_w(0) lets it be narrower than the page's content, which is then clipped instead of
        // pushing the rail aside. The relative root is what the absolute pill is placed against.
        auto root = ui::div()
                        .relative()
                        .flex_row()
                        .size_full()
                        .overflow_hidden()
                        .child(page_rail(store, app_id, c, actions))
                        .child(ui::div()
                                   .with_id("showcase-dsl-stage")
                                   .flex_col()
                                   .grow(1)
                                   .shrink(1)
                                   .basis(ui::Length::px(0))
                                   .min_w(0)
                                   .min_h(0)
                                   .h_full()
                                   .overflow_hidden()
                                   .child(std::move(page)));
        // The pill stays while a site's rail is shown, since it is also the control that hides the
        // rail again.
        if (kinds.site) root.child(rail_pill(pages, site_rail_flag, c, actions));
        return root;
    }
    // The count is tested again because `kinds.site` is true for a site of one page too, where the
    // pill would lead nowhere.
    if (kinds.site && pages >= 2)
        return ui::div()
            .relative()
            .flex_col()
            .size_full()
            .overflow_hidden()
            .child(std::move(page))
            .child(rail_pill(pages, site_rail_flag, c, actions));
    return page;
}

// What a window shows while it has no store: the error when loading failed, otherwise a line
// saying that the page is still being compiled.
ui::Element render_storeless_view(const std::optional<std::string>& load_error) {
    auto view = ui::div()
                    .flex()
                    .grow(1)
                    .shrink(1)
                    .basis(ui::Length::px(0))
                    .size_full()
                    .items_center()
                    .justify_center()
                    .bg(rgb(0xffffff));
    if (load_error)
        return std::move(view).p(24).child(ui::text("VOP IR load error: " + *load_error)
                                               .with_id("vop-load-error")
                                               .text_color(rgb(0xdc2626)));
    return std::move(view).child(ui::text("Compiling canonical .vop DSL \u2192 JSON IR\u2026")
                                     .with_id("vop-compiling")
                                     .text_color(rgb(0x64748b)));
}

// The notice takes its own height at the top and the page fills the rest, so it covers nothing of
// the page.
ui::Element with_sign_in_notice(ui::Element page, const std::string& notice) {
    return ui::div()
        .flex_col()
        .size_full()
        .child(ui::div()
                   .with_id("sign-in-notice")
                   .mx(ui::Length::px(24))
                   .mt(16)
                   .px(12)
                   .py(8)
                   .rounded(6)
                   .bg(rgb(0xfef3c7))
                   .text_size(13)
                   .text_color(rgb(0x78350f))
                   .child(ui::text(notice)))
        .child(ui::div().flex_col().flex_1().child(std::move(page)));
}

// `back` must be callable: the button calls it without a test, and an empty std::function throws
// when called.
ui::Element with_back_bar(ui::Element page, std::string_view title, const VopTheme& theme,
                          std::string_view locale, std::function<void()> back) {
    const auto language = core::language_of(locale);
    // The label carries the plain word for assistive tools, while the visible text has the arrow
    // as well. Both go through app_text as separate texts.
    auto button = ui::div()
                      .with_id("vop-back-btn")
                      .role(ui::Role::Button)
                      .label(std::string(app_text("Back", language)))
                      .cursor_pointer()
                      .flex_row()
                      .items_center()
                      .gap(4)
                      .px(10)
                      .py(4)
                      .rounded(theme.radius_sm)
                      .bg(rgb(theme.surface_muted))
                      .border(1, rgb(theme.border))
                      .text_size(12.5f)
                      .font_weight(600)
                      .text_color(rgb(theme.text))
                      .on_click([back](const ui::MouseEvent&, ui::EventContext&) { back(); })
                      .child(ui::text(std::string(app_text("\u2190 Back", language))));
    auto bar = ui::div()
                   .with_id("vop-back-bar")
                   .flex_row()
                   .items_center()
                   .gap(12)
                   .shrink(0)
                   .px(14)
                   .py(8)
                   .bg(rgb(theme.surface))
                   .border_widths({0, 0, 1, 0})
                   .border_color(rgb(theme.border))
                   .child(std::move(button));
    // An empty title adds no child, so the bar holds the button alone and no gap follows it.
    if (!title.empty())
        bar.child(ui::text(std::string(title)).text_size(13).text_color(rgb(theme.text_muted)));
    // The bar does not shrink, and min_h(0) lets the page's box be smaller than its content, so a
    // tall page cannot push the bar out of its place.
    return ui::div()
        .flex_col()
        .size_full()
        .child(std::move(bar))
        .child(ui::div().flex_col().flex_1().min_h(ui::Length::px(0)).child(std::move(page)));
}

namespace {

// Whether the focus is in a field that takes text, where Backspace deletes.
bool text_field_focused(ui::EventContext& cx) {
    const ui::Element* focused = cx.surface().focused_element();
    if (!focused) return false;
    // A native control other than a web view is taken to accept text, so Backspace is left to it.
    // A focused web view goes on to the role test like an ordinary element.
    if (focused->native() && focused->native()->kind != ui::NativeKind::WebView) return true;
    return ui::role_of(*focused) == ui::Role::TextField;
}

}  // namespace

// Puts the back keys around the whole page: Escape, Alt+Left, and Backspace outside text fields.
// `back` must be callable, as it is called without a test.
ui::Element with_back_keys(ui::Element root, std::function<void()> back) {
    return ui::div()
        .with_id("vop-back-keys")
        .flex_col()
        .size_full()
        .on_key_down([back](const ui::KeyEvent& key, ui::EventContext& cx) {
            // Shift is ruled out for Backspace alone: Shift+Escape still goes back, while
            // Shift+Backspace and Ctrl+Escape are left to others.
            const ui::Modifiers& m = key.modifiers;
            const bool plain = !m.alt && !m.control && !m.meta && !m.shift;
            const bool escape = key.key == "escape" && !m.alt && !m.control && !m.meta;
            const bool alt_left = key.key == "left" && m.alt && !m.control && !m.meta;
            const bool backspace = key.key == "backspace" && plain && !text_field_focused(cx);
            if (!escape && !alt_left && !backspace) return;
            // Stopped before the dismissal is tried, so an Escape that closes a menu is used up by
            // that and has no second effect further out. Alt+Left and Backspace skip the dismissal
            // and go straight back.
            cx.stop_propagation();
            // An open menu or dialog inside the page closes first.
            if (escape && cx.surface().dismiss()) return;
            back();
        })
        .child(std::move(root));
}

// Looks at the root node of the current page and not at the nodes below it. An empty result means
// either that the root can be drawn or that the bundle has no such page, so it does not prove that
// the page exists.
std::optional<std::string> undrawable_root_type(const VopRuntimeStore& store) {
    const auto& pages = store.bundle().pages;
    auto it = pages.find(store.page_session().current_page());
    if (it == pages.end()) return std::nullopt;
    const std::string& type = it->second.type;
    if (renderer::is_known_node_type(type)) return std::nullopt;
    return type;
}

ui::Element undrawable_page_notice(std::string_view page, std::string_view type,
                                   const VopTheme& theme, std::string_view locale) {
    const auto language = core::language_of(locale);
    // Page and type go in through {0} and {1} instead of being joined on, which lets a translated
    // sentence put them in another order.
    const std::string said =
        app_format("The daemon's page \u201c{0}\u201d is built on a \u201c{1}\u201d node, a "
                   "type KEL Desktop does not draw. Go back to the page you came from, or ask the "
                   "daemon for a newer page.",
                   language, {page, type});
    return ui::div()
        .with_id("vop-undrawable-page")
        .flex_col()
        .gap(6)
        .m(24)
        .p(16)
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .child(ui::text(std::string(app_text("This page cannot be shown", language)))
                   .heading(2)
                   .text_size(16)
                   .font_weight(600)
                   .text_color(rgb(theme.text)))
        .child(ui::text(said)
                   .text_size(13)
                   .text_color(rgb(theme.text_muted)));
}

namespace {

// The page with a line standing over its bottom left corner, above the page's own layers.
ui::Element with_line_at_bottom_left(ui::Element page, ui::Element line) {
    // The line is placed absolutely against the relative root, so it takes no room and the page
    // keeps its full size when a line appears or goes.
    return ui::div()
        .relative()
        .flex_col()
        .size_full()
        .child(ui::div().flex_col().flex_1().min_h(ui::Length::px(0)).child(std::move(page)))
        .child(ui::div().absolute().bottom(24).left(16).deferred(29).child(std::move(line)));
}

}  // namespace

// `on_click` is optional. Without it the line gets neither a handler nor the pointer cursor, so it
// does not look clickable.
ui::Element with_quiet_line(ui::Element page, const char* id, const std::string& text,
                            std::function<void()> on_click) {
    auto line = ui::div()
                    .with_id(id)
                    .px(12)
                    .py(6)
                    .rounded(6)
                    .bg(rgb(0xf1f5f9))
                    .border(1, rgb(0xcbd5e1))
                    .text_size(12.5f)
                    .text_color(rgb(0x334155))
                    .occlude()
                    .child(ui::text(text));
    // The chain's result is not needed: the calls change `line` itself, which is moved into the
    // wrapper below.
    if (on_click)
        std::move(line).cursor_pointer().on_click(
            [on_click = std::move(on_click)](const ui::MouseEvent&, ui::EventContext&) { on_click(); });
    return with_line_at_bottom_left(std::move(page), std::move(line));
}

// Shows a text with a row of buttons under it, in the same corner as the quiet line. The buttons
// come by value because their click handlers are moved out of them into the elements.
ui::Element with_action_line(ui::Element page, const char* id, const std::string& text,
                             std::vector<LineButton> buttons) {
    auto row = ui::div().flex_row().items_center().gap(8).mt(6);
    for (LineButton& button : buttons) {
        // A primary button is white on filled blue; the others are dark on white with a grey
        // border. The fill and the border of a primary button share one colour, so both kinds keep
        // the same size.
        row.child(ui::div()
                      .with_id(button.id)
                      .role(ui::Role::Button)
                      .px(10)
                      .py(4)
                      .rounded(6)
                      .cursor_pointer()
                      .font_weight(600)
                      .bg(rgb(button.primary ? 0x1d4ed8 : 0xffffff))
                      .text_color(rgb(button.primary ? 0xffffff : 0x1e293b))
                      .border(1, rgb(button.primary ? 0x1d4ed8 : 0x94a3b8))
                      .on_click([click = std::move(button.click)](const ui::MouseEvent&,
                                                                  ui::EventContext& e) {
                          // The click ends at the button, so handlers further out do not act on it
                          // as well. `click` is called without a test and must be set.
                          e.stop_propagation();
                          click();
                      })
                      .child(ui::text(button.label)));
    }
    // The width limit and break_words go together: a long path or address without spaces wraps at
    // 520 instead of running out of the box. For the id "x" the text itself can be found as
    // "x-text".
    return with_line_at_bottom_left(
        std::move(page), ui::div()
                             .with_id(id)
                             .flex_col()
                             .max_w(520)
                             .px(12)
                             .py(8)
                             .rounded(6)
                             .bg(rgb(0xf1f5f9))
                             .border(1, rgb(0x64748b))
                             .shadows(ui::shadow_lg())
                             .text_size(12.5f)
                             .text_color(rgb(0x1e293b))
                             .occlude()
                             .child(ui::text(text).with_id(std::string(id) + "-text").break_words())
                             .child(std::move(row)));
}

// Puts the outage above the page in the normal flow, so it pushes the page down instead of
// covering it as the bottom lines do.
ui::Element with_daemon_outage_notice(ui::Element page, const std::string& headline,
                                      const std::string& detail) {
    auto notice = ui::div()
                      .with_id("vop-daemon-outage")
                      .flex_col()
                      .gap(2)
                      .px(16)
                      .py(8)
                      .bg(rgb(0xfee2e2))
                      .text_size(13)
                      .text_color(rgb(0x7f1d1d))
                      .child(ui::text(headline).font_weight(600));
    // The detail becomes a second line under the headline. An empty one is left out, because even
    // an empty text child would add the column's gap.
    if (!detail.empty()) notice.children.push_back(ui::text(detail));
    return ui::div()
        .flex_col()
        .size_full()
        .child(std::move(notice))
        .child(ui::div().flex_col().flex_1().min_h(ui::Length::px(0)).child(std::move(page)));
}

}  // namespace page_window
