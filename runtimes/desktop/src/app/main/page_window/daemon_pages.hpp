#pragma once

// A page window's part for pages the daemon renders itself, shown in place of the app page: a
// fresh store per page, the app page's store set aside until the daemon page is closed, and the
// trail of daemon pages left for another one.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"

class VopRuntimeStore;
struct VopAppBundle;

namespace renderer {
class VopHost;
}

namespace page_window {

class AuthPolls;
class PageFetches;

// What the daemon pages reach of their window, handed at their construction.
struct DaemonPagesReach {
    // The background work's context and the daemon asked.
    PageObject& page;
    StoreReach stores;
    // Whether the page's own store waits in the stash.
    std::function<bool()> has_stashed;
    // One page load at a time, a daemon page's or the sign-in view's.
    bool& page_load_in_flight;
    PageFetches& fetches;
    AuthPolls& auth_polls;
    // Where the way back within a daemon page goes, as the renderers' does.
    renderer::VopHost& host;
    // A store over a fetched page's bundle, on the window's clock.
    std::function<std::unique_ptr<VopRuntimeStore>(VopAppBundle bundle)> new_store;
    std::function<void(std::unique_ptr<VopRuntimeStore> next)> show_swapped_store;
    std::function<bool()> restore_stashed_store;
    // After the page's own store is back: its data and session are read again.
    std::function<void()> reload;
    std::function<void(bool force)> open_login;
    std::function<void()> close_login;
    std::function<void()> redraw;
};

class DaemonPages {
public:
    explicit DaemonPages(DaemonPagesReach reach) : reach_(std::move(reach)) {}
    DaemonPages(const DaemonPages&) = delete;
    DaemonPages& operator=(const DaemonPages&) = delete;

    // `remember_shown`: a daemon page shown now goes on the trail (not when going back to it).
    void open_daemon_page(std::string href, bool remember_shown = true);
    void close_daemon_page();
    // The way back from a daemon page or the sign-in view: the page's own history first, then
    // the daemon page shown before this one, then the app page they were opened over.
    void leave_daemon_view();
    // The daemon pages left for another one, newest last, each opened again on the way back.
    const std::vector<std::string>& trail() const { return trail_; }

private:
    DaemonPagesReach reach_;
    std::vector<std::string> trail_;
};

}  // namespace page_window
