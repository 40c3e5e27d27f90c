// Page navigation: hrefs, page switches, back, locale, tabs and the theme.

#include "app/main/page_window/navigation.hpp"

#include <cstdio>

#include "net/auth/peer_egress.hpp"
#include "net/auth/text.hpp"
#include "net/daemon_page/daemon_page.hpp"
#include "app/main/page_window/chat.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "app/main/page_window/voice.hpp"
#include "vop/language_choice.hpp"
#include "render/renderer/href_route.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"

namespace {

// Decides where a link leads and moves the shown store to another page, language, tab or theme.
// open_href takes the first reading of an href that fits: a renderer route, a page of the bundle,
// a resolved site or app target, then an outside address; with none of these it leaves a status
// line. Page moves change the store first, then collect the paths it still lacks, and only then
// start the fetches and redraw. A language change reaches both the shown store and the one stashed
// under it.
constexpr std::string_view kJoin = "/join";
constexpr std::string_view kJoinPrefix = "/join/";

bool leaves_for_browser(std::string_view href) {
    return href.starts_with("https://") || href.starts_with("http://") ||
           href.starts_with("mailto:");
}

// Invitation links open on the daemon's join page in the browser; a peer's window or one without
// a daemon has no invitation to give, and only "/join" itself or "/join/CODE" is a join link.
std::optional<std::string> join_link_url(std::string_view href, std::uint16_t port, bool peer) {
    if (peer || port == 0) return std::nullopt;
    std::optional<std::string> code;
    // "/join/AB12" gives the code "AB12" and a bare "/join" gives no code, while "/joinery" fits
    // neither test and is no join link.
    if (href.starts_with(kJoinPrefix)) {
        code = std::string(href.substr(kJoinPrefix.size()));
    } else if (href != kJoin) {
        return std::nullopt;
    }
    return auth::join_url_for_port(port, code);
}

}  // namespace

