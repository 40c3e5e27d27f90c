#pragma once

// A page window's part for signing in: the daemon's sign-in view, fetched into a sign-in window
// of the window (or in place when the window is one), the sign-in store it shows, closing it, and
// the session refresh whose answer may open it by itself.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/peer_target.hpp"

namespace page_window {

class AuthPolls;
class PageFetches;
class ServiceCalls;
class StoreSwaps;
class WindowTimers;
class WindowVoice;

// The daemon's sign-in view as fetched: its bundle and render frame.
struct LoginView {
    VopAppBundle bundle;
    bool auth_capabilities = false;
    core::JsonValue frame;
};

// What the sign-in reaches of its window, handed at its construction.
struct SignInReach {
    // The background work's context and the daemon signed in to.
    PageObject& page;
    StoreSwaps& stores;
    std::function<const std::optional<PeerTarget>&()> peer;
    // The window's key, which its sign-in window's key is made from.
    const std::string& window_key;
    PageFetches& fetches;
    AuthPolls& auth_polls;
    ServiceCalls& service_calls;
    WindowTimers& timers;
    WindowVoice& voice;
    // Opens the sign-in window of this window showing the fetched view.
    std::function<void(LoginView view, const std::string& locale, bool dark)> open_login_window;
    // Where a successful call's in-app href goes.
    std::function<void(std::string href)> open_href;
    // Every window of the daemon fetches again after its sign-in changed.
    std::function<void()> sign_in_changed;
    // A sign-in window whose view closed: it counts as closed, and then its operating-system
    // window goes after the current turn.
    std::function<void()> mark_closed;
    std::function<void()> remove_os_window;
    std::function<void()> redraw;
};

class SignIn {
public:
    explicit SignIn(SignInReach reach) : reach_(std::move(reach)) {}
    SignIn(const SignIn&) = delete;
    SignIn& operator=(const SignIn&) = delete;

    // This window is the sign-in window of `opener`: it shows only sign-in stores and refreshes
    // them in place.
    void become_login_window_of(PageObject& opener, SignIn& opener_sign_in);
    bool login_window() const { return login_window_; }
    // The window a sign-in window belongs to; null for other windows and once it is gone.
    PageObject* opener() const { return opener_.data(); }

    // Fetches the daemon's sign-in view: into a sign-in window of this window, or in place when
    // this is a sign-in window. `force` fetches again over a shown sign-in view.
    void open_login(bool force);
    // Shows a sign-in store built from the view's bundle and render frame.
    void install_login_store(VopAppBundle bundle, bool auth_capabilities,
                             const core::JsonValue& frame);
    void close_login();
    // After a successful service call or poll: leaves a sign-in view, else opens an in-app href.
    void navigate_on_success(std::string href);
    // Reads the session context again; only the newest refresh applies its answer.
    void refresh_session();
    // After the owner's key sign-in: the sign-in view closes, and the page it was for says so
    // once it is back.
    void tell_owner_signed_in();
    // One page load at a time, a daemon page's or the sign-in view's.
    bool& page_load_in_flight() { return page_load_in_flight_; }
    bool page_load_in_flight() const { return page_load_in_flight_; }

private:
    void apply_session_answer(std::uint64_t refresh, std::optional<core::JsonValue> context);
    // Whether a session answer leaves the owner signed out after the automatic sign-in failed.
    bool opens_sign_in_by_itself(const std::optional<core::JsonValue>& context) const;
    // The page this sign-in was for says the owner signed in.
    void say_signed_in_as_owner();

    SignInReach reach_;
    std::uint64_t session_refreshes_ = 0;
    bool page_load_in_flight_ = false;
    bool login_window_ = false;
    QPointer<PageObject> opener_;
    // The opener's sign-in, reached while `opener_` lives.
    SignIn* opener_sign_in_ = nullptr;
};

}  // namespace page_window
