// Pages the daemon renders itself, shown in place of the app page: a fresh store per page, the
// app page's store set aside until the daemon page is closed.

#include "auth/text.hpp"

#include "main/page_window/background.hpp"
#include "main/page_window/diagnostics.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "vop_engine/daemon_page/daemon_page.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

// What the background fetch hands to the window: the bundle the new store is built from, the
// capability flag that came with it, and the frame with its session details.
struct DaemonPage {
    VopAppBundle bundle;
    bool auth_capabilities = false;
    DaemonPageFrame page;
};

// Carries the href back with the error, because the request's own copy has gone into the
// background task by the time the failure is reported.
struct DaemonPageFailure {
    std::string href;
    std::string message;
};

// Fetches and builds in the background task, without touching a store. Either step can fail, and
// both failures come back in the same form.
std::expected<DaemonPage, DaemonPageFailure> fetch_page(std::uint16_t port, const std::string& href,
                                                        const std::string& locale) {
    auto page = daemon_page::fetch_daemon_page(port, href, locale);
    if (!page) return std::unexpected(DaemonPageFailure{href, std::move(page.error())});
    // The frame names the package its file-service calls are scoped to; the login service's
    // own pages name none.
    std::string package = "identity";
    if (const auto* tinket = page->frame.find("tinket"); tinket && tinket->is_string()) {
        package = tinket->as_string();
    }
    auto built = VopAppBundle::from_server_render(page->frame, package);
    if (!built) return std::unexpected(DaemonPageFailure{href, std::move(built.error())});
    return DaemonPage{std::move(built->first), built->second, std::move(*page)};
}

// Missing, not a string and empty all count as absent, so a caller never sets, for example, an
// empty locale.
std::optional<std::string> non_empty_text(const core::JsonValue& frame, std::string_view key) {
    const auto* value = frame.find(key);
    if (!value || !value->is_string() || value->as_string().empty()) return std::nullopt;
    return value->as_string();
}

}  // namespace

void NativeVopIrWindow::vop_open_daemon_page(std::string path) {
    open_daemon_page(std::move(path));
}

void NativeVopIrWindow::vop_close_daemon_page() {
    close_daemon_page();
}

void NativeVopIrWindow::open_daemon_page(std::string href) {
    open_daemon_page(std::move(href), true);
}

// Loads one page at a time: a request made while another is on its way is dropped, not queued.
// Going back passes remember_shown as false, so the page being left does not join the trail again.
void NativeVopIrWindow::open_daemon_page(std::string href, bool remember_shown) {
    if (daemon_port_ == 0 || page_load_in_flight_) return;
    // Read before the task starts, so the background work does not touch the store. Without a
    // store the page is asked for in "en".
    std::string locale = store_ ? store_.store->locale() : std::string("en");
    page_load_in_flight_ = true;
    page_window::run_in_background(
        this,
        [port = daemon_port_, href = std::move(href), locale = std::move(locale)] {
            return fetch_page(port, href, locale);
        },
        [this, remember_shown](std::expected<DaemonPage, DaemonPageFailure> result) {
            // Reset first, on success and failure alike; otherwise no later page could be opened.
            page_load_in_flight_ = false;
            if (!result) {
                const auto& [href, message] = result.error();
                // A page that needs a sign-in is told from other failures by the start of its
                // message, and leads to the login view instead of a status text.
                if (message.starts_with(daemon_page::kSignInRequired)) {
                    page_window::diagnose(
                        auth::fill("daemon page {}: {}; opening the login view", href, message));
                    open_login(false);
                } else {
                    page_window::diagnose(
                        auth::fill("daemon page {} unavailable: {}", href, message));
                    if (store_) store_.store->set_status(auth::fill("{}: {}", href, message));
                }
                request_render();
                return;
            }
            DaemonPageFrame& page = result->page;
            std::unique_ptr<VopRuntimeStore> next = new_store(std::move(result->bundle));
            // The new store is fully set up before it is shown: locale, session context, daemon
            // session, then the dark setting of the store it replaces.
            if (auto locale = non_empty_text(page.frame, "locale")) next->set_locale(*locale);
            if (const auto* context = page.frame.find("sessionContext");
                context && context->is_object()) {
                next->apply_session_ctx(context->as_object());
            }
            next->open_as_daemon_page(DaemonPageSession{page.path, page.session_id,
                                                        page.session_token.value_or(std::string())},
                                      std::move(page.url_params), result->auth_capabilities,
                                      non_empty_text(page.frame, "my"),
                                      non_empty_text(page.frame, "adminInstance"));
            if (!page.session_id) {
                page_window::diagnose(auth::fill(
                    "daemon page {} joined without a session: its own HOX calls are refused",
                    page.path));
            }
            if (store_) next->set_dark(store_.store->dark());
            // Looked at before the swap, while store_ is still the page being left. Coming from
            // the app page empties the trail. From app to A to B the trail holds A; going back
            // takes A out and adds nothing, so the next step back closes the daemon page.
            const VopRuntimeStore* shown = store_.store.get();
            if (!shown || !shown->is_daemon_page()) {
                daemon_page_trail_.clear();
            } else if (remember_shown && shown->daemon_session()) {
                daemon_page_trail_.push_back(shown->daemon_session()->page_request);
            }
            // From here on store_ is the new page, and the fetches below work for it.
            show_swapped_store(std::move(next));
            std::vector<std::string> paths = store_.store->collect_uncached_hox_paths();
            if (!paths.empty()) fetch_hox_paths(std::move(paths));
            fetch_prop_binds();
            auth_polls_.start_auth_polls();
            fetch_uncached_assets();
            request_render();
        });
}

// Does nothing unless a daemon page with a session is shown, it is not the login view, and a
// stashed store is there to return to.
void NativeVopIrWindow::close_daemon_page() {
    if (!store_ || !store_.store->daemon_session() || store_.store->is_login_view() || !stashed_) {
        return;
    }
    daemon_page_trail_.clear();
    restore_stashed_store();
    // The restored store was set aside while the daemon page was shown, so its data and session
    // are read again.
    reload_page_data();
    refresh_session();
    request_render();
}

// One step back, tried in a fixed order: close the login view, go back within the page's own
// history, reopen the previous daemon page from the trail, and only then return to the app page.
void NativeVopIrWindow::leave_daemon_view() {
    // While a page is on its way the trail stays as it is: that page's arrival decides it.
    if (!store_ || page_load_in_flight_) return;
    VopRuntimeStore& store = *store_.store;
    if (store.is_login_view()) {
        daemon_page_trail_.clear();
        close_login();
        return;
    }
    if (!store.is_daemon_page()) return;
    if (!store.history().empty()) {
        vop_navigate_back();
        return;
    }
    if (!daemon_page_trail_.empty()) {
        // Taken out of the trail before the load starts, so a load that fails does not put the
        // entry back.
        std::string href = std::move(daemon_page_trail_.back());
        daemon_page_trail_.pop_back();
        open_daemon_page(std::move(href), false);
        return;
    }
    close_daemon_page();
}