namespace page_window {

void Navigation::refuse_peer_link(VopRuntimeStore& store, const std::string& href) {
    std::fprintf(stderr,
                 "kel-desktop: peer app link refused (only public https:// opens outside): %s\n",
                 auth::quoted_literal(href).c_str());
    store.page_chrome().set_status(href + ": no native target");
    reach_.redraw();
}

void Navigation::open_href(std::string href) {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    // Each kind returns, so an href with a route never goes on to the bundle lookup or the browser
    // below.
    if (auto route = renderer::classify_href(store, href)) {
        using Kind = renderer::HrefRoute::Kind;
        switch (route->kind) {
            case Kind::OpenLogin:
                reach_.open_login(false);
                return;
            case Kind::CloseLogin:
                reach_.host.vop_close_login();
                return;
            case Kind::OpenHref:
                // join_link_url gives nothing for a peer whatever the href is, so a peer's link of
                // this kind always ends in the refusal.
                if (auto url = join_link_url(route->href, reach_.page.daemon_port(),
                                             reach_.peer().has_value())) {
                    page_window::url_opener().open_url(*url);
                } else if (reach_.peer()) {
                    // A peer's app has no invitation of ours to hand out.
                    refuse_peer_link(store, href);
                }
                return;
            case Kind::OpenDaemonPage:
                reach_.host.vop_open_daemon_page(route->href);
                return;
            case Kind::CloseDaemonPage:
                reach_.host.vop_close_daemon_page();
                return;
        }
    }
    if (store.resolves_in_bundle_href(href)) {
        switch_page(std::move(href));
        return;
    }
    // The page opened is the resolved target, which need not be spelled as the href was.
    if (auto target = runtime::resolve_site_or_app_nav_target(store, href)) {
        switch_page(std::move(*target));
        return;
    }
    if (reach_.peer() && !runtime::is_safe_public_https_url(href)) {
        refuse_peer_link(store, href);
        return;
    }
    if (leaves_for_browser(href)) {
        page_window::url_opener().open_url(href);
        return;
    }
    std::fprintf(stderr, "kel-desktop: no native target for %s\n",
                 auth::quoted_literal(href).c_str());
    store.page_chrome().set_status(href + ": no native target");
    reach_.redraw();
}

void Navigation::switch_page(std::string target) {
    std::vector<std::string> paths;
    std::optional<std::string> dock_channel;
    if (!reach_.stores.shown()) {
        reach_.voice.prune_unmounted_targets();
    } else {
        VopRuntimeStore& store = *reach_.stores.shown();
        // Taken before the move, because a successful navigate_to_page can still land on the same
        // history entry; voice is told of a change only when the two entries differ.
        const PageHistoryEntry before = store.snapshot_history_entry();
        // A refused move leaves the paths and the dock channel empty, so just the general asset
        // fetch, the timers, the access check and the redraw follow.
        if (!store.navigate_to_page(target)) {
            reach_.voice.prune_unmounted_targets();
        } else {
            const bool changed = store.snapshot_history_entry() != before;
            // Collected after the move, so these are the paths missing for the page now shown.
            paths = store.collect_uncached_hox_paths();
            if (store.chat_dock().is_open()) dock_channel = store.active_dock_channel_slug();
            reach_.voice.reconcile(changed);
        }
    }
    if (!paths.empty()) reach_.fetches.fetch_hox_paths(std::move(paths));
    if (dock_channel) reach_.chat.refresh_channel(std::move(*dock_channel));
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    // Asked once the new page is in place, since the answer depends on the page the store has
    // reached.
    if (reach_.stores.shown() && reach_.stores.shown()->page_blocked_by_access())
        reach_.open_login(false);
    reach_.redraw();
}

void Navigation::navigate_back() {
    // With no store or nothing to go back to, no paths are fetched and voice is left alone. A true
    // result counts as a page change without comparing entries as switch_page does.
    if (reach_.stores.shown() && reach_.stores.shown()->navigate_back()) {
        std::vector<std::string> paths = reach_.stores.shown()->collect_uncached_hox_paths();
        reach_.voice.reconcile(true);
        if (!paths.empty()) reach_.fetches.fetch_hox_paths(std::move(paths));
    }
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    reach_.redraw();
}

// Changes this window first, then keeps the choice, then tells the others. The callback may be
// unset.
void Navigation::set_locale(std::string locale) {
    apply_locale(locale);
    vop::keep_chosen_locale(locale);
    if (reach_.language_chosen) reach_.language_chosen(locale);
}

// Goes straight to apply_locale and not through set_locale, so following a choice neither stores
// it again nor sends it back to the other windows.
void Navigation::follow_locale(const std::string& chosen) {
    const VopRuntimeStore* store = reach_.stores.shown();
    if (!store) return;
    // The daemon words its sign-in view and its pages in any language asked for; an app is shown
    // in the languages it offers, or in any when it names none.
    const bool daemon_view =
        store->page_session().is_login_view() || store->page_session().is_daemon_page();
    const std::vector<std::string>& offered = store->bundle().manifest.locales;
    std::optional<std::string> locale = chosen;
    // May leave no locale at all, and then the window keeps its language. With "zh" chosen and
    // "zh-CN" offered, a page already in "zh-CN" is also left as it is by the test below.
    if (!daemon_view && !offered.empty()) locale = vop::offered_locale(chosen, offered);
    if (locale && *locale != store->page_session().locale()) apply_locale(*locale);
}

void Navigation::apply_locale(const std::string& locale) {
    bool refetch_sign_in = false;
    std::optional<std::string> refetch_daemon_page;
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        // Has to be read before set_locale below, after which the two would always be equal and
        // nothing would be asked for again.
        const bool changed = store.page_session().locale() != locale;
        // The sign-in view takes precedence: when it is refetched, the daemon page is not.
        refetch_sign_in = store.page_session().is_login_view() && changed;
        // A daemon page is worded by the daemon: it is asked for again in the new language.
        if (changed && !refetch_sign_in && store.page_session().daemon_session())
            refetch_daemon_page =
                daemon_page::without_locale(store.page_session().daemon_session()->page_request);
        store.page_session().set_locale(locale);
    }
    // The page under a sign-in view or daemon page gets the language too, so it is not in the old
    // one when it is shown again.
    if (reach_.stashed()) reach_.stashed()->page_session().set_locale(locale);
    // Waits until both stores hold the new locale, so that whatever the reload reads from them is
    // up to date.
    if (refetch_sign_in) reach_.open_login(true);
    if (refetch_daemon_page && reach_.reload_daemon_page)
        reach_.reload_daemon_page(std::move(*refetch_daemon_page));
    reach_.fetches.fetch_uncached_assets();
    reach_.redraw();
}

void Navigation::select_tab(std::string node_id, std::uint64_t index) {
    if (reach_.stores.shown())
        reach_.stores.shown()->list_controls().select_tab(std::move(node_id), index);
    // Another tab can take voice targets off the page, so they are pruned after the selection is
    // written.
    reach_.voice.prune_unmounted_targets();
    reach_.redraw();
}

void Navigation::toggle_theme() {
    if (reach_.stores.shown())
        reach_.stores.shown()->page_chrome().set_dark(!reach_.stores.shown()->page_chrome().dark());
    reach_.redraw();
}

}  // namespace page_window
