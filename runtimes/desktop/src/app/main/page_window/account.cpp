// What concerns the signed-in user: sign-out, the header's user menu and the browser sign-in,
// which runs the OAuth steps around the system's web-authentication session.

#include "app/main/page_window/account.hpp"

#include <QPointer>

#include "net/auth/session.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/voice.hpp"
#include "net/sso/sso.hpp"
#include "app/system_browser/system_browser.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/store.hpp"
#include "render/session_header/user_menu_target.hpp"

namespace {

// Takes on the call operator of each lambda it is built from, so std::visit picks one by the
// alternative's type, and an alternative that no lambda accepts stops the build.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// How a browser sign-in ended, as the window shows it.
struct BrowserSignIn {
    enum class Kind { Success, Cancelled, UserMessage, Failure };
    Kind kind = Kind::Failure;
    std::string text;

    // The text survives only where it is used: a rejection's goes to the page's status, a
    // failure's to the diagnostics, and a cancelled sign-in drops it.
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

namespace page_window {

// Port 0 counts as having no daemon, and then nothing happens. Voice is cancelled here and again
// on completion, so that voice work begun while the call was running is stopped as well.
void Account::logout() {
    if (reach_.page.daemon_port() == 0) return;
    reach_.voice.cancel_all();
    reach_.close_daemon_page();
    page_window::run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port()] {
            auth::logout(port);
            // The constant only gives the completion an argument; it says nothing about how the
            // logout went.
            return true;
        },
        [this](bool) {
            reach_.voice.cancel_all();
            reach_.sign_in_changed();
        });
}

// The pointer is taken by value, so the target outlives the visit even if the action it triggers
// replaces the menu that held it.
void Account::user_menu_item(std::shared_ptr<const session_header::UserMenuTarget> target) {
    if (!target) return;
    using Target = session_header::UserMenuTarget;
    std::visit(Overloaded{
                   [&](const Target::Href& href) { reach_.host.vop_open_href(href.href); },
                   [&](const Target::Src& src) { reach_.host.vop_open_href(src.src); },
                   [&](const Target::Exec& exec) {
                       reach_.host.vop_exec_action(exec.path, core::JsonValue(exec.args), {}, {},
                                                   {}, core::JsonObject{});
                   },
                   [&](const Target::SignOut&) { logout(); },
                   [](const Target::NoAction&) {},
               },
               target->action);
}

void Account::start_browser_login_from(std::string node_id) {
    if (reach_.page.daemon_port() == 0 || browser_login_in_flight_) return;
    // Remembered at the click, so that finish can tell whether another store has been shown since.
    const std::uint64_t generation = reach_.store_generation();
    // Set before any background work starts, so a second click returns at the guard above until
    // finish clears it.
    browser_login_in_flight_ = true;
    if (reach_.stores.shown()) reach_.stores.shown()->action_states().begin_service_call(node_id);
    reach_.redraw();
    start_browser_login(std::move(node_id), generation);
}

// Runs prepare in the background, the browser session from the UI thread, then the code exchange
// in the background again. While the window exists, each of these paths ends in finish, which is
// what frees the button; a new early return has to call it too.
void Account::start_browser_login(std::string node_id, std::uint64_t generation) {
    using Kind = BrowserSignIn::Kind;
    // The last step, on the UI thread of a window that still exists.
    auto finish = [node_id, generation](Account& account, BrowserSignIn result) {
        account.browser_login_in_flight_ = false;
        VopRuntimeStore* shown = account.reach_.stores.shown();
        if (shown) shown->action_states().end_service_call(node_id);
        switch (result.kind) {
            case Kind::Success:
                // Started at generation 3 and still at 3 with the login view shown, only the login
                // closes. If the store has moved on to 4, or another view is shown, the windows
                // fetch again instead.
                if (generation == account.reach_.store_generation() && shown &&
                    shown->page_session().is_login_view()) {
                    account.reach_.close_login();
                } else {
                    account.reach_.sign_in_changed();
                }
                break;
            // The user's own choice needs no message, so only the busy state is cleared.
            case Kind::Cancelled:
                break;
            case Kind::UserMessage:
                if (shown) shown->page_chrome().set_status(result.text);
                break;
            case Kind::Failure:
                page_window::diagnose("system-browser sign-in failed: " + result.text);
                break;
        }
        account.reach_.redraw();
    };
    const std::uint16_t port = reach_.page.daemon_port();
    page_window::run_in_background(
        &reach_.page, [port] { return sso::prepare(port); },
        [this, port, finish](std::expected<sso::PreparedLogin, sso::SsoError> prepared) {
            if (!prepared) return finish(*this, BrowserSignIn::from(prepared.error()));
            auto started = system_browser::start(prepared->url, sso::kCallbackScheme);
            if (!started) return finish(*this, {Kind::Failure, std::move(started.error())});
            // A browser that never comes back must not keep the button busy for ever.
            page_window::after(&reach_.page, sso::kSignInTimeout, [channel = started->outcome] {
                channel->send({sso::BrowserOutcome::Kind::Error, "sign-in timed out"});
            });
            // Turns null when the page object is destroyed. The outcome can arrive after that, so
            // the handlers check it before they touch this.
            QPointer<PageObject> weak(&reach_.page);
            started->outcome->receive(
                [this, weak, port, finish, id = started->id,
                 attempt = std::move(prepared->attempt)](sso::BrowserOutcome outcome) {
                    // A closed window leaves its session active until the next start replaces it.
                    if (weak) system_browser::release(id);
                    switch (outcome.kind) {
                        case sso::BrowserOutcome::Kind::Cancelled:
                            if (weak) finish(*this, {Kind::Cancelled, {}});
                            return;
                        case sso::BrowserOutcome::Kind::Error:
                            if (weak) finish(*this, {Kind::Failure, std::move(outcome.text)});
                            return;
                        case sso::BrowserOutcome::Kind::Callback:
                            // Only a callback goes on to the exchange; its text is the callback
                            // URL.
                            break;
                    }
                    // The code exchange runs even for a closed window, so a sign-in finished in the
                    // browser still stores its credentials.
                    page_window::run_in_background(
                        weak.data(),
                        [port, attempt, url = std::move(outcome.text)] {
                            return sso::complete(port, attempt, url);
                        },
                        [this, weak, finish](std::expected<void, sso::SsoError> completed) {
                            // With the window closed the work was started without a context
                            // object, so this completion checks for itself before using this.
                            if (!weak) return;
                            finish(*this, completed ? BrowserSignIn{Kind::Success, {}}
                                                    : BrowserSignIn::from(completed.error()));
                        });
                });
        });
}

}  // namespace page_window
