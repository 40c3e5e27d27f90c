#pragma once

// A page window's part for page navigation: hrefs, page switches, back, locale, tabs and the
// theme.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/peer_target.hpp"

class VopRuntimeStore;

namespace page_window {

class PageFetches;
class WindowChat;
class WindowTimers;
class WindowVoice;

// What navigation reaches of its window, handed at its construction.
struct NavigationReach {
    // The daemon whose invitations join links open.
    PageObject& page;
    StoreReach stores;
    // The page's own store while a sign-in view or daemon page is shown over it.
    std::function<VopRuntimeStore*()> stashed;
    // The mesh peer whose app the window shows; none for the window's own daemon.
    std::function<const std::optional<PeerTarget>&()> peer;
    PageFetches& fetches;
    WindowChat& chat;
    WindowTimers& timers;
    WindowVoice& voice;
    // Where sign-in and daemon-page links go, as the renderers' do.
    renderer::VopHost& host;
    std::function<void(bool force)> open_login;
    // Shows the daemon page at this request again, in place of the one shown (its language
    // changed).
    std::function<void(std::string request)> reload_daemon_page;
    // Tells the other page windows the language the person chose here.
    std::function<void(const std::string& locale)> language_chosen;
    std::function<void()> redraw;
};

class Navigation {
public:
    explicit Navigation(NavigationReach reach) : reach_(std::move(reach)) {}
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    void open_href(std::string href);
    void switch_page(std::string target);
    void navigate_back();
    // The person's choice: this window's pages, the kept choice and every other window.
    void set_locale(std::string locale);
    // Another window's choice: the app's own form of it (its "zh-CN" for "zh"), or nothing for
    // an app that does not offer that language.
    void follow_locale(const std::string& chosen);
    void select_tab(std::string node_id, std::uint64_t index);
    void toggle_theme();

private:
    void apply_locale(const std::string& locale);
    // A link a peer's app may not follow: one line on standard error and the status.
    void refuse_peer_link(VopRuntimeStore& store, const std::string& href);

    NavigationReach reach_;
};

}  // namespace page_window
