// Sign-in views and sign-in windows, and the session refresh. The sign-in view is served
// ready-rendered by the daemon's login service; it opens in a small window of its own that
// belongs to the asking window, and is refreshed in place there when its locale changes.

#include <QString>
#include <QWidget>

#include <mutex>
#include "net/auth/text.hpp"

#include "net/auth/owner_key.hpp"
#include "net/auth/request_cancel.hpp"
#include "net/auth/session.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/window_title.hpp"
#include "ui/window.hpp"
#include "net/auth_caps/service_call.hpp"
#include "runtime/store.hpp"

namespace {

struct LoginView {
    VopAppBundle bundle;
    bool auth_capabilities = false;
    core::JsonValue frame;
};

std::expected<LoginView, std::string> fetch_login_view(std::uint16_t port,
                                                       const std::string& locale) {
    auto frame = auth_caps::fetch_hydrated_login_render(port, locale);
    if (!frame) return std::unexpected(std::move(frame.error()));
    auto built = VopAppBundle::from_server_render(*frame, "identity");
    if (!built) return std::unexpected(std::move(built.error()));
    return LoginView{std::move(built->first), built->second, std::move(*frame)};
}


constexpr int kLoginWindowWidth = 480;
constexpr int kLoginWindowHeight = 680;

}  // namespace

NativeVopIrWindow::NativeVopIrWindow(LoginWindow, std::string window_key, std::uint16_t daemon_port,
                                     NativeVopIrWindow* opener, QObject* parent)
    : PageObject(parent),
      window_key_(std::move(window_key)),
      daemon_port_(daemon_port),
      login_opener_(opener),
      counted_(false),
      login_window_(true) {
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    voice_.start();
}

void NativeVopIrWindow::vop_open_login() {
    open_login(false);
}

void NativeVopIrWindow::vop_close_login() {
    close_login();
}

void NativeVopIrWindow::open_login(bool force) {
    if (peer_target_) {
        page_window::diagnose(
            auth::fill("peer app {}: sign-in on a mesh peer is not available; staying anonymous",
                       peer_target_->url()));
        return;
    }
    if (page_load_in_flight_ || daemon_port_ == 0) return;
    if (stores_.shown() && stores_.shown().store->page_session().is_login_view() && !force) return;
    if (!login_window_ && focus_existing_window("login:" + window_key_)) return;
    std::string locale =
        stores_.shown() ? stores_.shown().store->page_session().locale() : std::string("en");
    const bool dark = stores_.shown() && stores_.shown().store->page_chrome().dark();
    page_load_in_flight_ = true;
    page_window::run_in_background(
        this, [port = daemon_port_, locale] { return fetch_login_view(port, locale); },
        [this, locale, in_place = login_window_, dark](std::expected<LoginView, std::string> view) {
            page_load_in_flight_ = false;
            if (!view) {
                page_window::diagnose("login page unavailable: " + view.error());
                if (stores_.shown())
                    stores_.shown().store->page_chrome().set_status("login: " + view.error());
            } else if (in_place) {
                install_login_store(std::move(view->bundle), view->auth_capabilities, view->frame);
            } else {
                open_login_window(std::move(view->bundle), view->auth_capabilities, view->frame,
                                  locale, dark);
            }
            request_render();
        });
}

void NativeVopIrWindow::open_login_window(VopAppBundle bundle, bool auth_capabilities,
                                          const core::JsonValue& frame, const std::string& locale,
                                          bool dark) {
    const std::string key = "login:" + window_key_;
    auto page = std::make_shared<QPointer<NativeVopIrWindow>>();
    auto* window =
        new ui::Window([page](ui::Cx&) { return *page ? (*page)->render() : ui::Element{}; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(page_window::sign_in_title(locale)));
    auto* login = new NativeVopIrWindow(LoginWindow{}, key, daemon_port_, this, window);
    *page = login;
    login->install_login_store(std::move(bundle), auth_capabilities, frame);
    if (login->stores_.shown()) login->stores_.shown().store->page_chrome().set_dark(dark);
    place_window(*window,
                 WindowBounds{std::nullopt, std::nullopt, kLoginWindowWidth, kLoginWindowHeight});
    window->show();
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign(key, QPointer<QObject>(window));
    }
    window->raise();
    window->activateWindow();
}

