// What concerns the signed-in user: sign-out, the header's user menu and the browser sign-in,
// which runs the OAuth steps around the system's web-authentication session.

#include <QPointer>

#include "auth/session.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/diagnostics.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "sso/sso.hpp"
#include "system_browser/system_browser.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/session_header/user_menu_target.hpp"

namespace {

// Merges several lambdas into one visitor. An alternative that no lambda accepts is a compile
// error, so a new menu action cannot be forgotten.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// How a browser sign-in ended, as the window shows it.
struct BrowserSignIn {
    enum class Kind { Success, Cancelled, UserMessage, Failure };
    Kind kind = Kind::Failure;
    std::string text;

    // Only a rejection carries text meant for the user. Other failures keep their text for the
    // diagnostics, and a cancelled sign-in drops it.
    static BrowserSignIn from(const sso::SsoError& error) {
        switch (error.kind) {
            case sso::SsoError::Kind::Cancelled:
                return {Kind::Cancelled, {}};
            case sso::SsoError::Kind::Rejected:
                return {Kind::UserMessage, error.text};
            case sso::SsoError::Kind::Failed:
                break;
        }
        return {Kind::Failure, error.text};
    }
};

}  // namespace

// Logs out in the background and then reloads. The daemon page is closed before the request
// starts, not after it succeeds, and without a daemon port nothing happens.
void NativeVopIrWindow::vop_logout() {
    if (daemon_port_ == 0) return;
    voice_cancel_all();
    close_daemon_page();
    page_window::run_in_background(
        this,
        [port = daemon_port_] {
            // The background helper stores the result of the work, which a void call would not
            // give; the returned true carries no meaning.
            auth::logout(port);
            return true;
        },
        [this](bool) {
            // Cancelled a second time to cover voice work begun while the logout was running.
            voice_cancel_all();
            reload_after_sign_in_change(daemon_port_);
        });
}

// The pointer is taken by value, so the target and the references handed to the lambdas stay valid
// even if an action replaces the page that supplied it.
void NativeVopIrWindow::vop_user_menu_item(
    std::shared_ptr<const session_header::UserMenuTarget> target) {
    if (!target) return;
    using Target = session_header::UserMenuTarget;
    std::visit(Overloaded{
                   [&](const Target::Href& href) { vop_open_href(href.href); },
                   [&](const Target::Src& src) { vop_open_href(src.src); },
                   [&](const Target::Exec& exec) {
                       vop_exec_action(exec.path, core::JsonValue(exec.args), {}, {}, {},
                                       core::JsonObject{});
                   },
                   [&](const Target::SignOut&) { vop_logout(); },
                   [](const Target::NoAction&) {},
               },
               target->action);
}

// Allows one browser sign-in at a time for this window. The flag and the service call begun here
// are both ended by the finish step, so each path of a window that still exists must reach it.
void NativeVopIrWindow::vop_start_browser_login(std::string node_id) {
    if (daemon_port_ == 0 || browser_login_in_flight_) return;
    // Noted before the slow steps begin, so that the end can tell whether the generation has moved
    // on meanwhile.
    const std::uint64_t generation = store_generation_;
    browser_login_in_flight_ = true;
    if (store_) store_.store->begin_service_call(node_id);
    request_render();
    start_browser_login(std::move(node_id), generation);
}

// Runs in stages: prepare in the background, open the browser from the UI thread, wait for its
// outcome, then exchange the callback for credentials in the background. An error at any stage
// skips the rest and goes to finish.
void NativeVopIrWindow::start_browser_login(std::string node_id, std::uint64_t generation) {
    using Kind = BrowserSignIn::Kind;
    // The last step, on the UI thread of a window that still exists.
    auto finish = [node_id, generation](NativeVopIrWindow& window, BrowserSignIn result) {
        window.browser_login_in_flight_ = false;
        if (window.store_) window.store_.store->end_service_call(node_id);
        switch (result.kind) {
            case Kind::Success:
                // The login view is closed in place only if the generation is unchanged and that
                // view is still showing. Otherwise the user has moved on, and the window is
                // reloaded to reflect the new sign-in.
                if (generation == window.store_generation_ && window.store_ &&
                    window.store_.store->is_login_view()) {
                    window.close_login();
                } else {
                    reload_after_sign_in_change(window.daemon_port_);
                }
                break;
            case Kind::Cancelled:
                break;
            case Kind::UserMessage:
                if (window.store_) window.store_.store->set_status(result.text);
                break;
            case Kind::Failure:
                // Goes to the diagnostics only; the status text stays as it was, unlike for a user
                // message.
                page_window::diagnose("system-browser sign-in failed: " + result.text);
                break;
        }
        window.request_render();
    };
    const std::uint16_t port = daemon_port_;
    page_window::run_in_background(
        this, [port] { return sso::prepare(port); },
        [this, port, finish](std::expected<sso::PreparedLogin, sso::SsoError> prepared) {
            // Using this is valid here because the helper runs this step only while the window
            // exists.
            if (!prepared) return finish(*this, BrowserSignIn::from(prepared.error()));
            auto started = system_browser::start(prepared->url, sso::kCallbackScheme);
            if (!started) return finish(*this, {Kind::Failure, std::move(started.error())});
            // A browser that never comes back must not keep the button busy for ever.
            page_window::after(this, sso::kSignInTimeout, [channel = started->outcome] {
                // The timeout goes through the same channel as a browser answer, so it takes the
                // ordinary error path below.
                channel->send({sso::BrowserOutcome::Kind::Error, "sign-in timed out"});
            });
            // The channel can deliver after the window has closed, so the receiver holds a weak
            // pointer and tests it before each use.
            QPointer<NativeVopIrWindow> weak(this);
            started->outcome->receive(
                [weak, port, finish, id = started->id,
                 attempt = std::move(prepared->attempt)](sso::BrowserOutcome outcome) {
                    // A closed window leaves its session active until the next start replaces it.
                    if (weak) system_browser::release(id);
                    switch (outcome.kind) {
                        case sso::BrowserOutcome::Kind::Cancelled:
                            if (weak) finish(*weak, {Kind::Cancelled, {}});
                            return;
                        case sso::BrowserOutcome::Kind::Error:
                            if (weak) finish(*weak, {Kind::Failure, std::move(outcome.text)});
                            return;
                        case sso::BrowserOutcome::Kind::Callback:
                            break;
                    }
                    // The code exchange runs even for a closed window, so a sign-in finished in the
                    // browser still stores its credentials.
                    page_window::run_in_background(
                        weak.data(),
                        [port, attempt, url = std::move(outcome.text)] {
                            // The values are captured by copy, so the exchange needs nothing from
                            // the window. With a null window the helper still runs this work and
                            // drops only the step after it.
                            return sso::complete(port, attempt, url);
                        },
                        [weak, finish](std::expected<void, sso::SsoError> completed) {
                            if (!weak) return;
                            finish(*weak, completed ? BrowserSignIn{Kind::Success, {}}
                                                    : BrowserSignIn::from(completed.error()));
                        });
                });
        });
}
