// The app header: back button or host-context breadcrumb, brand, navigation groups and items (or
// a tab row), and the right-side controls with the user menu. Open menus and selector values
// live in the node's state; every change goes out through the host.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/expr.hpp"
#include "net/auth/origin.hpp"
#include "render/chrome/app_chrome.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "render/session_header/user_menu.hpp"
#include "render/site_reader/nav_target.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {

namespace {

using ui::Color;

// Navigation panels sit above the header's other drop-downs.
constexpr int kNavPanelLayer = 15;
// The locale list is deferred at a higher number than the selector and user menus, 14 against 10,
// and at a lower one than the navigation panels at 15.
constexpr int kLocalePopoverLayer = 14;
constexpr int kMenuLayer = 10;

// Gives null unless the value exists and is a list, so one test covers a missing key and a wrong
// type before a loop.
const core::JsonArray* member_array(const core::JsonValue* object, std::string_view key) {
    const auto* v = member(object, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}
using core::is_true;

// The colour is converted once and held by value, since the refiner is applied after this call has
// returned.
ui::StyleRefiner hover_bg(std::uint32_t rgb) {
    return [c = Color::rgb(rgb)](ui::Style& s) { s.background = c; };
}

// What a click on a navigation entry does.
struct EntryClick {
    // `route_entry` fills at most one of `route`, `page` and `copy`, trying them in this order.
    // When none is filled, `entry_handler` returns no handler.
    std::optional<HrefRoute> route;
    std::optional<std::string> page;  // a page of the app to navigate to
    std::optional<std::string> copy;  // a web URL to copy
    // Independent of the three fields above: an entry can be the current one and still have
    // nothing to do on a click.
    bool active = false;
};

// What an `app-header` node's props say, read once per render; each object only when an object.
struct AppHeaderProps {
    const core::JsonValue* brand = nullptr;
    const core::JsonValue* host_context = nullptr;
    const core::JsonValue* nav = nullptr;
    const core::JsonValue* style = nullptr;
    bool nav_in_tabs = false;  // `navPlacement` "tabs": the links on a row of their own
};

AppHeaderProps read_app_header_props(const runtime::PropReader& read) {
    return {.brand = read.object_value("brand"),
            .host_context = read.object_value("hostContext"),
            .nav = read.object_value("nav"),
            .style = read.object_value("style"),
            .nav_in_tabs = read.raw_text("navPlacement") == "tabs"};
}

// Holds what one render of the header needs, shared by all the parts below. Several members are
// references to the arguments of `render_app_header`, so the object must not outlive that call,
// and each click handler copies the id and context it uses. The object is filled by position
// there, so the order of the fields matters.
struct Header {
    const VopJsonNode& node;
    runtime::PageView store;
    const VopTheme& theme;
    const core::JsonObject& scope;
    const UiCx& cx;
    // A copy held for the whole render, so pointers and views found in it stay valid while the
    // parts are built.
    core::JsonObject state;  // the node's effective state, one snapshot per frame
    bool site = false;
    AppHeaderProps props;

    std::string id(std::string_view suffix) const { return node.id + std::string(suffix); }
    std::string expand(std::string_view text) const { return store.resolve_str(text, scope); }
    // Resolves the text before returning it, and gives no value when the member is not text. The
    // labels of selectors, locales and external links are read with `member_str` instead and so
    // appear exactly as written.
    std::optional<std::string> expand_member(const core::JsonValue* object,
                                             std::string_view key) const {
        auto text = member_str(object, key);
        return text ? std::optional(expand(*text)) : std::nullopt;
    }

    // Writes one key of the header's node state.
    ui::MouseHandler set_state(std::string key, core::JsonValue value, bool stop = true) const {
        // The handler carries its own key and value, so the written value is fixed when the frame
        // is drawn. Stopping the event is the default, which keeps a click on a menu button from
        // reaching what lies behind it. The mouse event is not read, so dismiss handlers can pass
        // an empty one.
        return [cx = cx, id = node.id, key = std::move(key), value = std::move(value), stop](
                   const ui::MouseEvent&, ui::EventContext& ev) {
            if (stop) ev.stop_propagation();
            cx.with_host([&](NodeHost& h) { h.vop_set_node_state(id, key, value); });
        };
    }

    // Decides what an entry does and whether it is the current one. A route found by
    // `classify_href` wins, then a page of the app; copying a web address is the last resort and
    // happens only when the caller allows it with `copies`.
    EntryClick route_entry(const std::optional<std::string>& target, bool copies) const {
        EntryClick click;
        if (target) click.route = classify_href(store, *target);
        if (!click.route) {
            // The lookup is made for an entry without a target too, so its answer for "no target"
            // decides whether such an entry leads to a page.
            click.page = site_reader::resolve_site_or_app_nav_target(
                store, target ? std::optional<std::string_view>(*target) : std::nullopt);
            if (!click.page && copies && target) click.copy = sanitize_clipboard_http_url(*target);
        }
        // An entry that names the current page is active at once. Anything else, routed entries
        // included, is compared with the daemon page on screen, so a routed link can be
        // highlighted too.
        if (click.page && *click.page == store.page_session().current_page()) {
            click.active = true;
        } else {
            click.active = is_current_daemon_page(
                store, target ? std::optional<std::string_view>(*target) : std::nullopt);
        }
        return click;
    }

    // The click handler of a routed entry, or none.
    std::optional<ui::MouseHandler> entry_handler(EntryClick click, bool page_stops) const {
        // Returning no handler, instead of one that does nothing, lets the caller leave the click
        // unset on the element.
        if (!click.route && !click.page && !click.copy) return std::nullopt;
        // `page_stops` matters only for the page case, because routes and copies stop the event in
        // any case. Links inside an open group panel pass true; the plain items and the brand pass
        // false.
        return [cx = cx, id = node.id, click = std::move(click), page_stops](const ui::MouseEvent&,
                                                                             ui::EventContext& ev) {
            if (click.route) {
                ev.stop_propagation();
                cx.with_host([&](NavigationHost& h) { run_href_action(h, *click.route); });
            } else if (click.page) {
                if (page_stops) ev.stop_propagation();
                // The open group is cleared before the navigation step is sent, so the panel is
                // already marked closed when the page changes. Both calls go through one host
                // visit.
                cx.with_host([&](NodeHost& h) {
                    h.vop_set_node_state(id, std::string(state_key::kNavGroupOpen),
                                         core::JsonValue(""));
                    h.vop_dispatch_events(id, {make_page_nav_step(*click.page)},
                                          core::JsonObject{});
                });
            } else {
                ev.stop_propagation();
                ev.write_clipboard(*click.copy);
            }
        };
    }

    // `src` wins whenever it is text, even an empty one; `href` is read only when `src` gives no
    // text.
    static std::optional<std::string> entry_target(const Header& h, const core::JsonValue& entry) {
        if (auto src = h.expand_member(&entry, "src")) return src;
        return h.expand_member(&entry, "href");
    }

    // A popover menu: Tab stays inside while it is open, and Escape writes `closed` under
    // `open_key`, as choosing an entry does.
    ui::Element panel_box(std::string panel_id, float top, bool right_aligned, std::string open_key,
                          core::JsonValue closed = core::JsonValue(false)) const {
        // The frame shared by the selector, locale and user menus; each caller adds its own width,
        // padding and layer. The dismiss handler is an ordinary `set_state` handler, so Escape
        // writes to the same key that the menu's button toggles.
        auto box = ui::div()
                       .with_id(panel_id)
                       .occlude()
                       .role(ui::Role::Menu)
                       .modal()
                       .on_dismiss([close = set_state(std::move(open_key), std::move(closed))](
                                       ui::EventContext& ev) { close({}, ev); })
                       .rounded(theme.radius_md)
                       .bg(Color::rgb(theme.surface))
                       .border(1, Color::rgb(theme.border))
                       .shadows(ui::shadow_lg())
                       .absolute()
                       .top(top);
        // The menus of the right cluster pass true, so their boxes grow to the left from the
        // button's right edge.
        return right_aligned ? std::move(box).right(0) : std::move(box).left(0);
    }

    // ---- left cluster ----

    std::optional<ui::Element> brand_block() const;
    std::optional<ui::Element> host_context_row() const;
    // Group buttons go into `left` in both placements. Only the plain items are moved to `tabs`,
    // and only when `navPlacement` is "tabs".
    void navigation(ui::Element& left, std::vector<ui::Element>& tabs) const;
    // ---- right cluster ----
    ui::Element right_cluster() const;
    // In this function and the three after it, `n` is the action's position in the list. It keeps
    // the element ids, and where there are any the state keys, of two actions of the same kind
    // apart.
    ui::Element theme_toggle(std::size_t n) const;
    ui::Element selector(std::size_t n, const core::JsonValue& action) const;
    ui::Element locale_switcher(std::size_t n, const core::JsonValue& action) const;
    ui::Element user_menu(std::size_t n, const core::JsonValue& action) const;
};

// Draws the brand and gives it a click. A brand needs a title or a logo text to appear at all; a
// `section` alone draws nothing.
std::optional<ui::Element> Header::brand_block() const {
    const core::JsonValue* brand = props.brand;
    if (!brand) return std::nullopt;
    auto title = expand_member(brand, "title");
    auto logo_text = brand_logo_text(*brand, store.page_chrome().dark());
    if (!title && !logo_text) return std::nullopt;

    auto block = ui::div().with_id(id("-brand")).cursor_pointer().flex_row().items_center().gap(8);
    bool drawn_logo = false;
    if (logo_text) {
        // A logo text without a picture leaves `drawn_logo` false, and the title is then drawn in
        // place of the picture whatever the title settings say.
        if (auto logo = find_chrome_logo(store, *logo_text, scope)) {
            const float h = site ? 32.f : 24.f;
            // The width follows the picture's ratio within 24 and 148. On a site, where the height
            // is 32, a 200 by 50 picture gets 128 and a 400 by 50 one would get 256 and is cut to
            // 148. A height below 1 counts as 1, so the division always has a usable divisor.
            const float w = std::clamp(logo->width / std::max(logo->height, 1.f) * h, 24.f, 148.f);
            block.child(ui::img(logo->image, ui::ImageFit::Contain).w(w).h(h).flex_none());
            drawn_logo = true;
        }
    }
    const auto* show = member(brand, "showTitle");
    const bool show_title = !(show && show->is_bool() && !show->as_bool());
    const bool hide_with_logo = is_true(member(brand, "hideTitleWhenLogo"));
    // With a logo on screen the title needs both settings in its favour: `showTitle` must not be
    // false and `hideTitleWhenLogo` must not be true.
    if (title && (!drawn_logo || (show_title && !hide_with_logo))) {
        block.child(ui::text(*title)
                        .font_family(theme.font_heading)
                        .text_size(14.5f)
                        .font_weight(700)
                        .text_color(Color::rgb(theme.text)));
    }
    // The section text does not depend on the logo or the title settings; it is added whenever it
    // is not blank after resolving.
    if (auto section = expand_member(brand, "section"); section && !runtime::is_blank(*section)) {
        block.child(ui::text(*section)
                        .ml(6)
                        .font_family(theme.font_heading)
                        .text_size(15.5f)
                        .font_weight(700)
                        .text_color(Color::rgb(theme.text)));
    }

    // A brand without an href leads to "/". The three ways of opening it below are tried in order
    // and the first that fits is used, so a routed href never reaches the page lookup.
    std::string href = expand_member(brand, "href").value_or("/");
    if (auto route = classify_href(store, href)) {
        return std::move(block).on_click(
            [cx = cx, route = *route](const ui::MouseEvent&, ui::EventContext& ev) {
                ev.stop_propagation();
                cx.with_host([&](NavigationHost& h) { run_href_action(h, route); });
            });
    }
    // An href inside the bundle is opened by the host as it stands, after the open navigation
    // group is cleared so that no panel stays over the new page.
    if (store.resolves_in_bundle_href(href)) {
        return std::move(block).on_click(
            [cx = cx, id = node.id, href](const ui::MouseEvent&, ui::EventContext&) {
                cx.with_host([&](VopHost& h) {
                    h.vop_set_node_state(id, std::string(state_key::kNavGroupOpen),
                                         core::JsonValue(""));
                    h.vop_open_href(href);
                });
            });
    }
    if (auto page = site_reader::resolve_site_or_app_nav_target(store, href)) {
        EntryClick click;
        click.page = std::move(page);
        // The handler can be dereferenced directly because `page` is set, and `entry_handler`
        // returns nothing only when all three targets are missing.
        return std::move(block).on_click(*entry_handler(std::move(click), false));
    }
    return block;
}

// The breadcrumb of an app shown inside a host: a link back, a slash, then the app's icon and
// name. Missing texts get defaults, but an empty string counts as given and is shown or opened as
// it is.
std::optional<ui::Element> Header::host_context_row() const {
    const core::JsonValue* host = props.host_context;
    if (!host) return std::nullopt;
    const Color muted = Color::rgb(theme.text_muted);
    const Color text = Color::rgb(theme.text);
    std::string back = expand_member(host, "backHref").value_or("/my");
    auto link = ui::text(expand_member(host, "hostTitle").value_or("Workspace"))
                    .with_id(id("-hc-back"))
                    .cursor_pointer()
                    .text_size(13)
                    .font_weight(500)
                    .text_color(muted)
                    .hover([text](ui::Style& s) { s.text.color = text; })
                    .on_click([cx = cx, back](const ui::MouseEvent&, ui::EventContext&) {
                        cx.with_host([&](NavigationHost& h) { h.vop_open_href(back); });
                    });
    auto app = ui::div().with_id(id("-hc-app")).flex_row().items_center().gap(6);
    // The icon name is used as written, without resolving. A name that has no icon leaves just the
    // app title.
    std::string_view icon = member_str(host, "appIcon").value_or("grid");
    if (auto svg = vop_icons::icon_svg(icon, theme.text)) {
        app.child(render_inline_svg_icon(*svg, "", 16, 16));
    }
    app.child(ui::text(expand_member(host, "appTitle").value_or("App"))
                  .font_family(theme.font_heading)
                  .text_size(14)
                  .font_weight(700)
                  .text_color(text));
    // A missing or blank href leaves the app name as plain text with no pointer. The link back, in
    // contrast, always gets a click, with "/my" as its default target.
    if (auto href = expand_member(host, "appHref"); href && !runtime::is_blank(*href)) {
        app.cursor_pointer().on_click(
            [cx = cx, href = *href](const ui::MouseEvent&, ui::EventContext&) {
                cx.with_host([&](NavigationHost& h) { h.vop_open_href(href); });
            });
    }
    auto row = ui::div()
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .child(std::move(link))
                   .child(ui::text("/").text_size(13).text_color(Color::rgb(theme.border)))
                   .child(std::move(app));
    if (auto status = expand_member(host, "statusLabel"); status && !runtime::is_blank(*status)) {
        row.child(ui::text(*status)
                      .px(8)
                      .py(2)
                      .rounded(999)
                      .bg(Color::rgb(theme.surface_muted))
                      .border(1, Color::rgb(theme.border))
                      .text_size(11)
                      .font_weight(500)
                      .text_color(muted));
    }
    return row;
}

// Adds the group buttons, with the panel of the open one, and then the plain items. Without a
// `nav` object it leaves both outputs as they were.
void Header::navigation(ui::Element& left, std::vector<ui::Element>& tabs) const {
    const core::JsonValue* nav = props.nav;
    if (!nav) return;
    const Color accent = Color::rgb(theme.accent);
    const Color text = Color::rgb(theme.text);
    const Color muted = Color::rgb(theme.text_muted);

    // One string in the node state names the open group, so at most one can be open. A missing or
    // non-text value means that none is.
    const auto* open_value = state.find(state_key::kNavGroupOpen);
    const std::string_view open_key = open_value && open_value->is_string()
                                          ? std::string_view(open_value->as_string())
                                          : std::string_view();
    if (const auto* groups = member_array(nav, "groups")) {
        for (std::size_t g = 0; g < groups->size(); ++g) {
            const auto& group = (*groups)[g];
            // The key comes from the group's position, for example "grp-0" for the first. A click
            // on another group's button writes that group's key, which closes the old panel and
            // opens the new one with a single write; a click on the open one writes "".
            const std::string key = "grp-" + std::to_string(g);
            const bool open = open_value && open_value->is_string() && open_key == key;
            const std::string index = std::to_string(g);
            // A group without a label is numbered from 1 for the reader, so the first becomes
            // "Menu 1" although its key is "grp-0".
            std::string label =
                expand_member(&group, "label").value_or("Menu " + std::to_string(g + 1));
            // The arrow belongs to the visible text only. The element's label is set separately to
            // the plain name, so the two differ on purpose.
            auto button =
                ui::text(label + " ▾")
                    .with_id(id("-navgrp-" + index))
                    .cursor_pointer()
                    .px(8)
                    .py(4)
                    .rounded(theme.radius_sm)
                    .bg(open ? Color::rgb(theme.accent_bg) : Color{})
                    .hover(hover_bg(theme.surface_muted))
                    .text_size(12)
                    .font_weight(500)
                    .text_color(open ? accent : text)
                    .label(label)
                    .expanded(open)
                    .on_click(set_state(std::string(state_key::kNavGroupOpen),
                                        core::JsonValue(open ? "" : key)));
            auto wrapper = ui::div().relative().child(std::move(button));
            if (open) {
                // This panel does not use `panel_box` because it is not positioned itself: the
                // wrapper added below carries the offset and the layer. Escape writes the empty
                // string here, since the key holds a name and not a boolean.
                auto panel = ui::div()
                                 .with_id(id("-navgrp-panel-" + index))
                                 .occlude()
                                 .role(ui::Role::Menu)
                                 .modal()
                                 .on_dismiss([close = set_state(std::string(state_key::kNavGroupOpen),
                                                                core::JsonValue(""))](
                                                 ui::EventContext& ev) { close({}, ev); })
                                 .flex_row()
                                 .items_start()
                                 .gap(16)
                                 .p(14)
                                 .rounded(theme.radius_md)
                                 .bg(Color::rgb(theme.surface))
                                 .border(1, Color::rgb(theme.border))
                                 .shadows(ui::shadow_lg());
                if (const auto* columns = member_array(&group, "columns")) {
                    for (std::size_t c = 0; c < columns->size(); ++c) {
                        const auto& column = (*columns)[c];
                        auto col = ui::div().flex_col().w(210).gap(4);
                        // The title and its underline are left out together when the column has
                        // none, and the links then start at the top.
                        if (auto title = expand_member(&column, "title")) {
                            col.child(ui::text(*title)
                                          .px(8)
                                          .padding({ui::Length::px(0), ui::Length::px(8),
                                                    ui::Length::px(4), ui::Length::px(8)})
                                          .border_widths({0, 0, 1, 0})
                                          .border_color(Color::rgb(theme.border))
                                          .text_size(10.5f)
                                          .font_weight(600)
                                          .text_color(muted));
                        }
                        if (const auto* links = member_array(&column, "items")) {
                            for (std::size_t l = 0; l < links->size(); ++l) {
                                const auto& entry = (*links)[l];
                                // Copying is not allowed for links in a panel, so an entry with
                                // neither a route nor a page gets no click.
                                auto click = route_entry(entry_target(*this, entry), false);
                                // Read before `click` is moved into the handler further down;
                                // after that move its fields must not be used.
                                const bool active = click.active;
                                auto link =
                                    ui::div()
                                        .with_id(id("-navgrp-" + index + "-" + std::to_string(c) +
                                                    "-" + std::to_string(l)))
                                        .cursor_pointer()
                                        .flex_col()
                                        .px(8)
                                        .py(6)
                                        .gap(2)
                                        .rounded(theme.radius_sm)
                                        .bg(active ? Color::rgb(theme.accent_bg) : Color{})
                                        .hover(hover_bg(theme.surface_muted))
                                        .child(ui::text(expand_member(&entry, "label").value_or(""))
                                                   .text_size(12)
                                                   .font_weight(600)
                                                   .text_color(active ? accent : text));
                                if (auto desc = expand_member(&entry, "desc")) {
                                    link.child(ui::text(*desc).text_size(10.5f).text_color(muted));
                                }
                                // Page links stop the click here because they sit inside the
                                // panel, which itself is a child of the group's wrapper.
                                if (auto handler = entry_handler(std::move(click), true)) {
                                    link.on_click(std::move(*handler));
                                }
                                col.child(std::move(link));
                            }
                        }
                        panel.child(std::move(col));
                    }
                }
                wrapper.child(ui::div()
                                  .absolute()
                                  .top(32)
                                  .left(0)
                                  .deferred(kNavPanelLayer)
                                  .child(std::move(panel)));
            }
            left.child(std::move(wrapper));
        }
    }

    const auto* items = member_array(nav, "items");
    if (!items) return;
    const bool tabs_mode = props.nav_in_tabs;
    // On a site shown in English the item labels become upper case and use the monospace font at
    // 11.5 instead of 12.5. The test is for exactly "en", so a locale such as "en-GB" does not
    // count.
    const bool site_en = site && store.page_session().locale() == "en";
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        // `visible` hides an item when it is null, `false` or a text whose expression comes out
        // false against the scope and session. A missing `visible`, or one of another type such as
        // a number, leaves the item shown.
        if (const auto* visible = member(&item, "visible")) {
            if (visible->is_null() || (visible->is_bool() && !visible->as_bool())) continue;
            if (visible->is_string() &&
                !core::eval_expr_str(visible->as_string(), scope, store.page_session().session(),
                                     core::JsonObject{})) {
                continue;
            }
        }
        // The counter `i` also runs over hidden items, so an item's id stays the same when one
        // before it is hidden or shown.
        std::string label = expand_member(&item, "label").value_or("");
        if (site_en) label = runtime::unicode_upper(label);
        // Plain items may copy: one whose target is neither a route nor a page puts the web
        // address on the clipboard, provided the address passes the clean-up.
        auto click = route_entry(entry_target(*this, item), true);
        // The author can force the highlight with `active`. The flag is taken from `click` before
        // the next line moves it away.
        const bool active = is_true(member(&item, "active")) || click.active;
        auto handler = entry_handler(std::move(click), false);
        ui::Element e;
        if (tabs_mode) {
            // The bottom border is 2 wide for active and inactive tabs alike and only its colour
            // changes, so the row keeps its height when another tab becomes current.
            e = ui::text(label)
                    .with_id(id("-navtab-" + std::to_string(i)))
                    .cursor_pointer()
                    .px(16)
                    .py(10)
                    .border_widths({0, 0, 2, 0})
                    .border_color(active ? text : Color{})
                    .text_size(13)
                    .font_weight(active ? 600 : 500)
                    .text_color(active ? text : muted)
                    .hover([text](ui::Style& s) { s.text.color = text; });
        } else {
            // The plain form marks the current item with a background, and its idle colour depends
            // on the kind of bundle: full text colour on a site, muted in other apps.
            e = ui::text(label)
                    .with_id(id("-navitem-" + std::to_string(i)))
                    .cursor_pointer()
                    .px(site ? 10 : 8)
                    .py(4)
                    .rounded(theme.radius_sm)
                    .bg(active ? Color::rgb(theme.accent_bg) : Color{})
                    .hover(hover_bg(theme.surface_muted))
                    .font_weight(500)
                    .text_size(site_en ? 11.5f : 12.5f)
                    .text_color(active ? accent
                                : site ? text
                                       : muted);
            if (site_en) e.font_family(theme.font_mono);
        }
        // Both forms receive their click here. An item with nothing to open or copy stays on the
        // bar without one.
        if (handler) e.on_click(std::move(*handler));
        if (tabs_mode) {
            tabs.push_back(std::move(e));
        } else {
            left.child(std::move(e));
        }
    }
}

// The picture shows the look that is on now, a moon while dark, and not the one a click leads to.
// The text glyph is used when the icon set has no such icon.
ui::Element Header::theme_toggle(std::size_t n) const {
    std::string_view glyph = store.page_chrome().dark() ? "☾" : "☀";
    ui::Element content = ui::text(glyph).text_size(12);
    if (auto svg = vop_icons::icon_svg(store.page_chrome().dark() ? "moon" : "sun", theme.text)) {
        content = render_inline_svg_icon(*svg, "", 15, 15);
    }
    return ui::div()
        .with_id(id("-theme-" + std::to_string(n)))
        .cursor_pointer()
        .flex()
        .size(28)
        .items_center()
        .justify_center()
        .rounded(theme.radius_sm)
        .hover(hover_bg(theme.surface_muted))
        .on_click([cx = cx](const ui::MouseEvent&, ui::EventContext&) {
            cx.with_host([](NavigationHost& h) { h.vop_toggle_theme(); });
        })
        .child(std::move(content));
}

// A drop-down whose choice lives in the node state under keys built from its position. The chosen
// value and the open flag have separate keys, so closing the menu does not touch the choice.
ui::Element Header::selector(std::size_t n, const core::JsonValue& action) const {
    const std::string index = std::to_string(n);
    const std::string val_key = state_key::header_action_key(state_key::kSelectorValuePrefix, n);
    const std::string open_key = state_key::header_action_key(state_key::kSelectorOpenPrefix, n);
    std::string current;
    // A choice stored in the state wins over the action's own `value`, which serves as the
    // starting value. If neither is text, the current value is the empty string.
    if (const auto* v = state.find(val_key); v && v->is_string()) {
        current = v->as_string();
    } else if (auto value = member_str(&action, "value")) {
        current = std::string(*value);
    }
    const bool open = is_true(state.find(open_key));
    const auto* options = member_array(&action, "options");

    // The button shows the label of the first option whose value is current, then the action's
    // `label`, then the value itself. With an option "a" labelled "Alpha", a current "a" shows
    // "Alpha"; a current "b" with the action label "Pick" shows "Pick", and with no action label
    // it shows "b".
    std::optional<std::string> shown;
    if (options) {
        for (const auto& option : *options) {
            // Comparing optionals means that an option without a `value` never matches here, not
            // even when the current value is empty.
            if (member_str(&option, "value") == std::optional<std::string_view>(current)) {
                // The search ends at the matching option even if it has no label, and the button
                // then falls back to the action's label.
                if (auto label = member_str(&option, "label")) shown = std::string(*label);
                break;
            }
        }
    }
    if (!shown) {
        if (auto label = member_str(&action, "label")) shown = std::string(*label);
    }
    auto button = ui::text(shown.value_or(current) + " ▾")
                      .with_id(id("-sel-" + index))
                      .cursor_pointer()
                      .px(8)
                      .py(3)
                      .rounded(theme.radius_sm)
                      .bg(Color::rgb(theme.surface_muted))
                      .border(1, Color::rgb(open ? theme.accent : theme.border))
                      .text_size(11)
                      .text_color(Color::rgb(theme.text))
                      .role(ui::Role::ComboBox)
                      .expanded(open)
                      .on_click(set_state(open_key, core::JsonValue(!open)));
    auto wrapper = ui::div().relative().child(std::move(button));
    if (!open) return wrapper;
    auto menu = panel_box(id("-sel-menu-" + index), 30, true, open_key).flex_col().w(160).p(5).gap(2);
    if (options) {
        for (std::size_t o = 0; o < options->size(); ++o) {
            const auto& option = (*options)[o];
            // In the rows a missing value becomes the empty string, and a missing label repeats
            // the value. An option without a value is therefore ticked while the current value is
            // empty.
            std::string value(member_str(&option, "value").value_or(""));
            std::string label(member_str(&option, "label").value_or(value));
            const bool selected = value == current;
            auto row = ui::div()
                           .with_id(id("-sel-opt-" + index + "-" + std::to_string(o)))
                           .cursor_pointer()
                           .flex_row()
                           .items_center()
                           .justify_between()
                           .px(8)
                           .py(5)
                           .rounded(theme.radius_sm)
                           .bg(selected ? Color::rgb(theme.accent_bg) : Color{})
                           .hover(hover_bg(theme.surface_muted))
                           .text_size(11.5f)
                           .text_color(Color::rgb(selected ? theme.accent : theme.text))
                           .child(ui::text(label))
                           .child(ui::text(selected ? "✓" : ""))
                           .role(ui::Role::MenuItem)
                           .label(label)
                           .checked(selected)
                           .on_click([cx = cx, id = node.id, val_key, open_key, value](
                                         const ui::MouseEvent&, ui::EventContext& ev) {
                               ev.stop_propagation();
                               // A choice is only written to the node state: first the value, then
                               // the flag that closes the menu, both in one host visit. The keys
                               // are copied into the handler because it outlives this call.
                               cx.with_host([&](NodeHost& h) {
                                   h.vop_set_node_state(id, val_key, core::JsonValue(value));
                                   h.vop_set_node_state(id, open_key, core::JsonValue(false));
                               });
                           });
            menu.child(std::move(row));
        }
    }
    return std::move(wrapper).child(std::move(menu).deferred(kMenuLayer));
}

// A globe button with a list of locale codes. Unlike the selector it keeps no choice of its own:
// the ticked row comes from the session's locale, and a click changes that through the host.
ui::Element Header::locale_switcher(std::size_t n, const core::JsonValue& action) const {
    const std::string index = std::to_string(n);
    const std::string open_key =
        state_key::header_action_key(state_key::kHeaderLocaleOpenPrefix, n);
    std::vector<std::string> codes;
    if (const auto* locales = member_array(&action, "locales")) {
        // Entries that are not text are dropped. If nothing is left, or `locales` is missing, the
        // list falls back to "en" and "zh", so it is not empty when opened.
        for (const auto& code : *locales)
            if (code.is_string()) codes.push_back(code.as_string());
    }
    if (codes.empty()) codes = {"en", "zh"};
    // The flag is read from the store's state here and used at once in the same expression, so
    // nothing keeps pointing into the returned state.
    const bool open = is_true(store.effective_state(node).find(open_key));

    ui::Element globe = ui::text("🌐").text_size(13);
    if (auto svg = vop_icons::icon_svg("globe", theme.text))
        globe = render_inline_svg_icon(*svg, "🌐", 15, 15);
    auto button = ui::div()
                      .with_id(id("-loc-btn-" + index))
                      .cursor_pointer()
                      .flex()
                      .size(28)
                      .items_center()
                      .justify_center()
                      .rounded(theme.radius_sm)
                      .hover(hover_bg(theme.surface_muted))
                      .role(ui::Role::Button)
                      .label(member_str(&action, "label").value_or("Language"))
                      .expanded(open)
                      .on_click(set_state(open_key, core::JsonValue(!open)))
                      .child(std::move(globe));
    auto wrapper = ui::div().relative().flex_row().items_center().child(std::move(button));
    if (!open) return wrapper;
    const auto* labels = member(&action, "labels");
    auto pop = panel_box(id("-loc-pop-" + index), 32, true, open_key).w(132).flex_col().p(4).gap(2);
    for (const auto& code : codes) {
        const bool current = code == store.page_session().locale();
        // A code without a text in `labels` is shown in upper case, "zh" as "ZH". The id and the
        // click keep the code as given, since the host needs it in that form.
        std::string text = member_str(labels, code).has_value()
                               ? std::string(*member_str(labels, code))
                               : runtime::unicode_upper(code);
        pop.child(ui::text(text)
                      .with_id(id("-loc-" + index + "-" + code))
                      .cursor_pointer()
                      .px(8)
                      .py(5)
                      .rounded(theme.radius_sm)
                      .bg(current ? Color::rgb(theme.accent_bg) : Color{})
                      .hover(hover_bg(theme.surface_muted))
                      .text_size(12)
                      .font_weight(current ? 600 : 400)
                      .text_color(Color::rgb(current ? theme.accent : theme.text))
                      .role(ui::Role::MenuItem)
                      .checked(current)
                      .on_click([cx = cx, id = node.id, open_key, code](const ui::MouseEvent&,
                                                                        ui::EventContext& ev) {
                          ev.stop_propagation();
                          // The list is closed before the locale is changed, so a page drawn in
                          // the new language does not start with the list open.
                          cx.with_host([&](VopHost& h) {
                              h.vop_set_node_state(id, open_key, core::JsonValue(false));
                              h.vop_set_locale(code);
                          });
                      }));
    }
    return std::move(wrapper).child(std::move(pop).deferred(kLocalePopoverLayer));
}

// The signed-in user menu's button: the avatar's side and the padding above and below it.
constexpr float kAvatarSide = 22;
// Used by both the button and the empty placeholder, as is the avatar's side. With a border of 1
// they come to 22 + 2 * 2 + 2 * 1 = 28 high, the size of the header's icon buttons; changing one
// of the two uses alone would make the header jump.
constexpr float kMenuButtonPadY = 2;

// Draws one of three things: an empty placeholder while the session is unknown but awaited, a
// sign-in button when nobody is signed in, or the avatar button with its menu. The order matters,
// because a session that is still awaited would otherwise show the sign-in button for a moment.
ui::Element Header::user_menu(std::size_t n, const core::JsonValue& action) const {
    const std::string index = std::to_string(n);
    const auto* authenticated = store.page_session().session().find("authenticated");
    // Nobody named yet: the menu's place is kept empty at its height, so nothing moves when the
    // answer comes.
    if (!store.page_session().session_known() && store.page_session().session_awaited())
        return ui::div()
            .flex_row()
            .py(kMenuButtonPadY)
            .border(1, Color{0, 0, 0, 0})
            .child(ui::div().w(0).h(kAvatarSide));
    // A missing flag counts as signed out. A session that is unknown and not awaited also ends
    // here, so the user can still sign in.
    if (!is_true(authenticated)) {
        const Color accent = Color::rgb(theme.accent);
        return ui::text(
                   session_header::user_menu_label(&action, store.page_session().locale(), "login"))
            .with_id(id("-user-menu-login-" + index))
            .cursor_pointer()
            .px(9)
            .py(3)
            .rounded(theme.radius_sm)
            .bg(Color::rgb(theme.surface_muted))
            .border(1, Color::rgb(theme.border))
            .hover([accent](ui::Style& s) {
                s.border_color = {accent, accent, accent, accent};
            })
            .text_size(11)
            .font_weight(500)
            .text_color(Color::rgb(theme.text))
            .on_click([cx = cx](const ui::MouseEvent&, ui::EventContext& ev) {
                ev.stop_propagation();
                cx.with_host([](NavigationHost& h) { h.vop_open_login(); });
            });
    }
    // The display name is used when it is not empty, then the `did`. If neither is there the name
    // stays empty: the button is then labelled "Account", while the head of the open menu shows
    // the empty name.
    std::string name;
    if (auto display = store.page_session().session().find("displayName");
        display && display->is_string() && !display->as_string().empty()) {
        name = display->as_string();
    } else if (auto did = store.page_session().session().find("did"); did && did->is_string()) {
        name = did->as_string();
    }
    const bool open = is_true(state.find(state_key::kUserMenuOpen));
    auto avatar = ui::div()
                      .flex_row()
                      .size(kAvatarSide)
                      .rounded(999)
                      .items_center()
                      .justify_center()
                      .bg(Color::rgb(theme.accent))
                      .child(ui::text(session_header::user_initials(name))
                                 .text_size(9.5f)
                                 .font_weight(700)
                                 .text_color(Color::rgb(theme.on_accent)));
    auto button = ui::div()
                      .with_id(id("-user-menu-" + index))
                      .cursor_pointer()
                      .flex_row()
                      .items_center()
                      .gap(4)
                      .px(3)
                      .py(kMenuButtonPadY)
                      .rounded(999)
                      .border(1, Color::rgb(open ? theme.accent : theme.border))
                      .role(ui::Role::Button)
                      .label(name.empty() ? std::string("Account") : name)
                      .expanded(open)
                      .on_click(set_state(std::string(state_key::kUserMenuOpen),
                                          core::JsonValue(!open)))
                      .child(std::move(avatar))
                      .child(ui::text("▾")
                                 .text_size(10)
                                 .text_color(Color::rgb(theme.text_muted))
                                 .padding({ui::Length::px(0), ui::Length::px(4), ui::Length::px(0),
                                           ui::Length::px(0)}));
    auto wrapper = ui::div().relative().child(std::move(button));
    if (!open) return wrapper;

    // A function and not a stored element, because each divider is moved into the panel and the
    // next one has to be made afresh.
    auto divider = [&] {
        return ui::div().h(1).w_full().bg(Color::rgb(theme.border)).my(ui::Length::px(3));
    };
    auto head = ui::div().flex_row().items_center().justify_between().gap(8).px(8).py(7).child(
        ui::text(name).text_size(12).font_weight(600).text_color(Color::rgb(theme.text)));
    // The role passes through the text lookup with the session's locale before it is shown.
    // Without a role in the session the head holds only the name.
    if (auto role = store.page_session().session().find("role"); role && role->is_string()) {
        head.child(ui::text(std::string(ui_text(role->as_string(), store.page_session().locale())))
                       .px(7)
                       .py(1.5f)
                       .rounded(999)
                       .bg(Color::rgb(theme.accent_bg))
                       .text_size(10)
                       .font_weight(600)
                       .text_color(Color::rgb(theme.accent)));
    }
    auto panel = panel_box(id("-user-menu-panel-" + index), 34, true,
                           std::string(state_key::kUserMenuOpen))
                     .flex_col()
                     .w(230)
                     .p(6)
                     .gap(2)
                     .child(std::move(head))
                     .child(divider());
    // The list is not const because the targets of its items are moved out in the loop below. It
    // is built only for an open menu, since a closed one has returned already.
    auto entries = session_header::user_menu_entries(
        &action, store.page_session().session(), store.page_session().locale(),
        store.user_menu_page_ctx(auth::login_hostname()));
    // `r` counts separators and section titles as well, so it gives the row's place in the whole
    // menu. In a menu of a title followed by two items, the items' ids end in 1 and 2.
    for (std::size_t r = 0; r < entries.size(); ++r) {
        if (std::holds_alternative<session_header::UserMenuEntry::Separator>(entries[r].row)) {
            panel.child(divider());
            continue;
        }
        if (const auto* title =
                std::get_if<session_header::UserMenuEntry::SectionTitle>(&entries[r].row)) {
            panel.child(ui::text(title->text)
                            .text_size(10.5f)
                            .font_weight(600)
                            .text_color(Color::rgb(theme.text_muted))
                            .padding({ui::Length::px(4), ui::Length::px(8), ui::Length::px(2),
                                      ui::Length::px(8)}));
            continue;
        }
        // `std::get` throws if the row holds something else. This works because separators and
        // titles have both moved on to the next row above, so a new kind of row needs its own
        // branch before this line.
        auto& entry = std::get<session_header::UserMenuEntry::Item>(entries[r].row);
        // One colour serves the text and the icon. The icon gets it through the lookup and would
        // not follow a later change of the row's text colour.
        const std::uint32_t colour = entry.danger ? theme.danger : theme.text;
        auto row = ui::div()
                       .with_id(id("-um-item-" + index + "-" + std::to_string(r)))
                       .cursor_pointer()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .px(8)
                       .py(6)
                       .rounded(theme.radius_sm)
                       .hover(hover_bg(theme.surface_muted))
                       .text_size(12)
                       .text_color(Color::rgb(colour));
        if (entry.icon) {
            if (auto svg = vop_icons::icon_svg(*entry.icon, colour)) {
                row.child(render_inline_svg_icon(*svg, "", 14, 14));
            }
        }
        row.child(ui::text(entry.label));
        if (entry.badge) {
            // The automatic left margin takes up the free space in the row and so pushes the badge
            // to the right end, whatever the length of the label.
            row.child(ui::text(*entry.badge)
                          .margin({ui::Length::px(0), ui::Length::px(0), ui::Length::px(0),
                                   ui::Length::automatic()})
                          .px(6)
                          .rounded(999)
                          .bg(Color::rgb(theme.accent_bg))
                          .text_size(10)
                          .text_color(Color::rgb(theme.accent)));
        }
        // The target is moved into shared, constant storage so that the handler and the host can
        // hold the same object without copying it. `entry.target` must not be read after this
        // line.
        auto target = std::make_shared<const UserMenuTarget>(std::move(entry.target));
        row.role(ui::Role::MenuItem);
        row.on_click([cx = cx, id = node.id, target](const ui::MouseEvent&, ui::EventContext& ev) {
            ev.stop_propagation();
            // The menu is closed first, whatever the row does. An href is opened, a sign-out logs
            // out and a row without an action does no more than close the menu; any other kind of
            // action is passed whole to the host, so a newly added kind ends up there too.
            cx.with_host([&](VopHost& h) {
                h.vop_set_node_state(id, std::string(state_key::kUserMenuOpen),
                                     core::JsonValue(false));
                if (const auto* href = std::get_if<UserMenuTarget::Href>(&target->action)) {
                    h.vop_open_href(href->href);
                } else if (std::holds_alternative<UserMenuTarget::SignOut>(target->action)) {
                    h.vop_logout();
                } else if (!std::holds_alternative<UserMenuTarget::NoAction>(target->action)) {
                    h.vop_user_menu_item(target);
                }
            });
        });
        panel.child(std::move(row));
    }
    return std::move(wrapper).child(std::move(panel).deferred(kMenuLayer));
}

// Builds the right end of the bar from the header's actions, left to right in list order.
ui::Element Header::right_cluster() const {
    auto right = ui::div().flex_row().items_center().gap(8);
    const runtime::PropReader read(node, store);
    // `actions` and `userMenu` are merged into one list first, so the loop below handles a user
    // menu like any other action.
    auto actions =
        session_header::normalize_user_menu_actions(read.json("actions"), read.json("userMenu"));
    // No list at all gives a single plain theme button. A list that exists but is empty is not the
    // same: it goes through the loop and leaves the cluster empty.
    if (!actions) {
        return std::move(right).child(
            ui::text(store.page_chrome().dark() ? "☾" : "☀")
                .with_id(id("-theme"))
                .cursor_pointer()
                .px(7)
                .py(3)
                .rounded(theme.radius_sm)
                .bg(Color::rgb(theme.surface_muted))
                .text_size(11)
                .text_color(Color::rgb(theme.text))
                .on_click([cx = cx](const ui::MouseEvent&, ui::EventContext&) {
                    cx.with_host([](NavigationHost& h) { h.vop_toggle_theme(); });
                }));
    }
    // `n` counts all actions, skipped ones included, and goes into the state keys. Moving a
    // selector to another place in the list therefore detaches it from the value stored under its
    // old place.
    for (std::size_t n = 0; n < actions->size(); ++n) {
        const auto& action = (*actions)[n];
        auto kind = member_str(&action, "kind");
        // Actions without a kind are passed over, and a kind that no branch names draws nothing.
        // The gap in the numbers is kept.
        if (!kind) continue;
        if (*kind == "selector") {
            right.child(selector(n, action));
        } else if (*kind == "user-menu") {
            right.child(user_menu(n, action));
        } else if (*kind == "theme-toggle") {
            right.child(theme_toggle(n));
        } else if (*kind == "external-link") {
            std::string label(member_str(&action, "label").value_or("Link"));
            right.child(ui::text(label + " ↗")
                            .px(7)
                            .py(3)
                            .rounded(theme.radius_sm)
                            .bg(Color::rgb(theme.surface_muted))
                            .text_size(11)
                            .text_color(Color::rgb(theme.text_muted)));
        } else if (*kind == "locale-switcher") {
            right.child(locale_switcher(n, action));
        }
    }
    return right;
}

}  // namespace