void NativeVopIrWindow::install_login_store(VopAppBundle bundle, bool auth_capabilities,
                                            const core::JsonValue& frame) {
    std::unique_ptr<VopRuntimeStore> next = page_window::StoreSwaps::new_store(std::move(bundle));
    if (const auto* locale = frame.find("locale"); locale && locale->is_string()) {
        next->page_session().set_locale(locale->as_string());
    }
    if (const auto* context = frame.find("sessionContext"); context && context->is_object()) {
        next->page_session().apply_session_ctx(context->as_object());
    }
    // A sign-in view that opens because the automatic owner sign-in failed says why.
    service_calls_.set_login_notice(
        auth::owner_sign_in_problem(daemon_port_).value_or(std::string()));
    next->page_session().open_as_login_view(auth_capabilities);
    stores_.show_swapped_store(std::move(next));
    auth_polls_.start_auth_polls();
    if (daemon_port_ != 0) auth_polls_.start_knock_poll();
    fetches_.fetch_uncached_assets();
}

void NativeVopIrWindow::close_login() {
    if (!stores_.shown() || !stores_.shown().store->page_session().is_login_view()) return;
    if (!login_window_) {
        if (!stores_.restore_stashed_store()) stores_.drop_shown_store();
        reload_after_sign_in_change(daemon_port_);
        request_render();
        return;
    }
    voice_.cancel_all();
    stores_.count_store_change();
    window_registry::unregister(window_key_, parent());
    closed_ = true;
    reload_after_sign_in_change(daemon_port_);
    request_render();
    remove_os_window();
}

void NativeVopIrWindow::navigate_on_success(std::string href) {
    if (stores_.shown() && stores_.shown().store->page_session().is_login_view()) {
        close_login();
        return;
    }
    if (href.starts_with('/') && !href.starts_with("//")) vop_open_href(std::move(href));
}

void NativeVopIrWindow::refresh_session() {
    if (peer_target_) {
        const std::uint64_t refresh = ++session_refreshes_;
        page_window::run_in_background(
            this,
            [peer = *peer_target_] { return auth::fetch_peer_session_ctx(peer.port, peer.host); },
            [this, refresh](std::optional<core::JsonValue> context) {
                if (refresh != session_refreshes_) return;
                if (context && context->is_object() && stores_.shown()) {
                    stores_.shown().store->page_session().apply_session_ctx(context->as_object());
                }
                request_render();
            });
        return;
    }
    if (daemon_port_ == 0) return;
    if (stores_.shown()) stores_.shown().store->page_session().await_session();
    const std::uint64_t refresh = ++session_refreshes_;
    page_window::run_in_background(
        this,
        [port = daemon_port_, cancel = fetches_.reads_cancel()] {
            auth::ReadScope reading(cancel);
            return auth::fetch_session_ctx(port);
        },
        [this, refresh](std::optional<core::JsonValue> context) {
            apply_session_answer(refresh, std::move(context));
        });
}

void NativeVopIrWindow::apply_session_answer(std::uint64_t refresh,
                                             std::optional<core::JsonValue> context) {
    // A refresh started before a sign-in or sign-out must not bring the old session back: only
    // the newest refresh of the window applies its answer.
    if (refresh != session_refreshes_) return;
    if (context && context->is_object()) {
        if (stores_.shown() && !stores_.shown().store->page_session().is_login_view()) {
            stores_.shown().store->page_session().apply_session_ctx(context->as_object());
        }
        if (stores_.stashed())
            stores_.stashed().store->page_session().apply_session_ctx(context->as_object());
    } else {
        // No answer: the header offers the sign-in again.
        for (page_window::PageStore* slot : {&stores_.shown(), &stores_.stashed()})
            if (*slot) slot->store->page_session().give_up_session_wait();
    }
    if (stores_.shown() && stores_.shown().store->page_blocked_by_access()) {
        open_login(false);
    } else if (opens_sign_in_by_itself(context)) {
        open_login(false);
    }
    request_render();
}

// A key that is missing, wrong or readable by others leaves the person signed out with nothing on
// screen but a Login button: the sign-in view opens by itself, once, and says why.
bool NativeVopIrWindow::opens_sign_in_by_itself(const std::optional<core::JsonValue>& context) const {
    if (!context || !context->is_object() || login_window_ || peer_target_ || !stores_.shown() ||
        stores_.shown().store->page_session().is_login_view())
        return false;
    const core::JsonValue* signed_in = context->find("authenticated");
    if (signed_in && signed_in->if_bool() && signed_in->as_bool()) return false;
    return auth::untold_owner_sign_in_problem(daemon_port_).has_value();
}

void NativeVopIrWindow::tell_owner_signed_in() {
    NativeVopIrWindow* page = login_window_ ? login_opener_.data() : this;
    close_login();
    if (page && page->stores_.shown()) {
        VopRuntimeStore& shown = *page->stores_.shown().store;
        shown.show_toast("Signed in as the owner of this daemon", "success");
        page->timers_.schedule_toast_expiry();
        page->request_render();
    }
}
