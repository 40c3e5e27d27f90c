/*
 * Turns what a node declares into a single click action and binds it to the node's element. Click
 * steps win; the href is read only when there are none, and is then sorted into a navigation step,
 * a text to copy or an in-app path. The action is settled before any click and moved into the
 * handler, which therefore works with the arguments and href of that moment.
 */
#include "render/renderer/view_click.hpp"

#include "render/renderer/context_flags.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/site_reader/nav_target.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

// The href's click: a page to navigate to, a link to copy or an in-app path to open.
void route_href(ViewClick& click, runtime::PageView store, std::string_view href) {
    // "//host/page" starts with a slash but names another host, so it is kept out of the in-app
    // paths.
    if (href.empty() || !href.starts_with('/') || href.starts_with("//")) {
        if (auto target = site_reader::resolve_site_or_app_nav_target(store, href))
            click.steps.push_back(make_page_nav_step(*target));
        else
            click.copy_text = sanitize_clipboard_http_url(href);
        return;
    }
    if (href.starts_with("/api/hox/raw?")) {
        click.copy_text = sanitize_view_hox_raw_href(href);
        return;
    }
    // A path with a control character leaves the action empty, and `view_click_action` then
    // reports no click.
    if (!runtime::has_control_char(href)) click.href = std::string(href);
}

}  // namespace

std::optional<ViewClick> view_click_action(const VopJsonNode& node, runtime::PageView store,
                                           const core::JsonObject& scope,
                                           const core::JsonObject& ctx,
                                           const core::JsonObject& child_ctx) {
    if (read_context_flags(ctx).list_handled_click_node == node.id) return std::nullopt;
    ViewClick click{.origin = node.id};
    if (node.events)
        if (auto it = node.events->find("click"); it != node.events->end())
            click.steps = it->second.steps();
    if (click.steps.empty()) {
        auto href = runtime::PropReader(node, store).raw_text("href");
        if (!href) return std::nullopt;
        // Arguments are filled in before routing, so their values can decide which kind of link
        // this is.
        auto expanded = store.resolve_str_with_args(*href, scope, child_ctx);
        route_href(click, store, runtime::trim_unicode_whitespace(expanded));
    }
    if (click.steps.empty() && !click.href && !click.copy_text) return std::nullopt;
    click.args = child_ctx;
    return click;
}

void attach_view_click(ui::Element& el, ViewClick click, const UiCx& cx) {
    el.on_click([click = std::move(click), cx](const ui::MouseEvent&, ui::EventContext& ev) {
        // The handler may outlive the host, so it holds a weak reference and does nothing once the
        // host is gone.
        auto host = cx.host.lock();
        if (!host) return;
        if (!click.steps.empty()) {
            host->vop_dispatch_events(click.origin, click.steps, click.args);
            return;
        }
        ev.stop_propagation();
        if (click.href)
            host->vop_open_href(*click.href);
        else if (click.copy_text)
            ev.write_clipboard(*click.copy_text);
    });
}

}  // namespace renderer