// Gathers the state and props into one `Header`, then builds the bar and, if needed, a row of tabs
// under it. The left cluster has to be built before the tabs are tested, because `navigation`
// fills them.
ui::Element render_app_header(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx) {
    // The values follow the order of the fields in `Header`. The object refers to this function's
    // own `theme` copy and to the arguments, so it stays local.
    const Header h{node,
                   store,
                   theme,
                   scope,
                   cx,
                   store.effective_state(node),
                   store.bundle().is_site,
                   read_app_header_props(runtime::PropReader(node, store))};

    const core::JsonValue* brand = h.props.brand;
    // This tests whether the texts exist, not whether a logo picture can be drawn, so the left
    // cluster does not come and go with the picture.
    const bool has_brand_text = brand && (member_str(brand, "title") ||
                                          brand_logo_text(*brand, store.page_chrome().dark()));
    const core::JsonValue* nav = h.props.nav;
    const auto* nav_items = member_array(nav, "items");
    // The left cluster is built for a brand title or logo text, a host context or at least one
    // navigation item. Otherwise `navigation` is not called, `tabs` stays empty and the bar holds
    // just the right cluster.
    const bool keeps_left =
        has_brand_text || h.props.host_context || (nav_items && !nav_items->empty());

    auto bar = ui::div().flex_row().shrink(0).items_center().justify_between().gap(8);
    const auto* style = h.props.style;
    // Each default gives way to one exact word, and a missing `style` object keeps them all.
    // "auto" drops the padding together with the full width, so the bar shrinks to its content.
    if (member_str(style, "width") != "auto") bar.w_full().px(14).py(8);
    if (member_str(style, "background") != "transparent") bar.bg(ui::Color::rgb(theme.surface));
    if (member_str(style, "borderBottom") != "none") {
        bar.border_widths({0, 0, 1, 0}).border_color(ui::Color::rgb(theme.border));
    }

    std::vector<ui::Element> tabs;
    if (keeps_left) {
        auto left = ui::div().flex_row().items_center().gap(10);
        // The arrow needs a page to go back to. With a host context it is left out even then,
        // because that row brings its own link back.
        if (!store.page_session().history().empty() && !h.props.host_context) {
            const ui::Color accent = ui::Color::rgb(theme.accent);
            left.child(ui::text("←")
                           .with_id(h.id("-back-btn"))
                           .cursor_pointer()
                           .px(8)
                           .py(3)
                           .rounded(theme.radius_sm)
                           .bg(ui::Color::rgb(theme.surface_muted))
                           .border(1, ui::Color::rgb(theme.border))
                           .hover([accent](ui::Style& s) {
                               s.border_color = {accent, accent, accent, accent};
                           })
                           .text_size(11.5f)
                           .font_weight(600)
                           .text_color(ui::Color::rgb(theme.text))
                           .on_click([cx](const ui::MouseEvent&, ui::EventContext&) {
                               cx.with_host([](NavigationHost& host) { host.vop_navigate_back(); });
                           }));
        }
        // The order of these calls is the order on screen: arrow, brand, breadcrumb, navigation.
        if (auto block = h.brand_block()) left.child(std::move(*block));
        if (auto row = h.host_context_row()) left.child(std::move(*row));
        h.navigation(left, tabs);
        bar.child(std::move(left));
    }
    bar.child(h.right_cluster());
    // Besides the normal placement this also covers a tab placement in which no item is visible:
    // the header is then the bar alone, without an empty row and its border.
    if (tabs.empty()) return bar;
    auto tab_row = ui::div()
                       .flex_row()
                       .items(ui::Align::End)
                       .gap(4)
                       .w_full()
                       .px(24)
                       .bg(ui::Color::rgb(theme.surface))
                       .border_widths({0, 0, 1, 0})
                       .border_color(ui::Color::rgb(theme.border));
    // The tabs were collected in item order and are moved in that order; `tabs` holds only spent
    // elements afterwards.
    for (auto& tab : tabs) tab_row.child(std::move(tab));
    return ui::div().flex_col().shrink(0).w_full().child(std::move(bar)).child(std::move(tab_row));
}

}  // namespace renderer
