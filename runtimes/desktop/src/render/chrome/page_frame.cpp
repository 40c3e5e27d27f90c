/*
 * Assembles one page from its outer frame inwards. render_vop_page picks the tree to draw (page,
 * wrapper or sign-in), renders it, and then adds further layers to the same page element: ambient
 * effects, overlays, the toast and the context chat. Their state lives in the store and is read
 * afresh at each render, while the click and drag handlers change it through the host. The chat
 * panel and ambient layers come from hooks that may be unset, so each is tested before it is
 * called.
 */
#include "render/chrome/page_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/language.hpp"
#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_render_memo.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/surfaces.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/window_manager/wm_drag.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_node_types.hpp"
#include "runtime/page_records.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_gesture_views.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"

namespace renderer {
namespace {

using ui::rgb;

ui::Element chat_button(const VopTheme& theme, const UiCx& cx) {
    // Exactly enough for '#', six hex digits and the terminator. The mask keeps the value within
    // six digits; any higher bits would lengthen the text and snprintf would cut off its end.
    char stroke[8];
    std::snprintf(stroke, sizeof stroke, "#%06x", theme.on_accent & 0xFFFFFF);
    std::string svg = std::string(
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"21\" height=\"21\" "
                          "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"") +
                      stroke +
                      "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
                      "<path d=\"M7.9 20A9 9 0 1 0 4 16.1L2 22Z\"/></svg>";
    ui::Element icon = render_inline_svg_icon(svg, "💬", 21, 21);
    std::uint32_t hover = blend_rgb(theme.accent, theme.text, 0.86f);
    return ui::div()
        .with_id("vop-context-chat-fab")
        .absolute()
        .bottom(24)
        .right(24)
        .size(48)
        .rounded(999)
        .flex()
        .items_center()
        .justify_center()
        .bg(rgb(theme.accent))
        .text_color(rgb(theme.on_accent))
        .shadows(ui::shadow_lg())
        .cursor_pointer()
        .hover([c = rgb(hover)](ui::Style& s) { s.background = c; })
        .on_click([cx](const ui::MouseEvent&, ui::EventContext&) {
            cx.with_host([](ChatHost& h) { h.vop_toggle_context_chat(); });
        })
        .child(std::move(icon));
}

// A failure's toast says what happened in words; the technical text behind them is one click
// away, under a Details control that keeps the toast up while it is open.
// A failure's toast stays until its Dismiss control is clicked.
ui::Element with_dismiss(ui::Element body, const PageToast& toast, const UiCx& cx,
                         std::string_view locale) {
    // Toasts that expire by themselves get no Dismiss control and are passed through unchanged.
    if (!toast.stays()) return body;
    auto dismiss = ui::text(std::string(ui_text("Dismiss", locale)))
                       .with_id("vop-toast-dismiss")
                       .role(ui::Role::Button)
                       .cursor_pointer()
                       .font_weight(600)
                       .text_size(11.5f)
                       .on_click([cx](const ui::MouseEvent&, ui::EventContext& e) {
                           // Keeps the click on the control from also reaching handlers further up
                           // the tree.
                           e.stop_propagation();
                           cx.with_host([](NodeHost& h) {
                               // Dismissing does not remove the toast record. It sets a flag in
                               // the state of the toast's node, and render_vop_page leaves the
                               // toast out while the store reports it as dismissed.
                               h.vop_set_node_state(std::string(kToastNodeId),
                                                    std::string(runtime::state_key::kDismissed),
                                                    core::JsonValue(true));
                           });
                       });
    return ui::div().flex_row().items_start().gap(14).child(std::move(body)).child(std::move(dismiss));
}

// Gives one of three shapes: bare text for a short-lived toast without detail, wrapped text with
// Dismiss for one that stays, and text with a Details control when there is technical detail.
ui::Element toast_body(const PageToast& toast, bool details_open, const VopTheme& theme,
                       const UiCx& cx, std::string_view locale) {
    if (toast.detail.empty()) {
        if (!toast.stays()) return ui::text(toast.text);
        return with_dismiss(ui::text(toast.text).break_words().max_w(560), toast, cx, locale);
    }
    const auto label = ui_text(details_open ? "Hide details" : "Details", locale);
    auto details = ui::text(std::string(label))
                       .with_id("vop-toast-details")
                       .role(ui::Role::Button)
                       .cursor_pointer()
                       .font_weight(600)
                       .text_size(11.5f)
                       .on_click([cx, details_open](const ui::MouseEvent&, ui::EventContext& e) {
                           e.stop_propagation();
                           cx.with_host([&](NodeHost& h) {
                               // Writes the opposite of the state this toast was drawn with. The
                               // value is captured at render time, so the caption that was clicked
                               // and the effect of the click agree.
                               h.vop_set_node_state(std::string(kToastNodeId),
                                                    std::string(runtime::state_key::kDetailsOpen),
                                                    core::JsonValue(!details_open));
                           });
                       });
    auto body = ui::div().flex_col().gap(4).max_w(560).child(
        ui::div().flex_row().items_center().gap(12).child(ui::text(toast.text).break_words()).child(
            std::move(details)));
    if (details_open)
        body.child(ui::text(toast.detail)
                       .with_id("vop-toast-detail")
                       .break_words()
                       .font_family(theme.font_mono)
                       .text_size(11)
                       .text_color(rgb(theme.text_muted)));
    return with_dismiss(std::move(body), toast, cx, locale);
}

ui::Element toast_layer(const PageToast& toast, bool details_open, const VopTheme& theme,
                        const UiCx& cx, std::string_view locale) {
    // One colour serves both border and text. An intent other than error, danger or success keeps
    // the normal text colour.
    std::uint32_t accent = theme.text;
    if (toast.intent == "error" || toast.intent == "danger")
        accent = theme.danger;
    else if (toast.intent == "success")
        accent = theme.success;
    // The outer box spans the full page width just to centre the toast, whatever its size. The
    // styling, the id and occlude() belong to the inner box, so the empty strip beside the toast
    // has none of them.
    return ui::div()
        .absolute()
        .bottom(24)
        .left(0)
        .right(0)
        .flex_row()
        .justify_center()
        .deferred(30)
        .child(ui::div()
                   .with_id("vop-toast")
                   .px(14)
                   .py(8)
                   .rounded(theme.radius_md)
                   .bg(rgb(theme.surface))
                   .border(1, rgb(accent))
                   .shadows(ui::shadow_lg())
                   .text_size(12.5f)
                   .text_color(rgb(accent))
                   .occlude()
                   .child(toast_body(toast, details_open, theme, cx, locale)));
}

// The listeners of the drags other renderers start, attached only while their drag runs: moves
// and left-button releases wherever they land, so a drag follows the pointer over the rail,
// over a pressed control or outside the window, and still ends when let go there.
void attach_drag_listeners(ui::Element& page, runtime::PageView store, const UiCx& cx) {
    // The three flags are sampled at render time and captured by the handlers, which therefore
    // serve the drags that were running when this page was built. A drag that starts later gets
    // its listeners at the next render.
    const bool panel = store.chat_dock().panel_drag().has_value();
    const bool swipe = store.gesture_views().swipe_drag() != nullptr;
    const bool globe = store.gesture_views().globe_drag() != nullptr;
    if (!panel && !swipe && !globe) return;
    const float inset = store.page_chrome().page_rail_width();
    page.on_move_anywhere([cx, inset, panel, swipe, globe](const ui::MouseEvent& e,
                                                           ui::EventContext& ev) {
        auto viewport = ev.surface().viewport();
        cx.with_host([&](GestureHost& h) {
            // The chat panel works in page coordinates, so the rail's width is taken off. With a
            // rail of 60 and a window of 1200, a pointer at 500 becomes 440 in a width of 1140,
            // and a pointer over the rail becomes 0. Swipe and globe drags receive the pointer's x
            // as it is.
            if (panel)
                h.vop_update_context_chat_drag(std::max(e.position.x - inset, 0.f), e.position.y,
                                               std::max(viewport.width - inset, 320.f),
                                               viewport.height);
            if (swipe) h.vop_update_swipe_drag(e.left_held, e.position.x);
            if (globe) h.vop_update_globe_drag(e.left_held, e.position.x, e.position.y);
        });
    });
    page.on_release_anywhere(ui::MouseButton::Left,
                             [cx, panel, swipe, globe](const ui::MouseEvent& e, ui::EventContext&) {
                                 cx.with_host([&](GestureHost& h) {
                                     // The panel's drag ends without a position, so it rests on
                                     // the last move reported. The swipe is given the x where the
                                     // button was let go.
                                     if (panel) h.vop_end_context_chat_drag();
                                     if (swipe) h.vop_end_swipe_drag(e.position.x);
                                     // A release is a move without the button: it ends the drag.
                                     if (globe)
                                         h.vop_update_globe_drag(false, e.position.x, e.position.y);
                                 });
                             });
}

// The open context chat over the page: a sidebar against the right edge, or a free window that
// sits 24 px from the bottom-right corner until the user moves or resizes it.
ui::Element floating_chat_panel(runtime::PageView store, ui::Element panel) {
    auto box = ui::div().absolute().shadows(ui::shadow_xl());
    // Any mode other than overlay is laid out as a free window here. The docked panel does not
    // come this way, because render_vop_page places it beside the body.
    if (store.chat_dock().panel_mode() == kChatPanelOverlay) {
        box.top(0).bottom(0).right(0).w(std::clamp(store.chat_dock().dock_width(), 320.f, 760.f));
    } else {
        const PanelRect& rect = store.chat_dock().panel_rect();
        // The stored size is limited as it is drawn, without writing it back: a width of 200 shows
        // as 320, a height of 900 as 820.
        box.w(std::clamp(rect.width, 320.f, 760.f)).h(std::clamp(rect.height, 320.f, 820.f));
        if (store.chat_dock().panel_moved()) {
            // Keeps the window at least 8 px from the left and top edges, so an x of -40 is drawn
            // at 8. The right and bottom edges are not limited here.
            box.left(std::max(rect.x, 8.f)).top(std::max(rect.y, 8.f));
        } else {
            box.right(24).bottom(24);
        }
    }
    return box.child(std::move(panel));
}

// The page body scrolls in the innermost scroll area around the content slot: a wrapper that
// scrolls its own main area holds the page there, and the page's scroll handle must follow it so
// that navigation and anchors move what the user sees. Null when no area around the slot scrolls.
ui::Element* page_scroller(ui::Element& el, bool& found) {
    // A null result can mean that the slot is not below this element, or that it is but nothing
    // around it scrolls so far. found tells the two apart. The result points into the tree that
    // was passed in, so it has to be used before that tree is moved.
    auto scrolls = [](const ui::Element& e) { return e.style.overflow_y == ui::Overflow::Scroll; };
    if (el.id == "vop-wrapper-content-slot") {
        found = true;
        return scrolls(el) ? &el : nullptr;
    }
    for (auto& child : el.children) {
        // Searches depth first and stops at the first slot. On the way back the innermost scroller
        // wins: for a scrolling main that holds a plain column with the slot, slot and column both
        // give null and main returns itself.
        ui::Element* inner = page_scroller(child, found);
        if (found) return inner ? inner : scrolls(el) ? &el : nullptr;
    }
    return nullptr;
}

}  // namespace

// One set for the whole program, created at the first call. Callers get a reference, so hooks
// assigned through it are seen by later renders.
PageFrameHooks& page_frame_hooks() {
    static PageFrameHooks hooks;
    return hooks;
}

// True only for a wrapped page without a channel chat of its own, when the manifest configures the
// chat, does not disable it and does not exclude the current page. A true result also means that
// manifest.context_chat holds a value, which render_vop_page relies on when it dereferences it.
bool context_chat_available(runtime::PageView store) {
    if (!store.active_page_uses_wrapper() || store.page_has_dedicated_channel_chat()) return false;
    const auto& config = store.bundle().manifest.context_chat;
    if (!config || config->enabled == false) return false;
    const auto& excluded = config->exclude_pages;
    return std::find(excluded.begin(), excluded.end(), store.page_session().current_page()) ==
           excluded.end();
}

ui::Element render_vop_page(runtime::PageView store, const UiCx& cx) {
    // Not mentioned again by name; it exists from before the first node is drawn until the
    // function returns.
    PageRenderMemo memo;
    VopTheme theme = page_theme(store);
    // Requires both a page that uses the wrapper and a bundle that has one. The dereferences of
    // the wrapper further down depend on this.
    bool wrapped = store.active_page_uses_wrapper() && store.bundle().wrapper;
    bool blocked = store.page_blocked_by_access();

    // Declared outside the branch because root, and later the overlay list, point into this tree.
    // It has to live until the page is finished.
    std::optional<VopJsonNode> sign_in;
    const VopJsonNode* root = nullptr;
    if (blocked) {
        // Without a peer there is no sign-in tree to build, so a blocked page shows nothing but
        // its background.
        if (!store.page_session().peer()) return ui::div().grow(1).size_full().bg(rgb(theme.bg));
        sign_in = store.build_peer_page_sign_in_tree(wrapped);
        root = &*sign_in;
    } else {
        root = store.active_page_root();
        if (!root)
            return ui::div()
                .grow(1)
                .flex()
                .items_center()
                .justify_center()
                .bg(rgb(theme.bg))
                .text_color(rgb(theme.text_muted))
                .child(ui::text("No active VOP page loaded"));
    }

    // Kept in locals because the overlays are rendered much later with the same scopes: the page's
    // with root_state, the wrapper's with wrapper_state.
    auto root_state = store.effective_state(*root);
    ui::Element content;
    core::JsonObject wrapper_state;
    if (wrapped) {
        wrapper_state = store.effective_state(*store.bundle().wrapper);
        core::JsonObject ctx;
        // Set only when rendering starts at the wrapper. A page drawn without one starts with an
        // empty context, so this flag is not set for a content slot there.
        set_context_flag(ctx, context_key::kAllowContentSlot);
        content =
            render_vop_node_with_ctx(*store.bundle().wrapper, store, theme, wrapper_state, ctx, cx);
    } else {
        content = render_vop_node_with_ctx(*root, store, theme, root_state, core::JsonObject{}, cx);
    }

    std::vector<const VopJsonNode*> page_overlays, wrapper_overlays;
    // The scan of the page's node types (the page and its wrapper) says whether there is any
    // overlay to look for, where walking for them visited every row of a long list at each
    // rebuild. A sign-in page stands in for the page and is not in that scan.
    if (blocked || store.active_page_node_types().holds("overlay")) {
        collect_overlay_nodes(*root, page_overlays);
        if (wrapped) collect_overlay_nodes(*store.bundle().wrapper, wrapper_overlays);
    }

    auto page = ui::div().flex_col().relative().grow(1).size_full().font_family(theme.font_body);
    if (theme.editorial)
        page.bg_gradient(
            180, {{rgb(blend_rgb(theme.accent, theme.bg, 0.07f)), 0}, {rgb(theme.bg), 0.42f}});
    else
        page.bg(rgb(theme.bg));

    attach_drag_listeners(page, store, cx);
    attach_wm_window_drag(page, store, cx);

    ui::Element body = std::move(content);
    // Unwrapped pages skip this step, and so do wrapped ones whose root counts as a shell, unless
    // access is blocked. Their body keeps its own scrolling and is not given the page's scroll
    // handle here.
    if (wrapped && (blocked || !is_shell_root(*root, store))) {
        bool found = false;
        ui::Element* inner = page_scroller(body, found);
        // Has to happen before the body is moved into the new box, since inner points into it.
        // Afterwards inner serves only as a yes or no.
        if (inner) inner->scroll_handle = store.view_tables().page_scroll();
        body = ui::div()
                   .with_id("vop-page-scroll-viewport")
                   .flex_col()
                   .grow(1)
                   .size_full()
                   .min_w(0)
                   .min_h(0)
                   .overflow_y_scroll()
                   .child(std::move(body));
        // The outer box takes the page's handle only if no inner area did, so exactly one element
        // carries it from here.
        if (!inner) body.scroll_handle = store.view_tables().page_scroll();
    }

    bool chat = context_chat_available(store);
    const auto& hooks = page_frame_hooks();
    page.text_color(rgb(theme.text)).overflow_hidden();
    bool docked =
        chat && store.chat_dock().is_open() && store.chat_dock().panel_mode() == kChatPanelDock;
    if (docked) {
        // The page column may shrink below its content's width because of min_w(0), which makes
        // room for the panel. If the panel hook is unset the row holds the page alone.
        auto row = ui::div().flex_row().grow(1).size_full().min_w(0).min_h(0).child(
            ui::div().flex_col().grow(1).min_w(0).min_h(0).overflow_hidden().child(
                std::move(body)));
        if (hooks.context_chat_panel)
            row.child(
                hooks.context_chat_panel(*store.bundle().manifest.context_chat, store, theme, cx));
        page.child(std::move(row));
    } else {
        page.child(std::move(body));
    }

    if (auto ambient = store.active_overlay_ambient_node()) {
        std::string intensity = "dappled";
        // The preset is looked up by the ambient node's id; a node without an entry keeps the
        // default.
        if (auto it = store.gesture_views().ambient_presets().find(ambient->node_id);
            it != store.gesture_views().ambient_presets().end())
            intensity = it->second;
        if (hooks.ambient_fx_layer)
            if (auto layer =
                    hooks.ambient_fx_layer(ambient->ambient, intensity, store.page_chrome().dark(),
                                           store.page_chrome().ambient_phase(), ambient->opacity))
                page.child(std::move(*layer));
        if (ambient->controls && hooks.ambient_hud) {
            bool zh = store.page_session().locale().size() >= 2 &&
                      store.page_session().language() == core::Language::zh;
            page.child(ui::div().absolute().bottom(24).left(24).child(
                hooks.ambient_hud(ambient->node_id, ambient->ambient, intensity, zh, theme, cx)));
        }
    }

    auto add_overlays = [&](const std::vector<const VopJsonNode*>& nodes,
                            const core::JsonObject& scope) {
        for (const auto* node : nodes) {
            auto kind = overlay_kind(runtime::PropReader(*node, store)).value_or("dialog");
            // These three kinds are not drawn by the page frame. An overlay without a kind counts
            // as a dialog and is skipped as well.
            if (kind == "dialog" || kind == "lightbox" || kind == "spotlight") continue;
            page.child(render_overlay(*node, store, theme, scope, cx));
        }
    };
    // Page overlays go in before the wrapper's, each with the state of the tree it came from. A
    // node is not looked up in the other tree's scope.
    add_overlays(page_overlays, root_state);
    add_overlays(wrapper_overlays, wrapper_state);

    if (store.page_chrome().toast()) {
        // Age is measured when the page is built, so an expired toast disappears with the next
        // render after its time. A toast with detail gets the longer of the two named limits'
        // roles, kDetailedToastAge, in place of kToastSeconds.
        double age =
            std::chrono::duration<double>(store.env().now() - store.page_chrome().toast()->shown_at)
                .count();
        const bool details_open = store.toast_details_open();
        const double shown_for = store.page_chrome().toast()->detail.empty()
                                     ? kToastSeconds
                                     : std::chrono::duration<double>(kDetailedToastAge).count();
        const PageToast& toast = *store.page_chrome().toast();
        // Dismissal overrides everything else. Otherwise one reason is enough: the toast is still
        // young, it is of the kind that stays, or its details are open. Open details count only if
        // there is detail text to show.
        if (!store.toast_dismissed() &&
            (age < shown_for || toast.stays() || (details_open && !toast.detail.empty())))
            page.child(toast_layer(*store.page_chrome().toast(), details_open, theme, cx,
                                   store.page_session().locale()));
    }

    // A closed chat shows the round button and an open one that is not docked floats over the
    // page. The docked panel is already in the row beside the body, so adding it here would show
    // it twice.
    if (chat && !store.chat_dock().is_open()) {
        page.child(chat_button(theme, cx));
    } else if (chat && !docked && hooks.context_chat_panel) {
        page.child(floating_chat_panel(
            store,
            hooks.context_chat_panel(*store.bundle().manifest.context_chat, store, theme, cx)));
    }
    return page;
}

}  // namespace renderer
