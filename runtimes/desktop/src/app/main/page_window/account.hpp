#pragma once

// A page window's part for what concerns the signed-in user: sign-out, the header's user menu
// and the browser sign-in, which runs the OAuth steps around the system's web-authentication
// session.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"

namespace renderer {
class VopHost;
}
namespace session_header {
struct UserMenuTarget;
}

namespace page_window {

class WindowVoice;

// What the account reaches of its window, handed at its construction.
struct AccountReach {
    // The background work's context and the daemon signed in to.
    PageObject& page;
    StoreReach stores;
    // Counts the stores shown; a sign-in finished for an earlier one reloads instead.
    std::function<std::uint64_t()> store_generation;
    WindowVoice& voice;
    // Where the user menu's links and actions go, as the renderers' do.
    renderer::VopHost& host;
    std::function<void()> close_login;
    std::function<void()> close_daemon_page;
    // Every window of the daemon fetches again after its sign-in changed.
    std::function<void()> sign_in_changed;
    std::function<void()> redraw;
};

class Account {
public:
    explicit Account(AccountReach reach) : reach_(std::move(reach)) {}
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    void logout();
    void user_menu_item(std::shared_ptr<const session_header::UserMenuTarget> target);
    // Starts the browser sign-in from a node's button, unless one is already running.
    void start_browser_login_from(std::string node_id);
    bool browser_login_in_flight() const { return browser_login_in_flight_; }

private:
    void start_browser_login(std::string node_id, std::uint64_t generation);

    AccountReach reach_;
    bool browser_login_in_flight_ = false;
};

}  // namespace page_window
