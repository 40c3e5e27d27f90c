// Page navigation: hrefs, page switches, back, locale, tabs and the theme.

#include <cstdio>

#include "auth/peer_egress.hpp"
#include "auth/text.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/url_opener.hpp"
#include "vop/language_choice.hpp"
#include "vop_engine/renderer/href_route.hpp"
#include "vop_engine/runtime/hox_urls.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/store_outside.hpp"

namespace {

// Two spellings are kept apart so that a longer word is no join link: "/joined" neither equals
// "/join" nor starts with "/join/".
constexpr std::string_view kJoin = "/join";
constexpr std::string_view kJoinPrefix = "/join/";

bool leaves_for_browser(std::string_view href) {
    return href.starts_with("https://") || href.starts_with("http://") ||
           href.starts_with("mailto:");
}

// Invitation links open on the daemon's join page in the browser; a peer's window or one without
// a daemon has no invitation to give, and only "/join" itself or "/join/CODE" is a join link.
std::optional<std::string> join_link_url(std::string_view href, std::uint16_t port, bool peer) {
    // Port 0 stands for a window without a daemon, such as the embedded peer windows built in
    // peer_frames.cpp.
    if (peer || port == 0) return std::nullopt;
    std::optional<std::string> code;
    if (href.starts_with(kJoinPrefix)) {
        // "/join/AB12" gives the code "AB12"; a bare "/join" leaves the code unset and still
        // yields a URL.
        code = std::string(href.substr(kJoinPrefix.size()));
    } else if (href != kJoin) {
        return std::nullopt;
    }
    return auth::join_url_for_port(port, code);
}

}  // namespace

// The shared end for links a peer's app may not follow: nothing is opened, the refusal is logged
// with the href quoted, and the status line gets the href as it was written.
void NativeVopIrWindow::refuse_peer_link(VopRuntimeStore& store, const std::string& href) {
    std::fprintf(stderr,
                 "kel-desktop: peer app link refused (only public https:// opens outside): %s\n",
                 auth::quoted_literal(href).c_str());
    store.set_status(href + ": no native target");
    request_render();
}

// Tries the destinations in a fixed order and stops at the first match: special routes, pages of
// the bundle, site or app navigation targets, then the browser. An href that matches none ends in
// the log and the status line. Without a store there is nothing to resolve against, so the call
// does nothing.
void NativeVopIrWindow::vop_open_href(std::string href) {
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    if (auto route = renderer::classify_href(store, href)) {
        using Kind = renderer::HrefRoute::Kind;
        switch (route->kind) {
            case Kind::OpenLogin:
                open_login(false);
                return;
            case Kind::CloseLogin:
                vop_close_login();
                return;
            case Kind::OpenHref:
                // The port and peer checks sit inside join_link_url, so an empty result here may
                // mean either a link that is no invitation or a window that cannot give one.
                if (auto url = join_link_url(route->href, daemon_port_, peer_target_.has_value())) {
                    page_window::url_opener().open_url(*url);
                } else if (peer_target_) {
                    // A peer's app has no invitation of ours to hand out.
                    refuse_peer_link(store, href);
                }
                return;
            case Kind::OpenDaemonPage:
                vop_open_daemon_page(route->href);
                return;
            case Kind::CloseDaemonPage:
                vop_close_daemon_page();
                return;
        }
    }
    if (store.resolves_in_bundle_href(href)) {
        vop_switch_page(std::move(href));
        return;
    }
    if (auto target = runtime::resolve_site_or_app_nav_target(store, href)) {
        vop_switch_page(std::move(*target));
        return;
    }
    if (peer_target_ && !runtime::is_safe_public_https_url(href)) {
        refuse_peer_link(store, href);
        return;
    }
    if (leaves_for_browser(href)) {
        page_window::url_opener().open_url(href);
        return;
    }
    std::fprintf(stderr, "kel-desktop: no native target for %s\n",
                 auth::quoted_literal(href).c_str());
    store.set_status(href + ": no native target");
    request_render();
}

// Moves the store to the target page, then brings the window's own state in line. What has to be
// fetched is gathered while the store is at hand and requested afterwards. A missing store or a
// refused navigation only prunes voice targets, but the assets, the animation loop and the repaint
// are still seen to.
void NativeVopIrWindow::vop_switch_page(std::string target) {
    std::vector<std::string> paths;
    std::optional<std::string> dock_channel;
    if (!store_) {
        voice_prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *store_.store;
        // Taken before navigating, because comparing it with the later snapshot is the only way
        // this method tells a real page change from a switch that ends on the same entry.
        const PageHistoryEntry before = store.snapshot_history_entry();
        if (!store.navigate_to_page(target)) {
            voice_prune_unmounted_targets();
        } else {
            const bool changed = store.snapshot_history_entry() != before;
            paths = store.collect_uncached_hox_paths();
            if (store.chat_dock().is_open()) dock_channel = store.active_dock_channel_slug();
            reconcile_voice(changed);
        }
    }
    if (!paths.empty()) fetch_hox_paths(std::move(paths));
    if (dock_channel) refresh_chat_channel(std::move(*dock_channel));
    fetch_uncached_assets();
    timers_.ensure_ambient_anim_loop();
    // Asked only after the navigation, since the answer concerns the page now shown.
    if (store_ && store_.store->page_blocked_by_access()) open_login(false);
    request_render();
}

// Voice is always told of a page change here, with no snapshot comparison, because this branch
// runs only when the store reports that it went back.
void NativeVopIrWindow::vop_navigate_back() {
    if (store_ && store_.store->navigate_back()) {
        std::vector<std::string> paths = store_.store->collect_uncached_hox_paths();
        reconcile_voice(true);
        if (!paths.empty()) fetch_hox_paths(std::move(paths));
    }
    fetch_uncached_assets();
    timers_.ensure_ambient_anim_loop();
    request_render();
}

void NativeVopIrWindow::vop_set_locale(std::string locale) {
    bool refetch_sign_in = false;
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        // Compared before set_locale, since afterwards the two would always be equal. Picking the
        // language already in use therefore does not reopen the sign-in view.
        refetch_sign_in = store.is_login_view() && store.locale() != locale;
        store.set_locale(locale);
    }
    // The stashed store gets the language as well, so it does not come back in the old one.
    if (stashed_) stashed_.store->set_locale(locale);
    vop::keep_chosen_locale(locale);
    if (refetch_sign_in) open_login(true);
    fetch_uncached_assets();
    request_render();
}

// The voice prune comes after the selection so that it works on the page as it stands with the new
// tab.
void NativeVopIrWindow::vop_select_tab(std::string node_id, std::uint64_t index) {
    if (store_) store_.store->list_controls().select_tab(std::move(node_id), index);
    voice_prune_unmounted_targets();
    request_render();
}

void NativeVopIrWindow::vop_toggle_theme() {
    if (store_) store_.store->set_dark(!store_.store->dark());
    request_render();
}
