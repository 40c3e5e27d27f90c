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
    void set_locale(std::string locale);
    void select_tab(std::string node_id, std::uint64_t index);
    void toggle_theme();

private:
    // A link a peer's app may not follow: one line on standard error and the status.
    void refuse_peer_link(VopRuntimeStore& store, const std::string& href);

    NavigationReach reach_;
};

}  // namespace page_window
