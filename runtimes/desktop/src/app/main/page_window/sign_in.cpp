// Sign-in views and sign-in windows, and the session refresh. The sign-in view is served
// ready-rendered by the daemon's login service; it opens in a small window of its own that
// belongs to the asking window, and is refreshed in place there when its locale changes.

#include "app/main/page_window/sign_in.hpp"

#include "net/auth/text.hpp"

#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/auth_polls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/service_calls.hpp"
#include "app/main/page_window/store_swaps.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/request_cancel.hpp"
#include "net/auth/session.hpp"
#include "net/auth_caps/service_call.hpp"
#include "runtime/store.hpp"

namespace page_window {

namespace {

std::expected<LoginView, std::string> fetch_login_view(std::uint16_t port,
                                                       const std::string& locale) {
    auto frame = auth_caps::fetch_hydrated_login_render(port, locale);
    if (!frame) return std::unexpected(std::move(frame.error()));
    auto built = VopAppBundle::from_server_render(*frame, "identity");
    if (!built) return std::unexpected(std::move(built.error()));
    return LoginView{std::move(built->first), built->second, std::move(*frame)};
}

// What a drawn page can show of its session: who is signed in, and whether that is known or
// still awaited.
struct SessionSeen {
    core::JsonObject session;
    bool known = false;
    bool awaited = false;
    bool operator==(const SessionSeen&) const = default;
};

SessionSeen session_seen(const PageStore& shown) {
    if (!shown) return {};
    const runtime::PageSession& session = shown.store->page_session();
    return {session.session(), session.session_known(), session.session_awaited()};
}

// A session answer rebuilds the window only when the shown page can draw what it changed: on a
// page that shows nothing of the session (a long list, say) the rebuild would cost as much as
// the first one for nothing. Unsure (no store shown), it redraws: a missed redraw leaves a wrong
// picture, a spare one only costs time.
bool session_change_drawn(const PageStore& shown, const SessionSeen& before) {
    if (!shown) return true;
    return session_seen(shown) != before && shown.store->active_page_reads_session();
}

}  // namespace

void SignIn::become_login_window_of(PageObject& opener, SignIn& opener_sign_in) {
    login_window_ = true;
    opener_ = &opener;
    opener_sign_in_ = &opener_sign_in;
}

void SignIn::open_login(bool force) {
    const std::optional<PeerTarget>& peer = reach_.peer();
    if (peer) {
        diagnose(
            auth::fill("peer app {}: sign-in on a mesh peer is not available; staying anonymous",
                       peer->url()));
        return;
    }
    const std::uint16_t port = reach_.page.daemon_port();
    PageStore& shown = reach_.stores.shown();
    if (page_load_in_flight_ || port == 0) return;
    if (shown && shown.store->page_session().is_login_view() && !force) return;
    if (!login_window_ && focus_existing_window("login:" + reach_.window_key)) return;
    std::string locale = shown ? shown.store->page_session().locale() : std::string("en");
    const bool dark = shown && shown.store->page_chrome().dark();
    page_load_in_flight_ = true;
    run_in_background(
        &reach_.page, [port, locale] { return fetch_login_view(port, locale); },
        [this, locale, in_place = login_window_, dark](std::expected<LoginView, std::string> view) {
            page_load_in_flight_ = false;
            PageStore& shown = reach_.stores.shown();
            if (!view) {
                diagnose("login page unavailable: " + view.error());
                if (shown) shown.store->page_chrome().set_status("login: " + view.error());
            } else if (in_place) {
                install_login_store(std::move(view->bundle), view->auth_capabilities, view->frame);
            } else {
                reach_.open_login_window(std::move(*view), locale, dark);
            }
            reach_.redraw();
        });
}

void SignIn::install_login_store(VopAppBundle bundle, bool auth_capabilities,
                                 const core::JsonValue& frame) {
    std::unique_ptr<VopRuntimeStore> next = StoreSwaps::new_store(std::move(bundle));
    if (const auto* locale = frame.find("locale"); locale && locale->is_string()) {
        next->page_session().set_locale(locale->as_string());
    }
    if (const auto* context = frame.find("sessionContext"); context && context->is_object()) {
        next->page_session().apply_session_ctx(context->as_object());
    }
    const std::uint16_t port = reach_.page.daemon_port();
    // A sign-in view that opens because the automatic owner sign-in failed says why.
    reach_.service_calls.set_login_notice(
        auth::owner_sign_in_problem(port).value_or(std::string()));
    next->page_session().open_as_login_view(auth_capabilities);
    reach_.stores.show_swapped_store(std::move(next));
    reach_.auth_polls.start_auth_polls();
    if (port != 0) reach_.auth_polls.start_knock_poll();
    reach_.fetches.fetch_uncached_assets();
}

void SignIn::close_login() {
    const PageStore& shown = reach_.stores.shown();
    if (!shown || !shown.store->page_session().is_login_view()) return;
    if (!login_window_) {
        if (!reach_.stores.restore_stashed_store()) reach_.stores.drop_shown_store();
        reach_.sign_in_changed();
        reach_.redraw();
        return;
    }
    reach_.voice.cancel_all();
    reach_.stores.count_store_change();
    window_registry::unregister(reach_.window_key, reach_.page.parent());
    reach_.mark_closed();
    reach_.sign_in_changed();
    reach_.redraw();
    reach_.remove_os_window();
}

void SignIn::navigate_on_success(std::string href) {
    const PageStore& shown = reach_.stores.shown();
    if (shown && shown.store->page_session().is_login_view()) {
        close_login();
        return;
    }
    if (href.starts_with('/') && !href.starts_with("//")) reach_.open_href(std::move(href));
}

void SignIn::refresh_session() {
    if (const std::optional<PeerTarget>& peer = reach_.peer()) {
        const std::uint64_t refresh = ++session_refreshes_;
        run_in_background(
            &reach_.page,
            [peer = *peer] { return auth::fetch_peer_session_ctx(peer.port, peer.host); },
            [this, refresh](std::optional<core::JsonValue> context) {
                if (refresh != session_refreshes_) return;
                PageStore& shown = reach_.stores.shown();
                const SessionSeen before = session_seen(shown);
                if (context && context->is_object() && shown) {
                    shown.store->page_session().apply_session_ctx(context->as_object());
                }
                if (session_change_drawn(shown, before)) reach_.redraw();
            });
        return;
    }
    const std::uint16_t port = reach_.page.daemon_port();
    if (port == 0) return;
    if (PageStore& shown = reach_.stores.shown()) shown.store->page_session().await_session();
    const std::uint64_t refresh = ++session_refreshes_;
    run_in_background(
        &reach_.page,
        [port, cancel = reach_.fetches.reads_cancel()] {
            auth::ReadScope reading(cancel);
            return auth::fetch_session_ctx(port);
        },
        [this, refresh](std::optional<core::JsonValue> context) {
            apply_session_answer(refresh, std::move(context));
        });
}

void SignIn::apply_session_answer(std::uint64_t refresh, std::optional<core::JsonValue> context) {
    // A refresh started before a sign-in or sign-out must not bring the old session back: only
    // the newest refresh of the window applies its answer.
    if (refresh != session_refreshes_) return;
    PageStore& shown = reach_.stores.shown();
    PageStore& stashed = reach_.stores.stashed();
    const SessionSeen before = session_seen(shown);
    if (context && context->is_object()) {
        if (shown && !shown.store->page_session().is_login_view()) {
            shown.store->page_session().apply_session_ctx(context->as_object());
        }
        if (stashed) stashed.store->page_session().apply_session_ctx(context->as_object());
    } else {
        // No answer: the header offers the sign-in again.
        for (PageStore* slot : {&shown, &stashed})
            if (*slot) slot->store->page_session().give_up_session_wait();
    }
    if (shown && shown.store->page_blocked_by_access()) {
        open_login(false);
    } else if (opens_sign_in_by_itself(context)) {
        open_login(false);
    } else if (!session_change_drawn(shown, before)) {
        return;
    }
    reach_.redraw();
}

// A key that is missing, wrong or readable by others leaves the person signed out with nothing on
// screen but a Login button: the sign-in view opens by itself, once, and says why.
bool SignIn::opens_sign_in_by_itself(const std::optional<core::JsonValue>& context) const {
    const PageStore& shown = reach_.stores.shown();
    if (!context || !context->is_object() || login_window_ || reach_.peer() || !shown ||
        shown.store->page_session().is_login_view())
        return false;
    const core::JsonValue* signed_in = context->find("authenticated");
    if (signed_in && signed_in->if_bool() && signed_in->as_bool()) return false;
    return auth::untold_owner_sign_in_problem(reach_.page.daemon_port()).has_value();
}

void SignIn::tell_owner_signed_in() {
    SignIn* page = login_window_ ? (opener_ ? opener_sign_in_ : nullptr) : this;
    close_login();
    if (page) page->say_signed_in_as_owner();
}

void SignIn::say_signed_in_as_owner() {
    const PageStore& shown = reach_.stores.shown();
    if (!shown) return;
    shown.store->show_toast(std::string(app_text("Signed in as the owner of this daemon",
                                                 shown.store->page_session().language())),
                            "success");
    reach_.timers.schedule_toast_expiry();
    reach_.redraw();
}

}  // namespace page_window
