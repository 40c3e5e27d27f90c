// Pages the daemon renders itself, shown in place of the app page: a fresh store per page, the
// app page's store set aside until the daemon page is closed.

#include "app/main/page_window/daemon_pages.hpp"

#include "net/auth/text.hpp"
#include "app/main/page_window/auth_polls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "net/daemon_page/daemon_page.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/store.hpp"

namespace {

// A fetched page made ready on the background thread: the bundle for the new store, the flag that
// came with it, and the frame the session details are read from later.
struct DaemonPage {
    VopAppBundle bundle;
    bool auth_capabilities = false;
    DaemonPageFrame page;
};

// Carries the href back because the open request has moved its own copy into the background work;
// the result handler has no other way to name the page.
struct DaemonPageFailure {
    std::string href;
    std::string message;
};

// Blocks on the daemon, so it runs in the background and is handed copies of all it needs instead
// of reading the window. A failed fetch and a frame that makes no bundle come back as the same
// kind of failure.
std::expected<DaemonPage, DaemonPageFailure> fetch_page(std::uint16_t port, const std::string& href,
                                                        const std::string& locale) {
    auto page = daemon_page::fetch_daemon_page(port, href, locale);
    if (!page) return std::unexpected(DaemonPageFailure{href, std::move(page.error())});
    // The frame names the package its file-service calls are scoped to; the login service's
    // own pages name none.
    std::string package = "identity";
    // A value that is not a string leaves the default in place.
    if (const auto* tinket = page->frame.find("tinket"); tinket && tinket->is_string()) {
        package = tinket->as_string();
    }
    auto built = VopAppBundle::from_server_render(page->frame, package);
    if (!built) return std::unexpected(DaemonPageFailure{href, std::move(built.error())});
    return DaemonPage{std::move(built->first), built->second, std::move(*page)};
}

// Absent, not a string and empty all count as none, so a frame with an empty "locale" leaves the
// new store's locale alone.
std::optional<std::string> non_empty_text(const core::JsonValue& frame, std::string_view key) {
    const auto* value = frame.find(key);
    if (!value || !value->is_string() || value->as_string().empty()) return std::nullopt;
    return value->as_string();
}

}  // namespace

namespace page_window {

void DaemonPages::open_daemon_page(std::string href, bool remember_shown) {
    // A request made while another load is on its way is dropped, not queued.
    if (reach_.page.daemon_port() == 0 || reach_.page_load_in_flight) return;
    std::string locale =
        reach_.stores.shown() ? reach_.stores.shown()->page_session().locale() : std::string("en");
    reach_.page_load_in_flight = true;
    page_window::run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), href = std::move(href), locale = std::move(locale)] {
            return fetch_page(port, href, locale);
        },
        [this, remember_shown](std::expected<DaemonPage, DaemonPageFailure> result) {
            // Cleared before the result is looked at, so neither outcome leaves the window
            // blocked, and the sign-in view opened below, which shares the flag, finds it free.
            reach_.page_load_in_flight = false;
            if (!result) {
                const auto& [href, message] = result.error();
                // The two kinds of failure are told apart only by how the message starts. In both,
                // no new store is made and the trail is not touched here.
                if (message.starts_with(daemon_page::kSignInRequired)) {
                    page_window::diagnose(
                        auth::fill("daemon page {}: {}; opening the login view", href, message));
                    reach_.open_login(false);
                } else {
                    page_window::diagnose(
                        auth::fill("daemon page {} unavailable: {}", href, message));
                    if (reach_.stores.shown())
                        reach_.stores.shown()->page_chrome().set_status(
                            auth::fill("{}: {}", href, message));
                }
                reach_.redraw();
                return;
            }
            DaemonPageFrame& page = result->page;
            std::unique_ptr<VopRuntimeStore> next = reach_.new_store(std::move(result->bundle));
            if (auto locale = non_empty_text(page.frame, "locale"))
                next->page_session().set_locale(*locale);
            if (const auto* context = page.frame.find("sessionContext");
                context && context->is_object()) {
                next->page_session().apply_session_ctx(context->as_object());
            }
            next->page_session().open_as_daemon_page(
                DaemonPageSession{page.path, page.session_id,
                                  page.session_token.value_or(std::string())},
                std::move(page.url_params), result->auth_capabilities,
                non_empty_text(page.frame, "my"), non_empty_text(page.frame, "adminInstance"));
            if (!page.session_id) {
                page_window::diagnose(auth::fill(
                    "daemon page {} joined without a session: its own HOX calls are refused",
                    page.path));
            }
            // A fresh store knows nothing of the look in use, so it is copied over before the
            // swap.
            if (reach_.stores.shown())
                next->page_chrome().set_dark(reach_.stores.shown()->page_chrome().dark());
            // The trail is settled before the swap, while the page being left is still the shown
            // one. Opening A from the app page clears it, then B and C make it [A, B]; going back
            // from C takes B off and opens it with remember_shown false, which leaves [A].
            const VopRuntimeStore* shown = reach_.stores.shown();
            if (!shown || !shown->page_session().is_daemon_page()) {
                trail_.clear();
            } else if (remember_shown && shown->page_session().daemon_session()) {
                trail_.push_back(shown->page_session().daemon_session()->page_request);
            }
            reach_.show_swapped_store(std::move(next));
            // From here on the shown store is the new one, so the paths collected are those of the
            // page that just arrived.
            std::vector<std::string> paths = reach_.stores.shown()->collect_uncached_hox_paths();
            if (!paths.empty()) reach_.fetches.fetch_hox_paths(std::move(paths));
            reach_.fetches.fetch_prop_binds();
            reach_.auth_polls.start_auth_polls();
            reach_.fetches.fetch_uncached_assets();
            reach_.redraw();
        });
}

void DaemonPages::close_daemon_page() {
    // Does nothing for the sign-in view, which leave_daemon_view closes its own way, nor without a
    // stashed store, since there would be no page to return to.
    if (!reach_.stores.shown() || !reach_.stores.shown()->page_session().daemon_session() ||
        reach_.stores.shown()->page_session().is_login_view() || !reach_.has_stashed()) {
        return;
    }
    trail_.clear();
    reach_.restore_stashed_store();
    reach_.reload();
    reach_.redraw();
}

// Goes one step back for each call; the first case that applies ends it.
void DaemonPages::leave_daemon_view() {
    // While a page is on its way the trail stays as it is: that page's arrival decides it.
    if (!reach_.stores.shown() || reach_.page_load_in_flight) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    if (store.page_session().is_login_view()) {
        trail_.clear();
        reach_.close_login();
        return;
    }
    if (!store.page_session().is_daemon_page()) return;
    if (!store.page_session().history().empty()) {
        reach_.host.vop_navigate_back();
        return;
    }
    if (!trail_.empty()) {
        std::string href = std::move(trail_.back());
        trail_.pop_back();
        // Passing true would put the page being left on the trail, and going back would swing
        // between the same two pages.
        open_daemon_page(std::move(href), false);
        return;
    }
    close_daemon_page();
}

}  // namespace page_window
